#include "src/overlay/keep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::overlay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

const std::string KEY = "pity:0123456789abcdef";

// A store over a fresh folder with a clock the test moves.
struct Fixture {
  test::TempDir dir;
  fs::path folder = dir.path() / "keep";
  std::shared_ptr<std::atomic<std::int64_t>> offset_s = std::make_shared<std::atomic<std::int64_t>>(0);
  KeepStore store{folder,
                  [o = offset_s] { return std::chrono::system_clock::now() + std::chrono::seconds(o->load()); }};

  void later(std::chrono::seconds s) { *offset_s += s.count(); }
  std::string file(const fs::path& p) { return fs::exists(p) ? read_file(p) : "<none>"; }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  timespec times[2] = {{s, 0}, {s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(KeepStore, KeysNameTheirFilesAndBadKeysAreRefused) {
  Fixture f;
  EXPECT_EQ(f.store.keep_path("summon-log:0123456789abcdef"), f.folder / "summon-log~0123456789abcdef.json");
  EXPECT_EQ(f.store.bak_path(KEY), f.folder / "pity~0123456789abcdef.json.bak");
  EXPECT_EQ(f.store.day_path(KEY), f.folder / "pity~0123456789abcdef.json.day");
  EXPECT_EQ(f.store.tmp_path(KEY), f.folder / "pity~0123456789abcdef.json.tmp");

  for (std::string bad : {std::string(), std::string(81, 'a'), std::string("Pity:1"), std::string("a.b"),
                          std::string("a/b"), std::string("a b"), std::string("..")}) {
    EXPECT_EQ(f.store.get(bad), std::unexpected(std::string("bad key"))) << bad;
    EXPECT_EQ(f.store.set(bad, 1), std::unexpected(std::string("bad key"))) << bad;
    EXPECT_EQ(f.store.remove(bad), std::unexpected(std::string("bad key"))) << bad;
  }
  EXPECT_TRUE(f.names().empty());
  std::string longest(80, 'z');
  ASSERT_TRUE(f.store.set(longest, "x"));
  EXPECT_EQ(f.store.get(longest), Json("x"));

  // Without a local data folder the folder check comes first.
  KeepStore none(std::nullopt);
  EXPECT_EQ(none.get("Bad Key"), std::unexpected(std::string("no local data dir")));
  EXPECT_EQ(none.set(KEY, 1), std::unexpected(std::string("no local data dir")));
  EXPECT_EQ(none.remove(KEY), std::unexpected(std::string("no local data dir")));
}

TEST(KeepStore, WritesKeepThePreviousVersionAndADayCopy) {
  Fixture f;
  EXPECT_EQ(f.store.get(KEY), Json(nullptr)) << "never written";

  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 1}, {"s", "ё"}}));
  EXPECT_EQ(f.names(), std::vector<std::string>{"pity~0123456789abcdef.json"});
  EXPECT_EQ(f.file(f.store.keep_path(KEY)), R"({"n":1,"s":"ё"})");

  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 2}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":1,"s":"ё"})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1,"s":"ё"})");

  f.later(1h);
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 3}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":2})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1,"s":"ё"})") << "the day copy is an hour old";

  f.later(11h);
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 4}}));
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":3})") << "twelve hours old: renewed";
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 4}}));

  // A day copy dated in the future is renewed, not trusted for ever.
  set_mtime(f.store.day_path(KEY), std::chrono::system_clock::now() + 24h + std::chrono::seconds(f.offset_s->load()));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 5}}));
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":4})");

  ASSERT_TRUE(f.store.set(KEY, nullptr));
  EXPECT_EQ(f.store.get(KEY), Json(nullptr));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"pity~0123456789abcdef.json", "pity~0123456789abcdef.json.bak",
                                                 "pity~0123456789abcdef.json.day"}));
}

TEST(KeepStore, DamagedFilesFallBackToTheirBackups) {
  struct Case {
    const char* name;
    const char* file;
    const char* bak;
    const char* day;
    std::expected<Json, std::string> answer;
  };
  const char* none = nullptr;
  const Case cases[] = {
      {"file garbage", "{\"n\":", R"({"n":2})", R"({"n":1})", Json{{"n", 2}}},
      {"file and bak garbage", "\x01\xff", "[1,", R"({"n":1})", Json{{"n", 1}}},
      {"file garbage, bak missing", "nul", none, R"({"n":1})", Json{{"n", 1}}},
      {"all three garbage", "x", "y", "z", std::unexpected(std::string("keep file damaged, no readable backup"))},
      {"file garbage, no backups", "{}{}", none, none,
       std::unexpected(std::string("keep file damaged, no readable backup"))},
      {"file empty", "", R"("b")", none, Json("b")},
      {"only a day copy", none, none, R"([1])", Json::array({1})},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.file) {
      ASSERT_TRUE(write_file(f.store.keep_path(KEY), c.file));
    }
    if (c.bak) {
      ASSERT_TRUE(write_file(f.store.bak_path(KEY), c.bak));
    }
    if (c.day) {
      ASSERT_TRUE(write_file(f.store.day_path(KEY), c.day));
    }
    EXPECT_EQ(f.store.get(KEY), c.answer) << c.name;
    // Reading repairs nothing.
    if (c.file) {
      EXPECT_EQ(f.file(f.store.keep_path(KEY)), c.file) << c.name;
    }
  }

  // A write over a damaged file keeps the good backups it had.
  Fixture f;
  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "garbage"));
  ASSERT_TRUE(write_file(f.store.bak_path(KEY), R"({"n":2})"));
  ASSERT_TRUE(write_file(f.store.day_path(KEY), R"({"n":1})"));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 3}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":2})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1})");
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 3}}));
}

