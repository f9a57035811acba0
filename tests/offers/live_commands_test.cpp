// The offers list, the purchase history summary and forgetting a book,
// through the command bridge over a fake shop source and a fake clock.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <sstream>

#include "core/json.h"
#include "src/offers/commands.h"
#include "src/offers/json_util.h"
#include "src/offers/offers_list.h"
#include "src/offers/refresh.h"
#include "src/offers/summary.h"
#include "tests/offers/test_values.h"
#include "tests/support/bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

using test_values::DEFAULTS;
using test_values::KEY;
using test_values::NOW;

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class LiveShop final : public OffersSource {
 public:
  std::optional<Json> counters;
  std::optional<ShopRead> shop;
  std::optional<Json> poll_counters() override { return counters; }
  std::optional<ShopRead> read_shop(double) override { return shop; }
  std::optional<Json> box_summary() override { return std::nullopt; }
};

Json shop_fixture() { return test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/offers/data/probe_shop.json"); }

struct LiveRig {
  test::TempDir dir;
  test::FakeClock clock{static_cast<double>(NOW)};
  std::shared_ptr<LiveShop> shop = std::make_shared<LiveShop>();
  bool has_folder = true;
  OffersLive live{{
      .source = shop,
      .clock = &clock,
      .folder = [this]() -> std::expected<fs::path, std::string> {
        if (!has_folder) return std::unexpected(std::string("no LOCALAPPDATA"));
        return dir.path() / "offers";
      },
      .log = [](std::string_view) {},
  }};
  shell::RecordedEvents events;
  test::TableBridge bridge;
  LiveRig() {
    core::Folders folders;
    folders.local = dir.path();
    register_offers_commands(*bridge.table, {folders, events, [] { return std::uint64_t{0}; }, &live, nullptr});
    bridge.open();
  }
  Json ask(const char* command, const char* args = "{}") {
    auto answer = bridge.ask(command, test::args_of(args));
    EXPECT_TRUE(answer) << command << ": " << answer.error();
    return answer ? Json::parse(*answer) : Json(nullptr);
  }
  void settings(const char* text) {
    fs::create_directories(dir.path() / "offers");
    test::write_file(dir.path() / "offers" / "settings.json", text);
  }
};

TEST(OffersList, NoDataBeforeAnyShopReadAndAfterAFailedOne) {
  LiveRig rig;
  EXPECT_EQ(rig.bridge.ask("offers_list"),
            test::ok((std::string(R"({"ok":false,"reason":"no_data","settings":)") + DEFAULTS + "}").c_str()));
  rig.shop->shop = ShopRead{shop_fixture(), KEY};
  EXPECT_EQ(rig.ask("offers_list")["reason"], "no_data");  // within 25 s of the failed read: not read again
  rig.clock.advance(25s);
  EXPECT_EQ(rig.ask("offers_list")["ok"], true);
  rig.shop->shop.reset();
  rig.clock.advance(5s);
  EXPECT_EQ(rig.ask("offers_list", R"({"force":true})")["reason"], "no_data");
  EXPECT_FALSE(rig.bridge.ask("offers_list", test::args_of(R"({"force":"yes"})")));  // the dispatcher's refusal
}

TEST(OffersList, AnswerFilterCountsAndRank) {
  LiveRig rig;
  rig.shop->shop = ShopRead{shop_fixture(), KEY};
  Json a = rig.ask("offers_list");
  std::vector<std::string> members;
  for (const auto& [k, v] : a.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"ok", "ak", "read_at", "mode", "base", "usd_rub", "entries", "counts",
                                               "settings", "errors"}));
  EXPECT_EQ(a["ak"], KEY);
  EXPECT_EQ(a["read_at"], NOW);
  EXPECT_EQ(a["mode"], "mid");
  EXPECT_EQ(a["base"]["from_catalog"], true);
  EXPECT_EQ(a["errors"], Json::parse(R"({"catalog":false,"offers":false})"));
  EXPECT_EQ(a["counts"]["all"], 24);

  // Every listed entry is available and priced, free or steps-priced; the
  // list follows the rank key.
  std::int64_t available = 0;
  std::vector<std::string> keys;
  for (const auto& e : a["entries"]) {
    keys.push_back(e["key"]);
    EXPECT_EQ(e["available"], true);
    EXPECT_TRUE(!e["price"].is_null() || e["free"] == true || e.value("steps_priced", false)) << e["key"];
  }
  for (std::size_t i = 1; i < a["entries"].size(); ++i) {
    RankKey p = offers_rank_key("calc", a["entries"][i - 1]), q = offers_rank_key("calc", a["entries"][i]);
    EXPECT_TRUE(p.klass < q.klass || (p.klass == q.klass && p.value <= q.value)) << keys[i];
  }
  // The pack sold only for gems is available but not listed unless "ingame".
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "c:308"), 0);
  (void)available;
  rig.settings(R"({"ingame":true,"scale":"base"})");
  Json all = rig.ask("offers_list");
  std::vector<std::string> all_keys;
  for (const auto& e : all["entries"]) all_keys.push_back(e["key"]);
  EXPECT_EQ(std::count(all_keys.begin(), all_keys.end(), "c:308"), 1);
  EXPECT_EQ(all["counts"]["available"], a["counts"]["available"]);
  EXPECT_GT(all["entries"].size(), a["entries"].size());
  EXPECT_EQ(all["read_at"], NOW);
}

