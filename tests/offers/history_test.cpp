#include "src/offers/history.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "tests/offers/test_values.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using test_values::KEY;

namespace fs = std::filesystem;
using core::Json;

// Collects what the offers code logs.
struct LogLines {
  std::vector<std::string> lines;
  std::mutex mutex;
  OffersLog sink() {
    return [this](std::string_view text) {
      std::lock_guard lock(mutex);
      lines.emplace_back(text);
    };
  }
};

// Setting a damaged book aside is logged in the program's log under the data
// root: point the data root of this test program at a temporary folder.
class TemporaryDataRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    shared_root() = dir_.path() / "root";
    use(shared_root());
  }
  static fs::path& shared_root() {
    static fs::path root;
    return root;
  }
  static void use(const fs::path& root) {
    core::Folders folders;
    folders.local = root;
    core::set_app_folders(folders);
  }

 private:
  test::TempDir dir_;
};
const auto* const DATA_ROOT = ::testing::AddGlobalTestEnvironment(new TemporaryDataRoot);

int lines_in(const fs::path& file) {
  std::string text = test::read_file(file);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::string data_file(const char* name) {
  return test::read_file(std::string(QZ_SOURCE_DIR) + "/tests/offers/data/" + name);
}

Seen seen_at(std::int64_t last_t) {
  Seen s;
  s.src = "personal";
  s.kind = "gems";
  s.last_t = last_t;
  return s;
}

Spend spend_at(std::int64_t t, double usd) {
  Spend p;
  p.t = t;
  p.usd = usd;
  p.kind = "offer";
  return p;
}

Book sample_book() {
  Book b;
  b.v = 1;
  Seen shop{"shop",     10,         "regular",    "Gems 500", 4.99, Json::parse(R"({"r":{"4":500.0},"i":{},"o":{}})"),
            1714000000, 1714521600, std::nullopt, true};
  Seen gift{"personal", 9,          "gift_offer", std::nullopt, std::nullopt,
            nullptr,    1713000000, 1713000000,   1715000000,   false};
  b.seen["p:9"] = gift;
  b.seen["c:10"] = shop;
  b.spend.push_back(Spend{1714400000, 4.99, "static_offer", 10, 2, false, shop.c, "c:10", -3});
  b.spend.push_back(
      Spend{1714500000, 20.0, "other", std::nullopt, std::nullopt, true, nullptr, std::nullopt, std::nullopt});
  b.daily["2024-05-01"] = {{"r:4", 1200}, {"r:1", 130}, {"r:2", 2500000}, {"i:1001", 10}};
  b.daily["2024-04-30"] = {{"r:4", 1500}, {"i:1001", 12}};
  b.base_gpd = 100.2;
  return b;
}

TEST(HistoryBook, MemberOrderMatchesTheHandWrittenFile) {
  std::string expected = data_file("book_expected.json");
  ASSERT_FALSE(expected.empty());
  Book book = sample_book();
  EXPECT_EQ(book_text(book), expected);
  auto parsed = parse_book(expected);
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, book);

  test::TempDir dir;
  LogLines log;
  ASSERT_TRUE(save_history_book(dir.path(), KEY, book, log.sink()));
  EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json"), expected);
  EXPECT_EQ(load_history_book(dir.path(), KEY, log.sink()), book);
  EXPECT_TRUE(log.lines.empty());
}

