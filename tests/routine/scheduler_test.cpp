// The scheduler's time rules (schedule windows around the daily and the clan
// boss resets, the idle and resume triggers, the day's reset) as tables on
// fixed times, and its tick on a fake clock: the user idle or busy, the game
// absent or present, a run already going, the countdown cancelled by input.
#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/flags.h"
#include "platform/sim/desktop_sim.h"
#include "src/routine/day_ops.h"
#include "src/routine/folder.h"
#include "src/routine/scheduler.h"
#include "tests/routine/fake_env.h"
#include "tests/routine/test_times.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

using test_times::HOUR;
using test_times::MAY1;
using test_times::MIN;

Window window(const char* id, WindowAnchor anchor, std::int32_t offset, std::uint32_t span) {
  return Window{id, anchor, offset, span, true};
}

TEST(RoutineTimeRules, WindowOccurrencesAroundBothResets) {
  const Window before_reset = window("before-reset", WindowAnchor::Day, -90, 75);
  const Window after_reset = window("after-reset", WindowAnchor::Day, 30, 120);
  const Window after_cb = window("after-cb", WindowAnchor::ClanBoss, 15, 120);
  const Window before_cb = window("before-cb", WindowAnchor::ClanBoss, -90, 75);
  const Window far_cb = window("before-cb", WindowAnchor::ClanBoss, -720, 60);
  struct Case {
    const Window* w;
    std::uint64_t t;
    const char* key;  // "" for none
  };
  const std::vector<Case> cases = {
      // 22:30..23:45 of the day before belongs to the next day's reset.
      {&before_reset, MAY1 + 23 * HOUR, "before-reset@2024-05-02"},
      {&before_reset, MAY1 + 22 * HOUR + 29 * MIN, ""},
      {&before_reset, MAY1 + 22 * HOUR + 30 * MIN, "before-reset@2024-05-02"},
      {&before_reset, MAY1 + 22 * HOUR + 31 * MIN, "before-reset@2024-05-02"},
      {&before_reset, MAY1 + 23 * HOUR + 44 * MIN, "before-reset@2024-05-02"},
      {&before_reset, MAY1 + 23 * HOUR + 45 * MIN, ""},
      {&before_reset, MAY1 + 23 * HOUR + 46 * MIN, ""},
      // 00:30..02:30 after the daily reset.
      {&after_reset, MAY1 + 29 * MIN, ""},
      {&after_reset, MAY1 + 30 * MIN, "after-reset@2024-05-01"},
      {&after_reset, MAY1 + 2 * HOUR + 29 * MIN, "after-reset@2024-05-01"},
      {&after_reset, MAY1 + 2 * HOUR + 30 * MIN, ""},
      // 10:15..12:15 after the clan boss reset; at 12:15 exactly it is closed.
      {&after_cb, MAY1 + 10 * HOUR + 14 * MIN, ""},
      {&after_cb, MAY1 + 10 * HOUR + 15 * MIN, "after-cb@2024-05-01"},
      {&after_cb, MAY1 + 12 * HOUR + 14 * MIN, "after-cb@2024-05-01"},
      {&after_cb, MAY1 + 12 * HOUR + 15 * MIN, ""},
      {&after_cb, MAY1 + 12 * HOUR + 16 * MIN, ""},
      // 08:30..09:45 before it.
      {&before_cb, MAY1 + 8 * HOUR + 29 * MIN, ""},
      {&before_cb, MAY1 + 8 * HOUR + 30 * MIN, "before-cb@2024-05-01"},
      {&before_cb, MAY1 + 9 * HOUR + 44 * MIN, "before-cb@2024-05-01"},
      {&before_cb, MAY1 + 9 * HOUR + 45 * MIN, ""},
      // Twelve hours before the clan boss reset: 22:00 of the day before.
      {&far_cb, MAY1 + 21 * HOUR + 59 * MIN, ""},
      {&far_cb, MAY1 + 22 * HOUR, "before-cb@2024-05-02"},
      {&far_cb, MAY1 + 22 * HOUR + 59 * MIN, "before-cb@2024-05-02"},
      {&far_cb, MAY1 + 23 * HOUR, ""},
      // Before 1970 nothing overflows.
      {&before_reset, 0, ""},
  };
  for (const auto& c : cases) {
    const auto key = window_bounds(*c.w, c.t);
    EXPECT_EQ(key.value_or(""), c.key) << c.w->id << " at " << c.t;
  }
}