TEST(OffersList, RankKeyTable) {
  struct Case {
    const char* scale;
    const char* entry;
    std::uint8_t klass;
    double value;
  } cases[] = {
      {"calc", R"({"free":true,"ratio":9.0})", 4, 0},
      {"base", R"({"x_base":1.2,"ratio":3.0})", 0, -1.2},
      {"base", R"({"ratio":3.0})", 1, -3.0},
      {"calc", R"({"x_base":5.0,"ratio":1.2})", 0, -1.2},
      {"calc", R"({"x_base":5.0,"known":true})", 2, 0},
      {"calc", R"({"ratio":"3","known":false})", 3, 0},
      {"base", R"({"ratio":3,"x_base":null})", 1, -3.0},
  };
  for (const auto& c : cases) {
    RankKey k = offers_rank_key(c.scale, Json::parse(c.entry));
    EXPECT_EQ(k.klass, c.klass) << c.entry;
    EXPECT_EQ(k.value, c.value) << c.entry;
  }
}

TEST(OffersList, RankingIsStableAtEverySize) {
  std::mt19937 random(7);
  for (std::size_t n : {2u, 20u, 21u, 200u}) {
    std::vector<std::pair<int, std::size_t>> items;
    for (std::size_t i = 0; i < n; ++i) items.emplace_back(static_cast<int>(random() % 4), i);
    auto expected = items;
    std::stable_sort(expected.begin(), expected.end(), [](auto& a, auto& b) { return a.first < b.first; });
    stable_rank(items, [](auto& a, auto& b) { return a.first < b.first; });
    EXPECT_EQ(items, expected) << n;
  }
}

TEST(OffersForget, DeletesOnlyACheckedKeysBook) {
  LiveRig rig;
  fs::create_directories(rig.dir.path() / "offers");
  test::write_file(rig.dir.path() / "offers" / (KEY + ".json"), "{}");
  test::write_file(rig.dir.path() / "offers" / "0123456789ABCDEF.json", "{}");
  EXPECT_EQ(rig.bridge.ask("offers_forget", test::args_of(R"({"ak":"0123456789ABCDEF"})")), test::ok("false"));
  EXPECT_TRUE(fs::exists(rig.dir.path() / "offers" / "0123456789ABCDEF.json"));
  EXPECT_EQ(rig.bridge.ask("offers_forget", test::args_of(R"({"ak":"../../0123456789ab"})")), test::ok("false"));
  EXPECT_EQ(rig.bridge.ask("offers_forget", test::args_of(R"({"ak":"0123456789abcdef"})")), test::ok("true"));
  EXPECT_FALSE(fs::exists(rig.dir.path() / "offers" / (KEY + ".json")));
  EXPECT_EQ(rig.bridge.ask("offers_forget", test::args_of(R"({"ak":"0123456789abcdef"})")), test::ok("false"));
  EXPECT_FALSE(rig.bridge.ask("offers_forget", test::args_of("{}")));
  rig.has_folder = false;
  EXPECT_EQ(rig.bridge.ask("offers_forget", test::args_of(R"({"ak":"0123456789abcdef"})")), test::ok("false"));
}

// A book written as the refresh writes it.
void write_book(const fs::path& folder, const std::string& key, const Book& book) {
  fs::create_directories(folder);
  ASSERT_TRUE(save_history_book(folder, key, book, [](std::string_view) {}));
}

Spend spend(std::int64_t t, double usd, Json c = nullptr, std::optional<std::string> m = std::nullopt,
            bool refunded = false, std::optional<std::int64_t> plat = std::nullopt) {
  Spend s;
  s.t = t;
  s.usd = usd;
  s.kind = "offer";
  s.c = std::move(c);
  s.m = std::move(m);
  s.refunded = refunded;
  s.plat = plat;
  return s;
}