TEST(HistoryBook, TextsNeedingEscapesAndAmountsThatAreNotFinite) {
  // Titles and kinds come from the game's shop; amounts may come out of a
  // division by nothing. Written as the JSON tree writer writes the same
  // values; an amount that would not read back is left out or kept as 0.
  const double inf = std::numeric_limits<double>::infinity();
  Book b;
  b.v = 1;
  b.seen["c:\"1\""] = Seen{
      "shop\\", -1, "k\n", "Набор \"героя\"\x01", inf, Json::parse(R"({"t":"a\u0002"})"), 0, 1, std::nullopt, false};
  b.spend.push_back(Spend{5, std::nan(""), "\t", std::nullopt, 3, false, nullptr, "\x7f", std::nullopt});
  b.daily["2024-05-01"] = {{"r:1", std::nan("")}, {"r:2", 1e300}, {"r:4", -inf}, {"i:\\", 0.5}};
  b.base_gpd = -inf;
  EXPECT_EQ(book_text(b), core::write_compact(Json::parse(R"({"v":1,
      "seen":{"c:\"1\"":{"src":"shop\\","promo":-1,"kind":"k\n","title":"Набор \"героя\"\u0001","usd":null,
                         "c":{"t":"a\u0002"},"first_t":0,"last_t":1,"ends_t":null,"open":false}},
      "spend":[{"t":5,"usd":0.0,"kind":"\t","promo":null,"typ":3,"refunded":false,"c":null,"m":"\u007f"}],
      "daily":{"2024-05-01":{"i:\\":0.5,"r:2":1e+300}},"base_gpd":null})")));
}

TEST(HistoryBook, MissingFilesKeysAndOldVersions) {
  test::TempDir dir;
  LogLines log;
  Book none = load_history_book(dir.path(), KEY, log.sink());
  EXPECT_EQ(none.v, 1u);
  EXPECT_TRUE(none.seen.empty() && none.spend.empty() && none.daily.empty() && !none.base_gpd);

  // An unchecked key reads nothing and writes nothing.
  for (const char* bad : {"0123456789ABCDEF", "../../etc/passwd", "0123456789abcde", ""}) {
    EXPECT_EQ(load_history_book(dir.path(), bad, log.sink()).v, 0u) << bad;
    EXPECT_FALSE(save_history_book(dir.path(), bad, sample_book(), log.sink())) << bad;
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));

  ASSERT_TRUE(test::write_file(dir.path() / "0123456789abcdef.json", R"({"v":7})"));
  Book old = load_history_book(dir.path(), KEY, log.sink());
  EXPECT_EQ(old.v, 1u);
  ASSERT_TRUE(save_history_book(dir.path(), KEY, old, log.sink()));
  EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json"),
            R"({"v":1,"seen":{},"spend":[],"daily":{},"base_gpd":null})");
}

TEST(HistoryBook, LenientWhereTheFormatAllows) {
  auto parsed = parse_book(R"({"spend":[{"t":5,"usd":1,"kind":"offer","plat":null,"c":[1,2],"extra":{"a":1}}],
    "seen":{"p:1":{"src":"","promo":0,"kind":"","first_t":1,"last_t":2,"foo":1}},"future":true})");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_FALSE(parsed->seen.at("p:1").open);
  EXPECT_FALSE(parsed->seen.at("p:1").title);
  EXPECT_EQ(parsed->spend[0].usd, 1.0);
  EXPECT_FALSE(parsed->spend[0].plat);
  EXPECT_EQ(parsed->spend[0].c, Json::parse("[1,2]"));
}

