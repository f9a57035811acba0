// The run's records and their JSON forms, the minute budgets, the flag-bound
// environment (waits stretched by a pause and cut by a stop, programs that
// never start after a stop) and the claim of ROUTINE_RUNNING.
#include <gtest/gtest.h>

#include "core/flags.h"
#include "src/automation/builtin_programs.h"
#include "src/automation/runner.h"
#include "src/routine/env.h"
#include "src/routine/records.h"
#include "src/routine/run_state.h"
#include "tests/automation/sim_game.h"
#include "tests/support/fake_clock.h"

namespace qz::app::routine {
namespace {

class RoutineFlags : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    core::ROUTINE_CANCEL = false;
    core::ROUTINE_RUNNING = false;
    core::CLICKER_PAUSED = false;
    core::CLICKER_STOP = false;
    core::PROGRAM_RUNNING = false;
  }
};

TEST(RoutineRecords, NotesFoldTheirBracketedPassages) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a (b (c) d) «e» f", "a (…) «…» f"},
      {"нет «Авто» (экран)", "нет «…» (…)"},
      {"ошибка (без конца", "ошибка (…"},
      {"вложено «a (b» c) d» e", "вложено «…» e"},
      {"закрыто) и » вне", "закрыто) и » вне"},
      {"без скобок", "без скобок"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(shorten_note(in), out) << in;
}

TEST(RoutineRecords, ThePagesAndTheDayLogGetTheirMembersInOrder) {
  TaskResult r = fresh_result("dungeon-dragon", "боёв 2 (этап 10)");
  r.kind = "dungeon";
  r.state = TaskState::Unverified;
  r.before = 100;
  r.after = 84;
  r.count = 2;
  r.taps = 7;
  r.battles = 2;
  r.wins = 1;
  r.losses = 1;
  r.stage = 10;
  r.ms = 61000;
  EXPECT_EQ(core::write_compact(task_result_json(r)),
            R"j({"id":"dungeon-dragon","kind":"dungeon","state":"unverified","before":100,"after":84,"count":2,)j"
            R"j("taps":7,"battles":2,"wins":1,"losses":1,"gems":0,"stage":10,"note":"боёв 2 (этап 10)","ms":61000})j");
  EXPECT_EQ(core::write_compact(task_log_record(5, "0123456789abcdef", r, false)),
            R"j({"t":5,"ak":"0123456789abcdef","kind":"task","id":"dungeon-dragon","line":"dungeon",)j"
            R"j("state":"unverified","before":100,"after":84,"count":2,"taps":7,"battles":2,"wins":1,"losses":1,)j"
            R"j("gems":0,"stage":10,"ms":61000,"dry":false,"note":"боёв 2 (…)"})j");

  RunSummary s;
  s.trigger = "window:before-reset@2024-05-02";
  s.error = "остановлено (кнопкой)";
  s.tasks.push_back(fresh_result("mail"));
  s.taps = 9;
  s.ms = 1234;
  s.res_before = Json{{"energy", 5}};
  EXPECT_EQ(core::write_compact(run_summary_json(s)),
            R"j({"ok":false,"dry":false,"trigger":"window:before-reset@2024-05-02","error":"остановлено (кнопкой)",)j"
            R"j("tasks":[{"id":"mail","kind":null,"state":"failed","before":null,"after":null,"count":0,"taps":0,)j"
            R"j("battles":0,"wins":0,"losses":0,"gems":0,"stage":null,"note":"","ms":0}],"taps":9,"ms":1234,)j"
            R"j("memory":false,"res_before":{"energy":5},"res_after":null})j");
  EXPECT_EQ(core::write_compact(run_log_record(5, "nomem", s)),
            R"j({"t":5,"ak":"nomem","kind":"run","ok":false,"dry":false,"trigger":"window:before-reset@2024-05-02",)j"
            R"j("taps":9,"ms":1234,"memory":false,"error":"остановлено (…)"})j");

  RoutineProgress p;
  p.task = "arena-classic";
  p.kind = "battle";
  p.text = "победа";
  p.battles = 3;
  p.wins = 2;
  p.losses = 1;
  EXPECT_EQ(
      core::write_compact(progress_json(p)),
      R"j({"task":"arena-classic","kind":"battle","text":"победа","state":null,"battles":3,"wins":2,"losses":1})j");
  RoutineProgress plain;
  plain.kind = "paused";
  plain.text = "пауза — нажатий нет";
  EXPECT_EQ(
      core::write_compact(progress_json(plain)),
      R"j({"task":null,"kind":"paused","text":"пауза — нажатий нет","state":null,"battles":null,"wins":null,"losses":null})j");
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(task_state_name(static_cast<TaskState>(i)).empty());
  EXPECT_EQ(task_state_name(TaskState::Locked), "locked");
}