TEST(OffersHistory, AccountChoice) {
  LiveRig rig;
  const fs::path folder = rig.dir.path() / "offers";
  // No ak, an empty cache and no book: no history.
  rig.settings("{}");
  test::write_file(folder / "spend_limit.json", "{}");
  EXPECT_EQ(rig.bridge.ask("offers_history"),
            test::ok((std::string(R"({"ok":false,"reason":"no_history","settings":)") + DEFAULTS + "}").c_str()));

  // The newest book wins; on equal times the greater key.
  write_book(folder, "aaaaaaaaaaaaaaaa", {});
  write_book(folder, "bbbbbbbbbbbbbbbb", {});
  write_book(folder, "cccccccccccccccc", {});
  auto t = fs::last_write_time(folder / "aaaaaaaaaaaaaaaa.json");
  fs::last_write_time(folder / "bbbbbbbbbbbbbbbb.json", t + 10s);
  fs::last_write_time(folder / "cccccccccccccccc.json", t + 10s);
  EXPECT_EQ(rig.ask("offers_history")["ak"], "cccccccccccccccc");
  // An upper-case key is not used.
  EXPECT_EQ(rig.ask("offers_history", R"({"ak":"AAAAAAAAAAAAAAAA"})")["ak"], "cccccccccccccccc");
  // A checked key is used even without a book: an empty summary.
  Json empty = rig.ask("offers_history", R"({"ak":"0123456789abcdef","tzMin":null})");
  EXPECT_EQ(empty["ak"], KEY);
  EXPECT_EQ(empty["empty"], true);
  EXPECT_EQ(core::write_compact(empty["totals"]), R"({"usd":0.0,"rub":0,"n":0,"refunded":0})");
  EXPECT_EQ(empty["days"], 0);
  EXPECT_EQ(empty["offers"], Json::parse(R"({"offered":0,"bought":0,"skipped":0,"open":0})"));
  EXPECT_TRUE(empty["purchases"].empty() && empty["months"].empty() && empty["best"].empty());

  // The account of the last shop read comes before the newest book.
  rig.shop->shop = ShopRead{shop_fixture(), "dddddddddddddddd"};
  rig.clock.advance(30s);
  rig.live.refresh_offers(false);
  fs::last_write_time(folder / "cccccccccccccccc.json", t + 1h);
  EXPECT_EQ(rig.ask("offers_history")["ak"], "dddddddddddddddd");

  rig.has_folder = false;
  EXPECT_EQ(rig.ask("offers_history")["reason"], "no_store");
}