TEST(KeepStore, AValueUpToTheLimitIsStoredAndOneByteMoreIsRefused) {
  Fixture f;
  ASSERT_TRUE(f.store.set(KEY, "old"));
  // A JSON string's compact text is its characters and two quotes.
  std::string at_limit(KEEP_MAX_BYTES - 2, 'a');
  ASSERT_TRUE(f.store.set(KEY, at_limit));
  EXPECT_EQ(fs::file_size(f.store.keep_path(KEY)), KEEP_MAX_BYTES);
  EXPECT_EQ(f.store.get(KEY), Json(at_limit));

  ASSERT_TRUE(f.store.set(KEY, "small"));
  auto before = f.names();
  EXPECT_EQ(f.store.set(KEY, std::string(KEEP_MAX_BYTES - 1, 'b')), std::unexpected(std::string("value too large")));
  EXPECT_EQ(f.names(), before) << "nothing written";
  EXPECT_EQ(f.store.get(KEY), Json("small"));

  // A file above the limit was never written by the store: damaged, the
  // backup answers.
  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "\"" + std::string(KEEP_MAX_BYTES, 'c') + "\""));
  EXPECT_EQ(f.store.get(KEY), Json(at_limit));

  // Text the reader would refuse is never written.
  Json bad = std::string("\xff\xfe");
  EXPECT_EQ(f.store.set(KEY, bad), std::unexpected(std::string("invalid UTF-8 in a string of the value")));
  EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY)));
}

TEST(KeepStore, AFolderThatIsAFileAndAKeyFileThatIsAFolderAreErrorsThatLoseNothing) {
  {
    Fixture f;
    ASSERT_TRUE(write_file(f.folder, "not a folder"));
    auto set = f.store.set(KEY, 1);
    ASSERT_FALSE(set);
    EXPECT_FALSE(set.error().empty());
    EXPECT_EQ(f.store.get(KEY),
              std::unexpected("keep read " + f.store.keep_path(KEY).string() + ": " + std::strerror(ENOTDIR)));
    EXPECT_EQ(f.store.remove(KEY), std::unexpected(std::string(std::strerror(ENOTDIR))));
    EXPECT_EQ(read_file(f.folder), "not a folder");
  }
  {
    Fixture f;
    ASSERT_TRUE(f.store.set(KEY, 1));
    ASSERT_TRUE(f.store.set(KEY, 2));
    fs::remove(f.store.keep_path(KEY));
    fs::create_directories(f.store.keep_path(KEY) / "inside");
    EXPECT_EQ(f.store.get(KEY),
              std::unexpected("keep read " + f.store.keep_path(KEY).string() + ": " + std::strerror(EISDIR)));
    auto set = f.store.set(KEY, 3);
    ASSERT_FALSE(set);
    EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY))) << "a failed rename removes the temporary file";
    EXPECT_TRUE(fs::is_directory(f.store.keep_path(KEY) / "inside"));
    EXPECT_EQ(f.file(f.store.bak_path(KEY)), "1");
  }
}

TEST(KeepStore, DeleteRemovesEveryFileOfTheKeyAndTheKeyFileLast) {
  Fixture f;
  EXPECT_TRUE(f.store.remove(KEY)) << "never written";
  ASSERT_TRUE(write_file(f.store.day_path(KEY), "1"));
  EXPECT_TRUE(f.store.remove(KEY));
  EXPECT_TRUE(f.names().empty());

  for (int n : {1, 2, 3}) ASSERT_TRUE(f.store.set(KEY, n));
  ASSERT_TRUE(write_file(f.store.tmp_path(KEY), "left over"));
  ASSERT_TRUE(f.store.set("other", 9));
  EXPECT_TRUE(f.store.remove(KEY));
  EXPECT_EQ(f.names(), std::vector<std::string>{"other.json"});
  EXPECT_EQ(f.store.get(KEY), Json(nullptr));

  // A removal that stops half way leaves the current value, never an older
  // backup answering in its place.
  ASSERT_TRUE(f.store.set(KEY, 1));
  ASSERT_TRUE(f.store.set(KEY, 2));
  fs::remove(f.store.bak_path(KEY));
  fs::create_directories(f.store.bak_path(KEY) / "x");
  auto removed = f.store.remove(KEY);
  EXPECT_EQ(removed, std::unexpected(std::string(std::strerror(EISDIR))));
  EXPECT_FALSE(fs::exists(f.store.day_path(KEY)));
  EXPECT_EQ(f.store.get(KEY), Json(2));
}

TEST(KeepStore, TwoWritersOfOneKeyNeverMixTheirFiles) {
  Fixture f;
  KeepStore second(f.folder);
  // Large values, so that two unserialised writes of the one temporary file
  // would interleave their bytes.
  auto value = [](char c) { return Json::array({std::string(200'000, c), c == 'a' ? 1 : 2}); };
  const Json a = value('a'), b = value('b');
  std::atomic<int> bad{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      auto got = f.store.get(KEY);
      if (!got || !(*got == nullptr || *got == a || *got == b)) ++bad;
    }
  });
  std::thread wa([&] {
    for (int i = 0; i < 80; ++i)
      if (!f.store.set(KEY, a)) ++bad;
  });
  std::thread wb([&] {
    for (int i = 0; i < 80; ++i)
      if (!second.set(KEY, b)) ++bad;
  });
  wa.join();
  wb.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  for (const auto& p : {f.store.keep_path(KEY), f.store.bak_path(KEY), f.store.day_path(KEY)}) {
    auto parsed = core::parse_json(read_file(p));
    ASSERT_TRUE(parsed) << p;
    EXPECT_TRUE(*parsed == a || *parsed == b) << p;
  }
  EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY)));
}

}  // namespace
}  // namespace qz::app::overlay