TEST(HistoryBook, EveryStrictReadFailureSetsTheFileAsideAndAnswersEmpty) {
  const char* seen_ok = R"("src":"shop","promo":1,"kind":"k","first_t":1,"last_t":2)";
  std::vector<std::string> damaged = {
      R"({"spend":[{"t":1,"usd":2.5}]})",                                   // spend without kind
      R"({"seen":{"p:1":{"promo":1,"kind":"k","first_t":1,"last_t":2}}})",  // seen without src
      R"({"seen":{"p:1":{)" + std::string(seen_ok) + R"(,"open":null}}})",  // open of the wrong type
      R"({"seen":{"p:1":{)" + std::string(seen_ok) + R"(,"promo":1}}})",    // a member given twice
      R"({"seen":{},"seen":{}})",
      R"({"seen":{"p:1":{"src":"shop","promo":"1","kind":"k","first_t":1,"last_t":2}}})",
      R"({"spend":[{"t":1.5,"usd":2,"kind":"offer"}]})",  // a time that is not an integer
      R"({"spend":[{"t":1,"usd":"2","kind":"offer"}]})",
      R"({"spend":[{"t":1,"usd":2,"kind":"offer","refunded":1}]})",
      R"({"spend":{}})",
      R"({"daily":{"2024-05-01":{"r:4":"many"}}})",
      R"({"daily":{"2024-05-01":[]}})",
      R"({"v":-1})",
      R"({"v":4294967296})",
      R"({"base_gpd":"100"})",
      R"([])",
      R"({"v":1} trailing)",
      "{\"seen\":{\"p:\xff\":{}}}",  // not UTF-8
      R"({"v":)",
  };
  for (const auto& text : damaged) {
    test::TempDir dir;
    LogLines log;
    fs::path file = dir.path() / "0123456789abcdef.json";
    TemporaryDataRoot::use(dir.path() / "root");
    ASSERT_TRUE(test::write_file(file, text));
    EXPECT_FALSE(parse_book(text)) << text;
    Book book = load_history_book(dir.path(), KEY, log.sink());
    EXPECT_EQ(book.v, 1u) << text;
    EXPECT_TRUE(book.seen.empty() && book.spend.empty() && !book.keep_file) << text;
    EXPECT_FALSE(fs::exists(file)) << text;
    EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json.bad"), text);
    EXPECT_EQ(lines_in(dir.path() / "root" / "logs" / "zeveru.log"), 1) << text;
    // The next save starts a fresh book beside the damaged one.
    ASSERT_TRUE(save_history_book(dir.path(), KEY, book, log.sink()));
    EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json.bad"), text);
    TemporaryDataRoot::use(TemporaryDataRoot::shared_root());
  }
}

// A second damaged book never replaces the copy kept of the first.
TEST(HistoryBook, EveryDamagedFileIsKept) {
  test::TempDir dir;
  LogLines log;
  fs::path file = dir.path() / "0123456789abcdef.json";
  ASSERT_TRUE(test::write_file(file, "first"));
  load_history_book(dir.path(), KEY, log.sink());
  ASSERT_TRUE(test::write_file(file, "second"));
  load_history_book(dir.path(), KEY, log.sink());
  EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json.bad"), "first");
  std::vector<std::string> later;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("0123456789abcdef.json.bad-"))
      later.push_back(test::read_file(e.path()));
  EXPECT_EQ(later, std::vector<std::string>{"second"});
}

TEST(HistoryBook, AFileThatCannotBeReadIsNeverSavedOver) {
  test::TempDir dir;
  LogLines log;
  // A folder where the book should be: it exists but reading it fails.
  fs::create_directories(dir.path() / "0123456789abcdef.json" / "inside");
  Book book = load_history_book(dir.path(), KEY, log.sink());
  EXPECT_TRUE(book.keep_file);
  EXPECT_FALSE(save_history_book(dir.path(), KEY, book, log.sink()));
  EXPECT_TRUE(fs::exists(dir.path() / "0123456789abcdef.json" / "inside"));
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_NE(log.lines[0].find("0123456789abcdef.json could not be read"), std::string::npos) << log.lines[0];
  EXPECT_NE(log.lines[1].find("not saved"), std::string::npos) << log.lines[1];
}