// Local months of purchase times at several offsets, against Python's datetime.
TEST(OffersHistory, MonthsFollowTheBrowsersOffsetAsPythonsDatetimeDoes) {
  const std::vector<std::int64_t> times = {1717194600,  // 2024-05-31 22:30 UTC
                                           1704067199, 1704067200, 1709251199, 1709251200, 1711929600 - 1,
                                           951868800,  // 2000-03-01 00:00 UTC, after a leap day
                                           4107542399};
  const std::vector<std::int64_t> offsets = {-900, -180, -1, 0, 1, 59, 60, 330, 900};
  std::ostringstream script;
  script << "import datetime as d\n";
  script << "for tz in [";
  for (auto o : offsets) script << o << ",";
  script << "]:\n  for t in [";
  for (auto t : times) script << t << ",";
  script << "]:\n    z=d.timezone(d.timedelta(minutes=-tz))\n"
            "    print(d.datetime.fromtimestamp(t, z).strftime('%Y-%m'))\n";
  auto run = test::run_process({"python3", "-c", script.str()}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::istringstream expected(run.out);

  for (auto tz : offsets) {
    for (auto t : times) {
      Book book;
      book.spend.push_back(spend(t, 1.0));
      ValueContext ctx = build_value_context("mid", Json::object(), NOW);
      Json s = summarize_offer_history(book, ctx, tz);
      std::string month;
      std::getline(expected, month);
      EXPECT_EQ(s["months"][0]["m"], month) << t << " tz " << tz;
    }
  }
}

TEST(OffersHistory, SummaryOfABook) {
  LiveRig rig;
  const fs::path folder = rig.dir.path() / "offers";
  const Json gems = Json::parse(R"({"r":{"4":1000}})");  // worth something in every mode
  const Json little = Json::parse(R"({"r":{"4":10}})");
  const Json nothing = Json::parse(R"({"o":{"unknown_reward":1}})");
  Book book;
  auto seen = [](const char* src, bool open, std::optional<std::int64_t> ends_t = std::nullopt) {
    Seen s;
    s.src = src;
    s.open = open;
    s.ends_t = ends_t;
    return s;
  };
  book.seen["p:1"] = seen("personal", true);
  book.seen["p:1"].title = "Gem pack";
  book.seen["p:2"] = seen("personal", true, NOW);       // open but ended: skipped
  book.seen["p:3"] = seen("personal", false);           // skipped
  book.seen["p:4"] = seen("personal", true, NOW + 60);  // open
  book.seen["c:5"] = seen("shop", true);                // not counted
  book.spend = {
      spend(NOW - 40 * 86400, 0.1, gems, std::nullopt, false, 25),
      spend(NOW - 3600, 0.2, gems, "p:1", false, 99),
      spend(NOW - 1800, 5.0, little, std::nullopt, false, 2),
      spend(NOW - 900, 3.0, nullptr, std::nullopt, false, 25),
      spend(NOW - 600, 4.0, gems, "p:3", true, 25),  // refunded: marks p:3 bought, counts nowhere else
      spend(NOW - 300, 2.0, nothing),
  };
  book.daily["2024-03-01"] = {{"r:4", 1}};  // before the 30-day window
  book.daily["2024-04-05"] = {{"r:4", 100}, {"i:1001", 3}};
  book.daily["2024-04-30"] = {{"r:4", 250}, {"r:2", 9}};
  write_book(folder, KEY, book);

  Json s = rig.ask("offers_history", R"({"ak":"0123456789abcdef","tzMin":1000})");
  EXPECT_EQ(s["empty"], false);
  EXPECT_EQ(core::write_compact(s["totals"]["usd"]), "10.3");
  EXPECT_EQ(s["totals"]["n"], 5);
  EXPECT_EQ(s["totals"]["refunded"], 1);
  ASSERT_EQ(s["purchases"].size(), 6u);
  EXPECT_EQ(s["purchases"][0]["t"], NOW - 300);  // newest first
  EXPECT_EQ(s["purchases"][0]["verdict"], "skip");
  EXPECT_EQ(s["purchases"][2]["verdict"], "unknown");
  EXPECT_EQ(s["purchases"][2]["known"], false);
  EXPECT_EQ(s["purchases"][1]["refunded"], true);
  EXPECT_EQ(s["purchases"][4]["title"], "Gem pack");
  EXPECT_EQ(s["purchases"][4]["matched"], true);
  EXPECT_EQ(s["purchases"][4]["platform"], "p99");
  EXPECT_EQ(s["purchases"][4]["device"], "other");
  EXPECT_FALSE(s["purchases"][0].contains("platform"));

  // tzMin 1000 is taken as 900 (UTC-15): NOW - 3600 .. NOW lie in April.
  ASSERT_EQ(s["months"].size(), 2u);
  EXPECT_EQ(s["months"][0]["m"], "2024-04");
  EXPECT_EQ(s["months"][1]["m"], "2024-03");
  EXPECT_EQ(core::write_compact(s["months"][0]["usd"]), "10.2");
  EXPECT_EQ(core::write_compact(s["months"][0]["n"]), "4.0");
  EXPECT_EQ(core::write_compact(s["months"][0]["unknown"]), "1.0");

  // Rated: 0.1 and 0.2 dollars of 1000 gems, 5 dollars of 10 gems.
  ASSERT_EQ(s["best"].size(), 3u);
  EXPECT_EQ(s["best"][0]["t"], NOW - 40 * 86400);
  EXPECT_EQ(s["best"][2]["t"], NOW - 1800);
  EXPECT_EQ(s["worst"][0]["t"], NOW - 1800);

  EXPECT_EQ(s["offers"], Json::parse(R"({"offered":4,"bought":2,"skipped":1,"open":1})"));

  ASSERT_EQ(s["platforms"].size(), 3u);
  EXPECT_EQ(s["platforms"][0]["platform"], "ios");
  EXPECT_EQ(s["platforms"][1]["platform"], "steam");
  EXPECT_EQ(s["platforms"][1]["n"], 2);
  EXPECT_EQ(core::write_compact(s["platforms"][1]["usd"]), "3.1");
  EXPECT_EQ(s["platforms"][1]["device"], "pc");

  // The last 30 days: four purchases not refunded, three with contents.
  EXPECT_EQ(s["sources"]["purchases_known"], 3);
  EXPECT_EQ(s["sources"]["purchases_unknown"], 1);
  EXPECT_EQ(s["sources"]["snapshots"], 2);
  EXPECT_EQ(core::write_compact(s["sources"]["rows"]), R"([{"k":"r:4","bought":1010.0,"change":150.0}])");
  EXPECT_EQ(s["days"], 3);
}

TEST(OffersHistory, MoneyIsRoundedAfterEveryAddition) {
  Json month = Json::object();
  add_money_field(month, "usd", 0.1);
  add_money_field(month, "usd", 0.2);
  EXPECT_EQ(core::write_compact(month), R"({"usd":0.3})");
  month["usd"] = "x";
  add_money_field(month, "usd", 1);
  EXPECT_EQ(core::write_compact(month), R"({"usd":1.0})");
}

}  // namespace
}  // namespace qz::app::offers
