// The battle tracker over a real reader session on the fake game: it adopts
// the live fight, follows it as it goes on, and answers battle_state through
// the real dispatcher.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

#include "core/json.h"
#include "platform/process.h"
#include "reader/memory/game_process.h"
#include "reader/session/reader_error.h"
#include "reader/session/session.h"
#include "src/live/battle_tracker.h"
#include "src/live/commands.h"
#include "src/live/reader_bridge.h"
#include "src/live/reader_link.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/fakegame/fake_game.h"
#include "tests/fakegame/fights/battle_model.h"
#include "tests/support/bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;
using test::FightData;

// The tracker's link straight to one attached session.
class DirectLink final : public BattleLink {
 public:
  DirectLink(reader::ReaderSession& s, const reader::MemorySource& m) : session_(&s), memory_(&m) {}
  void with_game(const std::function<void(BattleGame*)>& fn) override {
    SessionBattleGame game(*session_, *memory_, [] { return std::string("gone"); });
    fn(&game);
  }

 private:
  reader::ReaderSession* session_;
  const reader::MemorySource* memory_;
};

// The fake game started on a fight scenario, a reader session attached to it
// and a tracker reading that session straight, on a clock the test moves.
struct TrackedGame {
  test::TempDir folder;  // declared first: it outlives the game started in it
  std::optional<test::FakeGame> game;
  std::optional<reader::GameProcess> process;
  std::optional<reader::ReaderSession> session;
  std::optional<DirectLink> link;
  test::FakeClock clock{1.7e9};
  std::optional<BattleTracker> tracker;

  // False after failing the test.
  bool start(const Json& scenario) {
    folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the battle tracker tests\n");
    auto started = test::FakeGame::start(folder.path(), scenario);
    if (!started) {
      ADD_FAILURE() << started.error();
      return false;
    }
    game.emplace(std::move(*started));
    auto opened = platform::system_processes().open_process(game->pid(), "Raid.exe");
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return false;
    }
    process.emplace(std::move(*opened));
    auto attached =
        reader::attach_session(*process, reader::load_layout_packs().front(), reader::load_layout_sections().front());
    if (!attached) {
      ADD_FAILURE() << reader::format_reader_error(attached.error());
      return false;
    }
    session.emplace(std::move(*attached));
    link.emplace(*session, *process);
    tracker.emplace(*link, no_fight_recorder(), no_reader_log(), clock);
    return true;
  }
};

TEST(BattleTrackerOnTheGame, AdoptsTheLiveFightAndFollowsItAsItGoesOn) {
  FightData live = test::generate_fight(4, 6, 3);
  FightData finished = test::generate_fight(4, 9, 5);
  finished.finished = true;
  test::FightGrowth growth;
  growth.fight = 1;
  growth.hero = 0;  // an ally
  growth.new_turn = test::StatTurn{live.stats[0].turns.back().round, 7, {test::TurnRecord{.dealt = 1000}}};
  growth.current_turn = 7;

  TrackedGame t;
  ASSERT_TRUE(t.start(test::fight_scenario({finished, live}, growth).scenario));
  auto& game = t.game;
  auto& session = t.session;
  auto& clock = t.clock;
  auto& tracker = *t.tracker;

  Json first = tracker.tick();
  ASSERT_TRUE(first.is_object()) << tracker.diag().battle_error.value_or("");
  EXPECT_EQ(session->battle.current_context, game->label(test::FightScenario::context_label(1)));
  EXPECT_EQ(first.at("turn"), 6);
  EXPECT_EQ(first.at("kind"), "clan_boss");
  EXPECT_EQ(first.at("layout_drift"), Json::array());
  const Json key = first.at("battle_key");

  ASSERT_TRUE(game->step());
  clock.advance(1500ms);
  Json second = tracker.tick();
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second.at("turn"), 7);
  EXPECT_EQ(second.at("battle_key"), key);
  EXPECT_EQ(second.at("elapsed_s"), 1.5);
  EXPECT_EQ(second.at("total_dealt").get<std::int64_t>(), first.at("total_dealt").get<std::int64_t>() + 1000);
  EXPECT_FALSE(second.contains("stale"));
}

// Lines of reader.log without their time stamps.
std::vector<std::string> log_lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::istringstream in(test::read_file(file));
  for (std::string line; std::getline(in, line);) out.push_back(line.substr(line.find(' ') + 1));
  return out;
}