TEST(HistoryBook, AFailedSaveIsLoggedWithoutAmountsAndKeepsTheOldBook) {
  test::TempDir dir;
  LogLines log;
  Book old = sample_book();
  ASSERT_TRUE(save_history_book(dir.path(), KEY, old, log.sink()));
  std::string before = test::read_file(dir.path() / "0123456789abcdef.json");
  Book changed = old;
  changed.spend.push_back(spend_at(1714600000, 99.99));

  // The temporary file's place is taken, so the write fails (for root too).
  fs::create_directories(dir.path() / "0123456789abcdef.json.tmp" / "x");
  EXPECT_FALSE(save_history_book(dir.path(), KEY, changed, log.sink()));
  fs::remove_all(dir.path() / "0123456789abcdef.json.tmp");

  // A read-only folder (root writes anyway, so only for other users).
  if (::geteuid() != 0) {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(save_history_book(dir.path(), KEY, changed, log.sink()));
    fs::permissions(dir.path(), fs::perms::owner_all);
  }
  EXPECT_EQ(test::read_file(dir.path() / "0123456789abcdef.json"), before);
  ASSERT_FALSE(log.lines.empty());
  for (const auto& line : log.lines) {
    EXPECT_NE(line.find("book 0123456789abcdef.json not saved: "), std::string::npos) << line;
    EXPECT_EQ(line.find("99.99"), std::string::npos) << line;
  }
}

TEST(HistoryBook, CapsAndTrims) {
  Book book;
  for (int t = 1; t <= 601; ++t) book.seen["p:" + std::to_string(1000 + t)] = seen_at(t);
  for (int d = 0; d < 401; ++d) book.daily["d" + std::to_string(1000 + d)] = {{"r:4", 1}};
  for (int t = 0; t < 5003; ++t) book.spend.push_back(spend_at(t, 1));
  trim_history_book(book);
  EXPECT_EQ(book.seen.size(), 600u);
  EXPECT_FALSE(book.seen.contains("p:1001"));
  EXPECT_EQ(book.daily.size(), 400u);
  EXPECT_FALSE(book.daily.contains("d1000"));
  ASSERT_EQ(book.spend.size(), 5000u);
  EXPECT_EQ(book.spend.front().t, 3);

  // Equal last_t: the key that sorts first in byte order goes.
  Book tie;
  for (int k = 0; k < 601; ++k) tie.seen["p:" + std::to_string(k)] = seen_at(7);
  trim_history_book(tie);
  EXPECT_EQ(tie.seen.size(), 600u);
  EXPECT_FALSE(tie.seen.contains("p:0"));
  EXPECT_TRUE(tie.seen.contains("p:1"));

  // At the caps nothing goes.
  Book full = book;
  trim_history_book(full);
  EXPECT_EQ(full, book);
}

Json account_doc(const std::string& id_hash, const char* body) {
  Json doc = Json::parse(body);
  doc["account"] = {{"id_hash", id_hash}};
  return doc;
}

TEST(HistoryBook, DailySnapshot) {
  const std::string hash = std::string(KEY) + std::string(48, 'a');
  Json summary = account_doc(hash, R"({"resources": {"energy": 100, "silver": 5, "gems": 10},
                                       "shards": {"mystery": 1, "sacred": 2}})");
  Json counters =
      Json::parse(R"({"resources": {"gems": 12.5, "energy": "x"}, "shards": {"void": 3, "ancient": null}})");
  constexpr std::int64_t LATE = 1714607999;  // 2024-05-01 23:59:59 UTC

  Book book;
  record_daily_snapshot(book, KEY, &summary, &counters, LATE);
  ASSERT_EQ(book.daily.size(), 1u);
  DaySnapshot expected = {{"r:1", 100}, {"r:2", 5}, {"r:4", 12.5}, {"i:1001", 1}, {"i:1003", 2}, {"i:1004", 3}};
  EXPECT_EQ(book.daily.at("2024-05-01"), expected);

  // The next second is the next day; the same day again replaces its snapshot whole.
  record_daily_snapshot(book, KEY, nullptr, &counters, LATE + 1);
  record_daily_snapshot(book, KEY, nullptr, &counters, LATE);
  EXPECT_EQ(book.daily.size(), 2u);
  DaySnapshot counters_only = {{"r:4", 12.5}, {"i:1004", 3}};
  EXPECT_EQ(book.daily.at("2024-05-01"), counters_only);
  EXPECT_EQ(book.daily.at("2024-05-02"), counters_only);

  // Another account's summary is not used; an upper-case id hash of this account is.
  Book other;
  record_daily_snapshot(other, KEY, &summary, nullptr, LATE);
  Json foreign = account_doc(std::string(64, 'b'), R"({"resources": {"gems": 1}})");
  record_daily_snapshot(other, "bbbbbbbbbbbbbbbb", &summary, nullptr, LATE);
  EXPECT_EQ(other.daily.size(), 1u);
  Book none;
  record_daily_snapshot(none, KEY, &foreign, nullptr, LATE);
  record_daily_snapshot(none, KEY, nullptr, nullptr, LATE);
  EXPECT_TRUE(none.daily.empty());
  Json upper = account_doc("0123456789ABCDEF" + std::string(48, 'A'), R"({"resources": {"gems": 1}})");
  record_daily_snapshot(none, KEY, &upper, nullptr, LATE);
  EXPECT_EQ(none.daily.size(), 1u);
}

