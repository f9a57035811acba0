// The reader bridge and the counters poll on the fake game: the open with
// its errors, the document, and the game going away.

#include <gtest/gtest.h>

#include "src/live/counters_poll.h"
#include "src/live/reader_bridge.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/live/fake_game_link.h"
#include "tests/reader/counters_graph.h"
#include "tests/support/fake_clock.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;

const std::string BUILD = "a0a46287a6a8";  // a build the program has layouts for

struct GameRig {
  test::TempDir folder;
  test::TempDir logs;
  test::FakeClock clock;
  std::optional<test::FakeGame> game;
  std::unique_ptr<test::PinnedProcesses> processes;
  std::unique_ptr<ReaderBridge> bridge;

  explicit GameRig(std::optional<std::string> as_build, bool running = true) {
    test::CountersGraph g;
    test::full_account(g);
    if (running) {
      auto started = test::start_counters_game(folder, g.scenario());
      if (!started) {
        ADD_FAILURE() << started.error();
        return;
      }
      game.emplace(std::move(*started));
    }
    processes = std::make_unique<test::PinnedProcesses>(game ? std::optional(game->pid()) : std::nullopt);
    ReaderBridge::Deps deps;
    deps.opener = system_game_opener(std::move(as_build), processes.get());
    deps.clock = &clock;
    deps.logs_dir = logs.path();
    bridge = std::make_unique<ReaderBridge>(std::move(deps));
  }
  std::vector<std::string> log() const { return test::log_texts(logs.path() / "reader.log"); }
};

TEST(ReaderBridgeOnTheGame, ReadsTheCountersWithNamesAndClosesWhenTheGameGoes) {
  GameRig r(BUILD);
  ASSERT_TRUE(r.game);
  std::vector<std::string> keys;
  CountersPoll poll(*r.bridge, [&](const Json& d) { keys.push_back(d["account"]["id_hash"].get<std::string>()); });
  auto doc = poll.poll();
  ASSERT_TRUE(doc) << r.bridge->diag();
  const Json expected =
      test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/full_account_counters.json");
  EXPECT_EQ((*doc)["account"], expected["account"]);  // with the display name
  EXPECT_EQ(keys, std::vector<std::string>{expected["account"]["id_hash"].get<std::string>()});
  ASSERT_EQ(r.log().size(), 1u);
  EXPECT_TRUE(r.log()[0].starts_with("session open: game ")) << r.log()[0];
  EXPECT_NE(r.log()[0].find(", build " + BUILD + ", "), std::string::npos);
  Json diag = r.bridge->diag();
  EXPECT_EQ(diag["session"], true);
  EXPECT_EQ(diag["opens"], 1);
  EXPECT_TRUE(diag["game_version"].is_string());

  r.game->stop();
  r.clock.advance(4s);
  EXPECT_EQ(poll.poll(), std::nullopt);
  // The session's game has exited: the log says it closed.
  EXPECT_EQ(r.log(),
            (std::vector<std::string>{r.log()[0], "error: counters: game closed", "session closed: game closed"}));
  EXPECT_EQ(r.bridge->diag()["session"], false);
  EXPECT_EQ(keys.size(), 1u);
}

TEST(ReaderBridgeOnTheGame, OpenFailuresOfTheRealOpener) {
  {
    GameRig r(BUILD, /*running=*/false);
    EXPECT_EQ(r.bridge->lock().read_counters_section(), std::nullopt);
    EXPECT_EQ(r.log(), std::vector<std::string>{"error: session open: game not running"});
  }
  {
    // The fake game's own module file is no build the program knows.
    GameRig r(std::nullopt);
    ASSERT_TRUE(r.game);
    EXPECT_EQ(r.bridge->lock().read_counters_section(), std::nullopt);
    ASSERT_EQ(r.log().size(), 1u);
    const std::string prefix = "error: session open: unknown game build ";
    EXPECT_TRUE(r.log()[0].starts_with(prefix)) << r.log()[0];
    EXPECT_EQ(r.log()[0].size(), prefix.size() + 12);
    EXPECT_EQ(r.processes->open_now(), 0);  // the handle was closed
  }
}

}  // namespace
}  // namespace qz::app::live