TEST(BattleTrackerOnTheGame, GoesThroughTheReaderBridgeWithItsLogAndDiagnostics) {
  FightData live = test::generate_fight(4, 5, 4);
  test::TempDir folder;
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the battle tracker tests\n");
  auto game = test::FakeGame::start(folder.path(), test::fight_scenario({live}).scenario);
  ASSERT_TRUE(game) << game.error();
  test::PinnedProcesses processes(game->pid());
  test::TempDir logs;
  ReaderBridge::Deps deps;
  deps.opener = system_game_opener("a0a46287a6a8", &processes);
  deps.logs_dir = logs.path();
  ReaderBridge bridge(std::move(deps));
  BridgeLink link(bridge);
  test::FakeClock clock{1.7e9};
  BattleTracker tracker(link, no_fight_recorder(), no_reader_log(), clock);

  Json report = tracker.tick();
  ASSERT_TRUE(report.is_object()) << bridge.diag();
  EXPECT_EQ(report.at("turn"), 5);
  Json diag = bridge.diag();
  EXPECT_EQ(diag["battle_seen"], true);
  EXPECT_EQ(diag["battle_error"], nullptr);
  EXPECT_TRUE(diag["poll_ms"].is_number());
  auto lines = log_lines(logs.path() / "reader.log");
  // The fight's account is asked of the counters read, which this game (a
  // fight without an account) cannot answer.
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("session open: ")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("error: counters: ")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("battle seen: \"clan_boss\", 4 heroes, poll ")) << lines[2];

  // The game goes away: the bridge's session closes and the call shows nothing.
  game->stop();
  EXPECT_EQ(tracker.tick(), Json(nullptr));
  diag = bridge.diag();
  EXPECT_EQ(diag["session"], false);
  EXPECT_EQ(diag["battle_error"], "battle: game closed");
  lines = log_lines(logs.path() / "reader.log");
  ASSERT_EQ(lines.size(), 5u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[3], "error: battle: game closed");
  EXPECT_EQ(lines[4], "session closed: game closed");
}

// No reader session (the game is not running): nothing to show.
struct NoGame final : BattleLink {
  void with_game(const std::function<void(BattleGame*)>& fn) override { fn(nullptr); }
};

TEST(BattleStateCommand, AnswersTheTrackersReportThroughTheDispatcher) {
  FightData live = test::generate_fight(3, 4, 2);
  TrackedGame t;
  ASSERT_TRUE(t.start(test::fight_scenario({live}).scenario));
  auto& tracker = *t.tracker;

  qz::test::TableBridge bridge;
  register_live_commands(*bridge.table, {.battle_state = [&] { return tracker.reply(); }});
  bridge.open();
  auto reply = bridge.ask("battle_state");
  ASSERT_TRUE(reply) << reply.error();
  auto report = core::parse_json(*reply);
  ASSERT_TRUE(report) << *reply;
  ASSERT_TRUE(report->is_object()) << *reply;
  EXPECT_EQ(report->at("kind"), "clan_boss");
  EXPECT_EQ(report->at("turn"), 4);
  EXPECT_EQ(report->at("battle_key").get<std::string>().ends_with("-1"), true);
  // The appended keys close the report, in their order.
  std::vector<std::string> tail;
  for (auto it = report->begin(); it != report->end(); ++it) tail.push_back(it.key());
  ASSERT_GE(tail.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
            (std::vector<std::string>{"layout_drift", "elapsed_s", "battle_key"}));
}

TEST(BattleStateCommand, NullWithoutAGameOrAfterAFailedJob) {
  NoGame link;
  test::FakeClock clock{1.7e9};
  BattleTracker tracker(link, no_fight_recorder(), no_reader_log(), clock);
  qz::test::TableBridge bridge;
  register_live_commands(*bridge.table, {.battle_state = [&] { return tracker.reply(); }});
  bridge.open();
  EXPECT_EQ(bridge.ask("battle_state"), qz::test::ok("null"));

  qz::test::TableBridge failing;
  register_live_commands(*failing.table,
                         {.battle_state = []() -> shell::Reply { throw std::runtime_error("reader went away"); }});
  failing.open();
  EXPECT_EQ(failing.ask("battle_state"), qz::test::ok("null"));
}

}  // namespace
}  // namespace qz::app::live