TEST(RoutineRecords, MinuteBudgetsAreClamped) {
  struct Case {
    std::uint32_t run_min, day_min, run_cap, day_cap;
  };
  for (const Case& c : {Case{0, 0, 5, 10}, Case{20, 90, 20, 90}, Case{500, 1000, 120, 600}, Case{5, 10, 5, 10}}) {
    RoutineSettings s;
    s.run_max_min = c.run_min;
    s.day_max_min = c.day_min;
    const MinuteCaps caps = minute_caps(s);
    EXPECT_EQ(caps.run_ms, c.run_cap * 60'000ull);
    EXPECT_EQ(caps.day_ms, c.day_cap * 60'000ull);
  }
}

TEST(RoutineRecords, OnlyAnUnfinishedFightIsABattleInProgress) {
  EXPECT_TRUE(battle_running(Json{{"finished", false}}));
  for (const Json& j : {Json(nullptr), Json::array(), Json::object(), Json{{"finished", true}}, Json{{"finished", 0}},
                        Json{{"finished", "false"}}})
    EXPECT_FALSE(battle_running(j)) << j.dump();
}

// A clock whose waits run a hook (the user's hand on the pause and stop buttons).
class HookedClock final : public core::Clock {
 public:
  test::FakeClock inner;
  std::function<void(int)> on_sleep;
  int sleeps = 0;
  core::MonoTime mono() override { return inner.mono(); }
  double wall_seconds() override { return inner.wall_seconds(); }
  void sleep(std::chrono::milliseconds period) override {
    inner.advance(period);
    if (on_sleep) on_sleep(++sleeps);
  }
};

TEST_F(RoutineFlags, AWaitStretchesWhilePausedAndEndsAtAStop) {
  HookedClock clock;
  EnvPorts ports;
  ports.clock = &clock;
  FlagRoutineEnv env(ports);

  const auto waited = [&](std::uint64_t ms) {
    const auto t0 = clock.mono();
    env.sleep(ms);
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.mono() - t0).count();
  };
  EXPECT_EQ(waited(900), 900);
  EXPECT_EQ(waited(0), 0);

  // Paused from the start, lifted after a minute: the wait ends with the pause.
  core::CLICKER_PAUSED = true;
  clock.on_sleep = [&](int n) {
    if (n == 600) core::CLICKER_PAUSED = false;
  };
  EXPECT_EQ(waited(900), 60'000);

  // A stop cuts the wait short, paused or not.
  clock.sleeps = 0;
  core::CLICKER_PAUSED = true;
  clock.on_sleep = [&](int n) {
    if (n == 3) core::ROUTINE_CANCEL = true;
  };
  EXPECT_EQ(waited(900), 300);
  EXPECT_TRUE(env.stop_requested());
}

TEST_F(RoutineFlags, NoProgramStartsAfterAStopEvenOneThatLandsAtTheStart) {
  HookedClock clock;
  test::SimGame game;
  int started = 0;
  EnvPorts ports;
  ports.clock = &clock;
  ports.execute = [&](const Program& p, const Json& o, const ProgressCallback& cb, std::uint64_t asked) {
    ++started;
    // The stop lands after the environment's check, before the program claims its run.
    request_routine_stop();
    return automation::execute_program(p, o, cb, game.ports(), asked);
  };
  FlagRoutineEnv env(ports);
  Program mail;
  for (auto& p : automation::builtin_programs())
    if (p.id == "mail") mail = p;

  ProgramResult r = env.run_program(mail, Json{{"dry_run", false}}, {});
  EXPECT_EQ(started, 1);
  EXPECT_EQ(r.error, "остановлено");
  EXPECT_EQ(r.taps, 0u);
  EXPECT_TRUE(game.taps.empty());

  // Once cancelled, nothing starts at all.
  r = env.run_program(mail, Json::object(), {});
  EXPECT_EQ(started, 1);
  EXPECT_EQ(r.error, "остановлено");
  EXPECT_FALSE(r.statistics);

  // While paused, a program waits for the resume before it starts.
  core::ROUTINE_CANCEL = false;
  core::CLICKER_PAUSED = true;
  clock.sleeps = 0;
  clock.on_sleep = [&](int n) {
    if (n == 10) core::CLICKER_PAUSED = false;
  };
  ports.execute = [&](const Program&, const Json&, const ProgressCallback&, std::uint64_t) {
    ++started;
    EXPECT_FALSE(core::CLICKER_PAUSED.load());
    return ProgramResult{};
  };
  FlagRoutineEnv paused_env(ports);
  EXPECT_EQ(paused_env.run_program(mail, Json::object(), {}).error, std::nullopt);
  EXPECT_EQ(clock.sleeps, 10);
  EXPECT_EQ(started, 2);
}

TEST_F(RoutineFlags, TheShuffleIsAPermutationDrawnFromTheSource) {
  double u = 0.0;
  EnvPorts ports;
  ports.uniform = [&] { return u; };
  FlagRoutineEnv env(ports);
  std::vector<std::size_t> v{0, 1, 2, 3};
  env.shuffle(v);  // always the first: each position swaps with 0
  EXPECT_EQ(v, (std::vector<std::size_t>{1, 2, 3, 0}));
  u = 0.999999;  // always the last: nothing moves
  env.shuffle(v);
  EXPECT_EQ(v, (std::vector<std::size_t>{1, 2, 3, 0}));
  std::vector<std::size_t> none;
  env.shuffle(none);
  EXPECT_TRUE(none.empty());
}

TEST_F(RoutineFlags, TheRunningFlagIsHeldByOneClaimAndAlwaysGivenBack) {
  {
    RunningClaim first;
    EXPECT_TRUE(first.claimed());
    RunningClaim second;
    EXPECT_FALSE(second.claimed());
    RunningClaim moved = std::move(first);
    EXPECT_TRUE(moved.claimed());
    EXPECT_TRUE(core::ROUTINE_RUNNING.load());
    // The claim that failed leaves the flag alone when it ends.
  }
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
  try {
    RunningClaim claim;
    throw std::runtime_error("a run that throws");
  } catch (const std::exception&) {
  }
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
}

}  // namespace
}  // namespace qz::app::routine
