#include "src/live/counters_poll.h"

#include <gtest/gtest.h>

#include "src/drops/recording.h"
#include "tests/live/fake_game_link.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;

const std::string HASH = "0123456789abcdef" + std::string(48, 'e');

TEST(CountersPoll, EveryDocumentReadGoesToTheDropRecording) {
  test::BridgeRig r;
  std::vector<Json> recorded;
  CountersPoll poll(*r.bridge, [&](const Json& d) { recorded.push_back(d); });
  r.game->failures.push_back(reader::ReaderError{reader::ReaderError::NotRunning{}});
  EXPECT_EQ(poll.poll(), std::nullopt);
  EXPECT_TRUE(recorded.empty());
  r.clock.advance(10s);
  r.answers.push_back(Json{{"account", {{"id_hash", HASH}}}});
  auto doc = poll.poll();
  ASSERT_TRUE(doc);
  EXPECT_EQ(recorded, std::vector<Json>{*doc});
}

TEST(CountersPoll, AThrowingDropRecordingStillAnswersTheDocument) {
  test::BridgeRig r;
  r.document = [](double) { return Json{{"account", {{"id_hash", HASH}}}}; };
  CountersPoll poll(*r.bridge, [](const Json&) { throw std::runtime_error("disk gone"); });
  EXPECT_TRUE(poll.poll());
  EXPECT_TRUE(poll.poll());
}

// The poll with the program's drop recording over a drop store in a
// temporary folder: a hydra chest claimed between two polls is recorded,
// saved at once and flagged for the site view.
TEST(CountersPoll, AChestBetweenTwoPollsReachesTheDropStore) {
  test::BridgeRig r;
  std::atomic<bool> changed{false}, routine{false};
  drops::DropsEnv env;
  env.folder = [&] { return std::optional(r.dir.path() / "drops"); };
  env.wall_ms = [&] { return r.clock.wall_ms(); };
  env.monotonic = [&] { return r.clock.mono(); };
  env.error_line = [](std::string_view line) { ADD_FAILURE() << line; };
  env.routine_running = &routine;
  env.drops_changed = &changed;
  drops::Drops store(env);
  CountersPoll poll(*r.bridge, [&](const Json& d) { drops::record_poll(d, store); });

  Json loot = Json::parse(R"({"cb": {}, "hydra": {"1": 2}, "chimera": {}, "items": {}, "parts": {"6740": 100},
      "res": {"800": 1000}, "gear_id": 5})");
  r.document = [&](double) { return Json{{"account", {{"id_hash", HASH}, {"level", 60}}}, {"loot", loot}}; };
  ASSERT_TRUE(poll.poll());
  EXPECT_FALSE(changed.load());
  r.clock.advance(8s);
  loot["hydra"]["1"] = 3;
  loot["parts"]["6740"] = 110;
  loot["res"]["800"] = 1150;
  ASSERT_TRUE(poll.poll());
  EXPECT_TRUE(changed.load());
  auto held = store.lock();
  ASSERT_TRUE(held->store);
  ASSERT_EQ(held->store->events.size(), 1u);
  const drops::Event& e = held->store->events[0];
  EXPECT_EQ(e.chests, (std::vector<drops::Chest>{{"hydra", "hard", 3, std::nullopt}}));
  EXPECT_EQ(e.loot, (std::map<std::string, std::int64_t>{{"h6740", 10}, {"r800", 150}}));
  EXPECT_TRUE(std::filesystem::exists(r.dir.path() / "drops" / "0123456789abcdef.json"));
}

}  // namespace
}  // namespace qz::app::live
