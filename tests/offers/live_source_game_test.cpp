// The live shop source on the fake game process: the account root found as
// the game keeps it (UserWrapper.User), the shop read through the reader
// bridge's session, a refresh filing the shop and the payment log in that
// account's purchase book, and the offer cards' candidates of a stepped
// offer, one per priced step ("<key>#<step>").

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "reader/account/account_id.h"
#include "src/live/counters_poll.h"
#include "src/live/reader_bridge.h"
#include "src/offers/cards.h"
#include "src/offers/history.h"
#include "src/offers/live_source.h"
#include "src/offers/refresh.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/shop_scenario.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::offers {
namespace {

namespace fs = std::filesystem;
using namespace qz::test;

const std::string BUILD = "a0a46287a6a8";  // a build the program has layouts for
constexpr std::int64_t USER_ID = 8812345678;
constexpr double NOW = 1700001234;

// The small shop on the account's root, with one more offer that gives its
// rewards by days: the first free, the second and third for $4.99 each.
ShopGraph shop_on_account() {
  ShopGraph g;
  add_shop_classes(g);
  add_resource_part(g, "Chain.d1.prize", {{2, 50000.0}});
  add_resource_part(g, "Chain.d2.prize", {{4, 400.0}});
  add_resource_part(g, "Chain.d3.prize", {{4, 900.0}});
  g.object("Chain.d1", "DayRewardCls", {{"DayIndex", i32(1)}, {"Prize", ref("Chain.d1.prize")}, {"PriceId", i32(0)}});
  g.object("Chain.d2", "DayRewardCls",
           {{"DayIndex", i32(2)}, {"Prize", ref("Chain.d2.prize")}, {"PriceId", i32(3001)}});
  g.object("Chain.d3", "DayRewardCls",
           {{"DayIndex", i32(3)}, {"Prize", ref("Chain.d3.prize")}, {"PriceId", i32(3001)}});
  g.list("Chain.days", {"Chain.d1", "Chain.d2", "Chain.d3"});
  add_united(g, "Chain.prize", "", "");
  g.list("Chain.dates", {});
  g.object("Chain", "DailyOfferCls",
           {{"Id", i32(4)},
            {"PromoOfferId", i32(104)},
            {"TypeId", i32(5)},
            {"StateId", i32(1)},
            {"PriceId", i32(0)},
            {"Price", raw(0)},
            {"PurchaseLimit", i32(1)},
            {"GivenTime", nullable_time(1700000900)},
            {"ValidTill", no_value()},
            {"PurchaseDates", ref("Chain.dates")},
            {"Prize", ref("Chain.prize")},
            {"DailyRewards", ref("Chain.days")}});
  add_small_shop(g, {.user_id = USER_ID, .open_offers = {"Chain"}});
  return g;
}

// One start of the fake game (each test of a file runs in a process of its
// own): the shop read, a refresh and the cards' candidates all on it.
TEST(LiveShopOnTheGame, ARefreshFilesTheShopAndPaymentsUnderTheAccountAndTheCardsGetEachPricedStep) {
  TempDir folder;
  folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the offers tests\n");
  auto game = FakeGame::start(folder.path(), shop_on_account().scenario());
  ASSERT_TRUE(game) << game.error();
  TempDir logs;
  TempDir data;
  FakeClock clock{NOW};
  PinnedProcesses processes(game->pid());
  live::ReaderBridge::Deps deps;
  deps.opener = live::system_game_opener(BUILD, &processes);
  deps.clock = &clock;
  deps.logs_dir = logs.path();
  live::ReaderBridge bridge(std::move(deps));
  live::CountersPoll poll(bridge, [](const Json&) {});

  const std::string key = reader::hash_account_id(USER_ID).substr(0, 16);
  const fs::path offers = data.path() / "offers";
  std::vector<std::string> log;
  OffersLive live({
      .source = live_offers_source(bridge, [&poll] { return poll.poll(); }),
      .clock = &clock,
      .folder = [&offers]() -> std::expected<fs::path, std::string> { return offers; },
      .log = [&log](std::string_view text) { log.emplace_back(text); },
  });

  // The shop read alone: the account named by the same read's User.Id.
  auto source = live_offers_source(bridge, [] { return std::optional<Json>(); });
  auto shop = source->read_shop(NOW);
  ASSERT_TRUE(shop) << bridge.diag();
  EXPECT_EQ(shop->account_key, key);
  ASSERT_TRUE(shop->probe["payments"]["list"].is_array()) << shop->probe.dump(2);
  EXPECT_EQ(shop->probe["payments"]["list"].size(), 3u);

  live.refresh_offers(true);
  EXPECT_TRUE(log.empty()) << log.front();
  // The book of that account: the three payments of the game's log, the
  // refunded one marked, and the offers seen.
  auto text = read_file(offers / (key + ".json"));
  auto book = parse_book(text);
  ASSERT_TRUE(book) << book.error() << "\n" << text;
  ASSERT_EQ(book->spend.size(), 3u);
  std::map<std::int64_t, std::pair<double, bool>> paid;
  for (const auto& s : book->spend) paid[s.t] = {s.usd, s.refunded};
  EXPECT_EQ(paid, (std::map<std::int64_t, std::pair<double, bool>>{
                      {1700000000, {4.99, false}}, {1700000100, {19.99, true}}, {1700000300, {0.99, false}}}));
  EXPECT_TRUE(book->seen.contains("p:104")) << text;
  EXPECT_TRUE(book->seen.contains("p:101")) << text;

  // The cards on the shop screen are matched against the offers of that
  // read: the stepped offer stands once per priced step.
  std::optional<Json> probe;
  {
    auto cache = live.lock_offers_cache();
    EXPECT_EQ(cache->account_key, key);
    probe = cache->probe;
  }
  ASSERT_TRUE(probe);
  std::map<std::string, Json> by_key;
  for (const Json& c : card_candidates(*probe, "mid", static_cast<std::int64_t>(NOW)))
    by_key[c["key"].get<std::string>()] = c;
  ASSERT_TRUE(by_key.contains("p:104#2") && by_key.contains("p:104#3")) << Json(by_key).dump(2);
  EXPECT_FALSE(by_key.contains("p:104#1")) << "the free day has no price to match";
  EXPECT_FALSE(by_key.contains("p:104")) << "the stepped offer stands only by its steps";
  for (const char* step : {"p:104#2", "p:104#3"}) {
    EXPECT_EQ(by_key[step]["price"]["usd"], 4.99) << step;
    EXPECT_EQ(by_key[step]["step"], step[6] - '0') << step;
  }
  EXPECT_TRUE(by_key.contains("p:101")) << "an offer with a price of its own stands as it is";

  // A second refresh within the forced interval reads nothing more.
  const auto opens = bridge.diag()["opens"];
  const auto written = fs::last_write_time(offers / (key + ".json"));
  live.refresh_offers(true);
  EXPECT_EQ(fs::last_write_time(offers / (key + ".json")), written);
  EXPECT_EQ(bridge.diag()["opens"], opens);
}

}  // namespace
}  // namespace qz::app::offers