TEST(HistoryBook, AccountKeyOfADocument) {
  struct Case {
    std::string id_hash;
    std::optional<std::string> key;
  } cases[] = {
      {"0123456789ABCDEF" + std::string(48, 'f'), "0123456789abcdef"},
      {std::string(64, '0'), "0000000000000000"},
      {std::string(63, '0'), std::nullopt},
      {std::string(65, '0'), std::nullopt},
      {std::string(63, '0') + "g", std::nullopt},
  };
  for (const auto& c : cases) {
    Json doc = {{"account", {{"id_hash", c.id_hash}}}};
    EXPECT_EQ(offers_account_key(&doc), c.key) << c.id_hash;
  }
  Json number = {{"account", {{"id_hash", 5}}}};
  EXPECT_FALSE(offers_account_key(&number));
  EXPECT_FALSE(offers_account_key(nullptr));
}

TEST(HistoryBook, OffersFolder) {
  core::Folders none;
  EXPECT_EQ(offers_dir(none).error(), "no LOCALAPPDATA");
  core::Folders some;
  some.local = "/data/app.quorvane.zeveru";
  EXPECT_EQ(*offers_dir(some), fs::path("/data/app.quorvane.zeveru/offers"));
}

// Two refreshes recording into one account's book at once, each holding the
// history lock from load to save, while a reader without the lock (as the
// spending sums read) keeps opening the file: every record survives and no
// read ever sees a mixed file.
TEST(HistoryBook, ConcurrentRefreshesNeverMixAFile) {
  test::TempDir dir;
  LogLines log;
  constexpr int ROUNDS = 40;
  std::atomic<bool> done{false};
  std::atomic<int> bad_reads{0};
  std::atomic<int> reads{0};
  auto refresh = [&](int who) {
    for (int k = 0; k < ROUNDS; ++k) {
      std::lock_guard lock(offers_history_lock());
      Book book = load_history_book(dir.path(), KEY, log.sink());
      std::string key = "p:" + std::to_string(who * 1000 + k);
      book.seen[key] = seen_at(k);
      book.spend.push_back(spend_at(who * 1000 + k, 1.5));
      book.spend.back().m = key;
      trim_history_book(book);
      ASSERT_TRUE(save_history_book(dir.path(), KEY, book, log.sink()));
    }
  };
  std::thread reader([&] {
    while (!done) {
      std::string text = test::read_file(dir.path() / "0123456789abcdef.json");
      if (text.empty()) continue;
      ++reads;
      if (!parse_book(text)) ++bad_reads;
    }
  });
  std::thread a(refresh, 1), b(refresh, 2);
  a.join();
  b.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad_reads, 0) << "of " << reads.load();
  Book final_book = load_history_book(dir.path(), KEY, log.sink());
  EXPECT_EQ(final_book.seen.size(), 2u * ROUNDS);
  EXPECT_EQ(final_book.spend.size(), 2u * ROUNDS);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "0123456789abcdef.json.bad"));
}

}  // namespace
}  // namespace qz::app::offers