TEST(RoutineTimeRules, TheDayTurnsAtMidnightUtc) {
  for (const auto& [t, today] :
       std::vector<std::pair<std::uint64_t, std::string>>{{MAY1 - 1, "2024-04-30"},
                                                          {MAY1, "2024-05-01"},
                                                          {MAY1 + 24 * HOUR - MIN, "2024-05-01"},
                                                          {MAY1 + 24 * HOUR, "2024-05-02"}}) {
    DayState day;
    day.key = "2024-05-01";
    day.runs = 3;
    reset_day_if_new(day, core::format_day(t));
    EXPECT_EQ(day.key, today);
    EXPECT_EQ(day.runs, today == "2024-05-01" ? 3u : 0u) << t;
  }
}

struct TriggerCase {
  const char* name;
  std::uint64_t now;
  std::uint64_t idle_min_ago;  // the user's idle time in minutes
  bool work;
  std::function<void(Schedule&, AccountCfg&)> arrange;
  const char* trigger;  // "" for none
  const char* done_without_work = "";
};

TEST(RoutineTimeRules, TheTriggerDueNow) {
  const std::uint64_t at_23 = MAY1 + 23 * HOUR;
  const std::uint64_t noon = MAY1 + 12 * HOUR + 30 * MIN;  // no default window open
  auto idle_any = [](Schedule& s, AccountCfg&) { s.idle_any = true; };
  const std::vector<TriggerCase> cases = {
      {"open window", at_23, 10, true, {}, "window:before-reset@2024-05-02"},
      {"user busy", at_23, 9, true, {}, ""},
      {"window done, next one open", at_23, 10, true,
       [](Schedule& s, AccountCfg& a) {
         a.windows_done["before-reset@2024-05-02"] = 1;
         s.windows.push_back(window("late", WindowAnchor::Day, -60, 60));
       },
       "window:late@2024-05-02"},
      {"window done, nothing else", at_23, 10, true,
       [](Schedule&, AccountCfg& a) { a.windows_done["before-reset@2024-05-02"] = 1; }, ""},
      {"window switched off", at_23, 10, true, [](Schedule& s, AccountCfg&) { s.windows[0].on = false; }, ""},
      {"open window without work", at_23, 10, false, {}, "", "before-reset@2024-05-02"},
      {"idle start, never before", noon, 10, true, idle_any, "idle"},
      {"idle start without work", noon, 10, false, idle_any, ""},
      {"idle start too soon", noon, 10, true,
       [](Schedule& s, AccountCfg& a) {
         s.idle_any = true;
         a.last_idle_run = MAY1 + 9 * HOUR + 31 * MIN;  // 179 minutes before
       },
       ""},
      {"idle start after the gap", noon, 10, true,
       [](Schedule& s, AccountCfg& a) {
         s.idle_any = true;
         a.last_idle_run = MAY1 + 9 * HOUR + 30 * MIN;
       },
       "idle"},
      {"resume", noon, 10, true, [](Schedule&, AccountCfg& a) { a.interrupted = noon - 180'000; }, "resume"},
      {"resume too soon", noon, 10, true, [](Schedule&, AccountCfg& a) { a.interrupted = noon - 179'999; }, ""},
      {"resume of yesterday", MAY1 + 10 * MIN, 10, true,
       [](Schedule&, AccountCfg& a) { a.interrupted = MAY1 - 10 * MIN; }, ""},
      {"resume while busy", noon, 9, true, [](Schedule&, AccountCfg& a) { a.interrupted = noon - HOUR; }, ""},
      {"resume switched off", noon, 10, true,
       [](Schedule& s, AccountCfg& a) {
         s.resume = false;
         a.interrupted = noon - HOUR;
       },
       ""},
      {"resume after a window found no work", at_23, 10, false,
       [](Schedule&, AccountCfg& a) { a.interrupted = at_23 - HOUR; }, "", "before-reset@2024-05-02"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule schedule;
    AccountCfg account;
    if (c.arrange) c.arrange(schedule, account);
    const TriggerChoice choice = choose_trigger(schedule, account, c.work, c.idle_min_ago * MIN, c.now);
    EXPECT_EQ(choice.trigger.value_or(""), c.trigger);
    EXPECT_EQ(choice.done_without_work.value_or(""), c.done_without_work);
  }
}

TEST(RoutineTimeRules, AStartIsRecordedAndOldOccurrencesLeave) {
  const std::uint64_t now = MAY1 + 23 * HOUR;
  AccountCfg a;
  a.windows_done["old@2024-04-28"] = now - 72 * HOUR;
  a.windows_done["young@2024-04-28"] = now - 72 * HOUR + 1;
  a.windows_done["future@2024-05-09"] = now + HOUR;
  a.interrupted = 5;
  record_start(a, "window:before-reset@2024-05-02", now);
  EXPECT_EQ(a.windows_done, (std::map<std::string, std::uint64_t>{{"before-reset@2024-05-02", now},
                                                                  {"future@2024-05-09", now + HOUR},
                                                                  {"young@2024-04-28", now - 72 * HOUR + 1}}));
  record_start(a, "resume", now);
  EXPECT_EQ(a.interrupted, 0u);
  EXPECT_EQ(a.last_idle_run, 0u);
  record_start(a, "idle", now);
  EXPECT_EQ(a.last_idle_run, now);
}

// The scheduler's tick over a temporary routine folder, a scripted desktop and a fake clock.
class RoutineSchedulerTick : public ::testing::Test {
 protected:
  static constexpr platform::WindowHandle GAME = 0x500;
  static constexpr platform::WindowHandle OTHER = 0x700;

  void SetUp() override {
    auto loaded = load_routine_catalog();
    ASSERT_TRUE(loaded) << loaded.error();
    catalog = std::move(*loaded);
    core::ROUTINE_RUNNING = false;
    core::ROUTINE_CANCEL = false;
    core::ROUTINE_CONFIRMED = true;
    clock.set_wall(static_cast<double>(MAY1 + 23 * HOUR) / 1000.0);  // before-reset is open
    RoutineSettings settings;
    settings.schedule.enabled = true;
    ASSERT_TRUE(save_routine_settings(dir.path(), settings));
    game(true);
    counters = Json{{"account", {{"id_hash", test::id_hash_for(AK)}}}, {"mail", {{"with_prize", 3}}}};
    ports.clock = &clock;
    ports.idle_ms = [this] { return idle(); };
    ports.windows = desktop;
    ports.dir = [this] { return std::optional(dir.path()); };
    ports.catalog = [this] { return catalog; };
    ports.counters = [this] { return counters; };
    ports.run = [this](const RunRequest& r) {
      EXPECT_TRUE(core::ROUTINE_RUNNING.load());
      runs.push_back(r.trigger);
    };
    ports.events = &events;
  }
  void TearDown() override {
    core::ROUTINE_CONFIRMED = false;
    core::ROUTINE_RUNNING = false;
    core::ROUTINE_CANCEL = false;
  }

  void game(bool running, bool minimized = false, bool front = true) {
    desktop->set_processes(running ? std::vector<platform::ProcessEntry>{{100, {"Raid.exe"}}, {200, {"other"}}}
                                   : std::vector<platform::ProcessEntry>{{200, {"other"}}});
    platform::sim::SimWindow g;
    g.top = {GAME, 100, true, "UnityWndClass"};
    g.client = {0, 0, 1280, 800};
    g.minimized = minimized;
    platform::sim::SimWindow o;
    o.top = {OTHER, 200, true, "Other"};
    desktop->set_windows(running ? std::vector<platform::sim::SimWindow>{g, o}
                                 : std::vector<platform::sim::SimWindow>{o});
    desktop->set_foreground(front && running ? GAME : OTHER);
  }

  // The user's idle time: `idle_for` at the tick, then growing with the clock
  // unless `hand_at` (fake ms since the tick began) has come.
  std::uint64_t idle() {
    const std::uint64_t now = clock.wall_ms();
    if (!tick_start) tick_start = now;
    if (hand_at && now - *tick_start >= *hand_at) return 100;
    return idle_for + (now - *tick_start);
  }

  std::chrono::milliseconds tick() {
    tick_start.reset();
    RoutineScheduler scheduler(ports);
    return scheduler.tick();
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> out;
    for (const auto& e : events.snapshot()) out.push_back(e.event);
    return out;
  }

  AccountCfg account() { return read_account_cfg(dir.path(), AK); }

  static constexpr const char* AK = "0123456789abcdef";
  test::TempDir dir;
  test::FakeClock clock;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  RoutineCatalog catalog;
  std::optional<Json> counters;
  std::uint64_t idle_for = 30 * MIN;
  std::optional<std::uint64_t> tick_start;
  std::optional<std::uint64_t> hand_at;
  SchedulerPorts ports;
  shell::RecordedEvents events;
  std::vector<std::string> runs;
};

TEST_F(RoutineSchedulerTick, AnIdleUserWithTheGameInFrontGetsACountdownThenTheRun) {
  EXPECT_EQ(tick(), SCHEDULER_PERIOD);
  EXPECT_EQ(runs, (std::vector<std::string>{"window:before-reset@2024-05-02"}));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"routine-countdown"}));
  EXPECT_EQ(core::write_compact(events.snapshot()[0].payload),
            R"({"in_s":10,"trigger":"window:before-reset@2024-05-02"})");
  EXPECT_EQ(clock.sleeps, std::vector<std::chrono::milliseconds>(20, COUNTDOWN_STEP));
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
  // The occurrence is stored with the tick's time, so it never starts again.
  EXPECT_EQ(account().windows_done.at("before-reset@2024-05-02"), MAY1 + 23 * HOUR);
  tick();
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RoutineSchedulerTick, NothingStartsUnlessEverythingAllows) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"user busy", [&] { idle_for = 9 * MIN; }},
      {"no consent", [] { core::ROUTINE_CONFIRMED = false; }},
      {"a run already going", [] { core::ROUTINE_RUNNING = true; }},
      {"schedule off",
       [&] {
         RoutineSettings s;
         ASSERT_TRUE(save_routine_settings(dir.path(), s));
       }},
      {"game absent", [&] { game(false); }},
      {"game minimised", [&] { game(true, true); }},
      {"game behind another window", [&] { game(true, false, false); }},
      {"memory unreadable", [&] { counters.reset(); }},
      {"no account in memory",
       [&] {
         counters = Json{{"mail", {{"with_prize", 3}}}};
       }},
      {"account paused",
       [&] {
         AccountCfg a;
         a.paused = true;
         ASSERT_TRUE(save_account_cfg(dir.path(), AK, a));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    runs.clear();
    events.take();
    clock.sleeps.clear();
    c.arrange();
    const bool was_running = core::ROUTINE_RUNNING.load();
    tick();
    EXPECT_TRUE(runs.empty());
    EXPECT_TRUE(event_names().empty());
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(core::ROUTINE_RUNNING.load(), was_running);  // a run going keeps its flag
    EXPECT_FALSE(account().windows_done.contains("before-reset@2024-05-02"));
    std::filesystem::remove(dir.path() / "acc-0123456789abcdef.json");
    TearDown();
  }
}

TEST_F(RoutineSchedulerTick, InputDuringTheCountdownCancelsItAndStoresNothing) {
  hand_at = 3'200;  // the mouse moves 3.2 s into the countdown
  tick();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(event_names(), (std::vector<std::string>{"routine-countdown", "routine-cancelled"}));
  EXPECT_EQ(core::write_compact(events.snapshot()[1].payload), R"({"trigger":"window:before-reset@2024-05-02"})");
  EXPECT_EQ(clock.sleeps.size(), 7u);
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
  EXPECT_TRUE(account().windows_done.empty());
  // The same occurrence can start at a later tick.
  hand_at.reset();
  tick();
  EXPECT_EQ(runs.size(), 1u);
}

TEST_F(RoutineSchedulerTick, AStopFromThePageCancelsTheCountdown) {
  ports.idle_ms = [this] {
    if (clock.sleeps.size() == 2) core::ROUTINE_CANCEL = true;
    return idle();
  };
  tick();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(event_names().back(), "routine-cancelled");
}

TEST_F(RoutineSchedulerTick, AnOpenWindowWithoutWorkIsUsedUpWithoutARun) {
  counters = Json{{"account", {{"id_hash", test::id_hash_for(AK)}}}, {"mail", {{"with_prize", 0}}}};
  AccountCfg a;
  a.lines = std::vector<LineCfg>{};
  a.windows_done["ancient@2024-04-01"] = 1;
  ASSERT_TRUE(save_account_cfg(dir.path(), AK, a));
  tick();
  EXPECT_TRUE(runs.empty());
  EXPECT_TRUE(event_names().empty());
  EXPECT_EQ(account().windows_done,
            (std::map<std::string, std::uint64_t>{{"before-reset@2024-05-02", MAY1 + 23 * HOUR}}));
  // Work turning up later that day does not bring the occurrence back.
  counters = Json{{"account", {{"id_hash", test::id_hash_for(AK)}}}, {"mail", {{"with_prize", 3}}}};
  tick();
  EXPECT_TRUE(runs.empty());
}

TEST_F(RoutineSchedulerTick, WorkIsACollectTaskWithSomethingToTakeOrAReadyLine) {
  const std::uint64_t now = MAY1 + 23 * HOUR;
  AccountCfg a;
  a.lines = std::vector<LineCfg>{};
  Json doc = Json{{"mail", {{"with_prize", 3}}}};
  EXPECT_TRUE(has_work(catalog.catalog, a, doc, now));
  a.day.tasks["mail"].off = true;  // off for today
  EXPECT_FALSE(has_work(catalog.catalog, a, doc, now));
  doc = Json{{"playtime", {{"ready", 2}}}};  // a companion is never work of its own
  EXPECT_FALSE(has_work(catalog.catalog, a, doc, now));
  LineCfg line;
  line.id = "dungeon-dragon";
  line.kind = "dungeon";
  line.target = "dragon";
  line.on = true;
  line.reserve = 10;
  a.lines = std::vector<LineCfg>{line};
  doc = Json{{"resources", {{"energy", 10}}}};
  EXPECT_FALSE(has_work(catalog.catalog, a, doc, now));
  doc = Json{{"resources", {{"energy", 11}}}};
  EXPECT_TRUE(has_work(catalog.catalog, a, doc, now));
  a.day.tasks["dungeon-dragon"].off = true;
  EXPECT_FALSE(has_work(catalog.catalog, a, doc, now));
}

TEST(RoutineIdleTime, CountsFromTheFirstLookAndFromThePlayersLastStop) {
  test::FakeClock clock;
  std::optional<std::uint64_t> system = 3'600'000;
  IdleTracker tracker([&] { return system; }, clock);
  EXPECT_EQ(tracker.user_idle_ms(), 0u);  // right after start-up
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(tracker.user_idle_ms(), 5 * MIN);
  system = 1'000;  // the user touched the mouse a second ago
  EXPECT_EQ(tracker.user_idle_ms(), 1'000u);
  system = 3'600'000;
  tracker.note_user_action();  // a stop from the page
  clock.advance(std::chrono::seconds(15));
  EXPECT_EQ(tracker.user_idle_ms(), 15'000u);
  system.reset();  // unknown: nothing counts as idle
  EXPECT_EQ(tracker.user_idle_ms(), 0u);
}

}  // namespace
}  // namespace qz::app::routine
