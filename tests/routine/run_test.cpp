// A whole routine run on the simulated desktop: the automation engine plays
// the catalog's programs against scripted game screens on a virtual clock,
// the counters follow what was tapped, and the run keeps its books (the
// account's file, the day log, the statistics) and tells the pages. Also the
// run's admission and the bookkeeping rules on their own.
#include <gtest/gtest.h>

#include <fstream>

#include "core/calendar.h"
#include "core/flags.h"
#include "src/automation/runner.h"
#include "src/routine/day_log.h"
#include "src/routine/run.h"
#include "tests/automation/sim_game.h"
#include "tests/routine/fake_env.h"
#include "tests/routine/test_times.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

using test::SimGame;
using test::words_at;
using test_times::AK;

constexpr std::uint64_t MAY1_2359 = 1'714'607'970'000;  // 2024-05-01 23:59:30 UTC

// The wall and monotonic clock of the simulated desktop's virtual time.
class SimClock final : public core::Clock {
 public:
  SimClock(std::shared_ptr<platform::sim::SimInput> input, std::uint64_t base_ms)
      : input_(std::move(input)), base_ms_(base_ms) {}
  core::MonoTime mono() override { return core::MonoTime(std::chrono::microseconds(input_->now_us())); }
  double wall_seconds() override { return static_cast<double>(wall_ms()) / 1000.0; }
  std::uint64_t wall_ms() override { return base_ms_ + input_->now_us() / 1000; }
  void sleep(std::chrono::milliseconds period) override {
    input_->sleep_us(static_cast<std::uint64_t>(period.count()) * 1000);
  }

 private:
  std::shared_ptr<platform::sim::SimInput> input_;
  std::uint64_t base_ms_;
};

class RoutineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_flags();
    clock = std::make_unique<SimClock>(g->input, MAY1_2359);
    if (!own_client) {  // a 16:10 client unless a test chose another
      g->client = {100, 50, 1280, 800};
      g->set_windows();
    }
    core::ROUTINE_CONFIRMED = true;
    // The city, the mail with something to claim and its rewards, the quests with a reward.
    // The quests button: its caption and the icon above it, where a tap lands.
    auto city = words_at("Задания", 200, 660);
    city.push_back(platform::OcrWord{"значок", "значок", 190, 590, 130, 70});
    for (auto& w : words_at("Магазин Герои Клан", 500, 660)) city.push_back(w);
    g->screen->screens["city"] = city;
    auto mail = words_at("Почта", 560, 80);
    for (auto& w : words_at("Забрать все", 900, 640)) mail.push_back(w);
    g->screen->screens["mail"] = mail;
    g->screen->screens["rewards"] = words_at("Ок", 620, 500);
    g->screen->screens["mail_empty"] = words_at("Почта Входящие", 560, 80);
    auto quests = words_at("День", 300, 100);
    for (auto& w : words_at("Забрать", 900, 300)) quests.push_back(w);
    g->screen->screens["quests"] = quests;
    g->screen->screens["quests_done"] = words_at("День", 300, 100);
    g->on_tap[{"city", "Задания"}] = "quests";
    g->on_tap[{"city", "значок"}] = "quests";
    g->on_tap[{"city", "*"}] = "mail";
    g->on_tap[{"mail", "Забрать"}] = "rewards";
    g->on_tap[{"rewards", "Ок"}] = "mail_empty";
    g->on_tap[{"quests", "Забрать"}] = "quests_done";
    g->on_esc["mail_empty"] = "city";
    g->on_esc["quests_done"] = "city";
    g->show("city");

    EnvPorts env_ports;
    env_ports.counters = [this] { return counters(); };
    env_ports.battle = [] { return Json(nullptr); };
    env_ports.execute = [this](const Program& p, const Json& o, const ProgressCallback& cb, std::uint64_t asked) {
      return automation::execute_program(p, o, cb, g->ports(), asked);
    };
    env_ports.clock = clock.get();
    env_ports.uniform = [] { return 0.999; };  // the catalog's order
    env = std::make_unique<FlagRoutineEnv>(env_ports);
    ports.env = env.get();
    ports.windows = g->desktop;
    ports.bring_to_front = [this](platform::WindowHandle h) { return automation::bring_game_to_front(g->ports(), h); };
    ports.dir = [this] { return std::optional(dir.path()); };
    ports.catalog = [] { return load_routine_catalog(); };
    ports.events = &events;
  }
  void TearDown() override { clear_flags(); }
  static void clear_flags() {
    for (auto* f : {&core::ROUTINE_CANCEL, &core::ROUTINE_RUNNING, &core::ROUTINE_CONFIRMED, &core::CLICKER_PAUSED,
                    &core::CLICKER_STOP, &core::PROGRAM_RUNNING})
      f->store(false);
  }

  bool tapped_on(const std::string& screen) {
    return std::ranges::any_of(g->taps, [&](const auto& t) { return t.first == screen; });
  }

  // What memory shows: the rewards are gone once their screen was tapped.
  std::optional<Json> counters() {
    if (!memory) return std::nullopt;
    return Json{{"account", {{"id_hash", test::id_hash_for(AK)}}},
                {"mail", {{"with_prize", tapped_on("mail") ? 0 : 3}}},
                {"quests", {{"periodic", {{"daily", {{"claimable", tapped_on("quests") ? 0 : 5}}}}}}},
                {"playtime", {{"ready", 0}}},
                {"resources", {{"energy", 50}, {"gems", tapped_on("quests") ? 130 : 100}}}};
  }

  std::vector<shell::RecordedEvents::Record> named(const std::string& name) {
    std::vector<shell::RecordedEvents::Record> out;
    for (auto& e : events.snapshot())
      if (e.event == name) out.push_back(e);
    return out;
  }

  std::vector<Json> log_lines(const std::string& day) {
    std::vector<Json> out;
    std::ifstream in(routine_logs_dir(dir.path()) / ("routine-" + day + ".jsonl"));
    for (std::string line; std::getline(in, line);) out.push_back(*core::parse_json(line));
    return out;
  }

  // The day log of the day the run ended on.
  std::vector<Json> last_log() { return log_lines(core::format_day(clock->wall_ms())); }

  RunRequest button(bool dry = false) {
    RunRequest r;
    r.trigger = "button";
    r.dry = dry;
    return r;
  }

  test::TempDir data;
  struct Dir {
    std::filesystem::path p;
    const std::filesystem::path& path() const { return p; }
  } dir{data.path() / "routine"};
  std::unique_ptr<SimGame> g = std::make_unique<SimGame>();
  std::unique_ptr<SimClock> clock;
  bool memory = true;
  bool own_client = false;
  std::unique_ptr<FlagRoutineEnv> env;
  RunPorts ports;
  shell::RecordedEvents events;
};

TEST_F(RoutineRun, AWholeRunPlaysItsTasksAndKeepsItsBooks) {
  AccountCfg stored;
  stored.lines = std::vector<LineCfg>{};
  stored.skip_list = {"kept"};
  ASSERT_TRUE(save_account_cfg(dir.path(), AK, stored));

  run_routine(ports, button());

  // The pages saw the run as it went, then its summary.
  std::vector<std::string> kinds;
  for (const auto& e : named("routine")) kinds.push_back(e.payload.at("kind"));
  EXPECT_EQ(kinds.front(), "info");
  EXPECT_EQ(kinds.back(), "done");
  EXPECT_EQ(named("routine").front().payload.at("text"), "рутина: задач 3, боёв 0");
  EXPECT_EQ(named("routine").back().payload.at("text"), "готово: mail 3 · quests 5");
  ASSERT_EQ(named("routine-done").size(), 1u);
  const Json done = named("routine-done")[0].payload;
  EXPECT_EQ(done.at("ok"), true);
  EXPECT_EQ(done.at("trigger"), "button");
  ASSERT_EQ(done.at("tasks").size(), 3u);
  EXPECT_EQ(done.at("tasks")[0].at("id"), "mail");
  EXPECT_EQ(done.at("tasks")[0].at("state"), "done");
  EXPECT_EQ(done.at("tasks")[1].at("id"), "quests");
  EXPECT_EQ(done.at("tasks")[1].at("state"), "done");
  EXPECT_EQ(done.at("tasks")[2].at("note"), "нечего забирать");
  EXPECT_EQ(done.at("memory"), true);
  EXPECT_GT(done.at("ms").get<std::uint64_t>(), 30'000u) << "the run should end after midnight";
  EXPECT_EQ(events.snapshot().back().event, "routine-done");
  EXPECT_EQ(g->showing(), "city");

  // The run ended after midnight UTC: the new date's log and statistics day.
  const std::vector<Json> log = log_lines("2024-05-02");
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].at("id"), "mail");
  EXPECT_EQ(log[0].at("ak"), AK);
  EXPECT_EQ(log[3].at("kind"), "run");
  EXPECT_EQ(log[3].at("ok"), true);
  const Stats stats = read_stats_file(dir.path(), AK);
  ASSERT_TRUE(stats.days.contains("2024-05-02"));
  const StatDay& day = stats.days.at("2024-05-02");
  EXPECT_EQ(day.runs, 1u);
  EXPECT_EQ(day.tasks.at("mail").count, 3);
  EXPECT_EQ(day.tasks.at("mail").verified, 1u);
  EXPECT_EQ(day.tasks.at("quests").count, 5);
  EXPECT_FALSE(day.tasks.contains("playtime"));  // skipped: no trace
  EXPECT_EQ(day.res.at("gems"), (std::array<std::int64_t, 2>{0, 30}));
  EXPECT_FALSE(day.res.contains("energy"));
  EXPECT_EQ(day.taps, done.at("taps"));

  // The account's file: the day the run began on, and the page's own members kept.
  const AccountCfg after = read_account_cfg(dir.path(), AK);
  EXPECT_EQ(after.day.key, "2024-05-01");
  EXPECT_EQ(after.day.runs, 1u);
  EXPECT_EQ(after.day.ms, done.at("ms"));
  EXPECT_EQ(after.day.tasks.at("mail").verified, 1u);
  EXPECT_EQ(after.skip_list, std::vector<std::string>{"kept"});
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
}

TEST_F(RoutineRun, AStopMidRunEndsItAndTheBooksAreStillKept) {
  // The player stops while the quests are open.
  g->input->on_action([this](const platform::sim::InputAction& a) {
    g->react(a);
    if (g->showing() == "quests") request_routine_stop();
  });
  run_routine(ports, button());
  const Json done = named("routine-done").at(0).payload;
  EXPECT_EQ(done.at("ok"), false);
  EXPECT_EQ(done.at("error"), "остановлено");
  EXPECT_EQ(named("routine").back().payload.at("kind"), "stop");
  EXPECT_EQ(done.at("tasks").back().at("id"), "quests");
  EXPECT_EQ(done.at("tasks").back().at("state"), "failed");
  EXPECT_EQ(g->showing(), "quests");  // no way home after a stop
  EXPECT_EQ(last_log().back().at("error"), "остановлено");
  EXPECT_EQ(read_account_cfg(dir.path(), AK).day.runs, 1u);
  EXPECT_EQ(read_account_cfg(dir.path(), AK).interrupted, 0u);
}

TEST_F(RoutineRun, APauseHoldsEveryTapUntilTheResume) {
  const std::uint64_t pause_at = g->input->now_us() + 2'000'000;
  const std::uint64_t resume_at = pause_at + 90'000'000;
  g->input->at(pause_at, [] { core::CLICKER_PAUSED = true; });
  g->input->at(resume_at, [] { core::CLICKER_PAUSED = false; });
  run_routine(ports, button());
  EXPECT_EQ(named("routine-done").at(0).payload.at("ok"), true);
  for (const auto& a : g->input->actions()) {
    if (a.kind == platform::sim::InputAction::Kind::Down) {
      EXPECT_FALSE(a.t_us > pause_at && a.t_us < resume_at) << a.t_us;
    }
  }
  EXPECT_GE(named("routine-done").at(0).payload.at("ms").get<std::uint64_t>(), 90'000u);
  EXPECT_TRUE(tapped_on("rewards"));
}

TEST_F(RoutineRun, AdmissionRefusesWithItsTextAndBooksNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* error;
    bool dry = false;
  };
  const std::vector<Case> cases = {
      {"another program", [] { core::PROGRAM_RUNNING = true; }, "уже выполняется программа помощника"},
      {"no game",
       [this] {
         g->desktop->set_processes({{777, {"quorvane"}}});
       },
       "игра не запущена"},
      {"minimised", [this] { g->set_windows(true); }, "окно игры свёрнуто"},
      {"another bot",
       [this] {
         g->desktop->set_processes({{100, {"Raid.exe"}}, {300, {"rslbot.exe"}}});
       },
       "запущен rslbot.exe: два бота в одной игре мешают друг другу — закройте его"},
      {"no consent", [] { core::ROUTINE_CONFIRMED = false; },
       "подтвердите автоматизацию на странице «Рутина» (один раз за запуск помощника)"},
      {"game cannot come to the front",
       [this] {
         g->activation_works = false;
         g->desktop->set_foreground(SimGame::OTHER);
       },
       "не удалось вывести окно игры на передний план — нажмите на игру и запустите снова"},
      {"no data folder", [this] { ports.dir = [] { return std::optional<std::filesystem::path>(); }; },
       "нет папки данных помощника"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    events.take();
    g = std::make_unique<SimGame>();
    SetUp();
    c.arrange();
    run_routine(ports, button());
    ASSERT_EQ(events.snapshot().size(), 2u);
    EXPECT_EQ(core::write_compact(events.snapshot()[0].payload),
              R"j({"task":null,"kind":"stop","text":")j" + std::string(c.error) +
                  R"j(","state":null,"battles":null,"wins":null,"losses":null})j");
    EXPECT_EQ(core::write_compact(events.snapshot()[1].payload),
              R"j({"ok":false,"dry":false,"trigger":"button","error":")j" + std::string(c.error) +
                  R"j(","tasks":[],"taps":0,"ms":0,"memory":false,"res_before":null,"res_after":null})j");
    EXPECT_FALSE(std::filesystem::exists(routine_logs_dir(dir.path())));
    EXPECT_TRUE(g->taps.empty());
  }
}

TEST_F(RoutineRun, ACheckRunNeedsNoConsentNorTheFrontAndSavesNothing) {
  core::ROUTINE_CONFIRMED = false;
  g->activation_works = false;
  g->desktop->set_foreground(SimGame::OTHER);
  run_routine(ports, button(true));
  const Json done = named("routine-done").at(0).payload;
  EXPECT_EQ(done.at("ok"), true);
  EXPECT_EQ(done.at("dry"), true);
  EXPECT_EQ(done.at("tasks")[0].at("state"), "dry");
  EXPECT_TRUE(g->taps.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "acc-0123456789abcdef.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "stats-0123456789abcdef.json"));
  const auto log = last_log();
  ASSERT_FALSE(log.empty());
  for (const auto& record : log) EXPECT_EQ(record.at("dry"), true);
}

TEST_F(RoutineRun, WithoutMemoryTheRunGoesOnUnderNomemAndCountsNoStatistics) {
  memory = false;
  run_routine(ports, button());
  const Json done = named("routine-done").at(0).payload;
  EXPECT_EQ(done.at("memory"), false);
  EXPECT_EQ(done.at("tasks")[0].at("state"), "unchecked");  // mail ran, no counter to check it by
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "acc-nomem.json"));
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "stats-nomem.json"));
  EXPECT_EQ(last_log().back().at("ak"), "nomem");
}

TEST_F(RoutineRun, TheClientAreaMustBeSixteenByTenForCoordinateTaps) {
  for (const auto& [w, h, ok] : std::vector<std::tuple<int, int, bool>>{{1296, 800, true}, {1280, 720, false}}) {
    SCOPED_TRACE(w);
    TearDown();
    events.take();
    g = std::make_unique<SimGame>();
    g->client = {100, 50, w, h};
    g->set_windows();
    own_client = true;
    SetUp();
    run_routine(ports, button(true));
    const Json mail = named("routine-done").at(0).payload.at("tasks")[0];
    EXPECT_EQ(mail.at("state"), ok ? "dry" : "off");
  }
}

TEST(RoutineRunBooks, StatisticsCountWhatRanAndTheResourcesThatMoved) {
  RunSummary s;
  s.ms = 1000;
  s.taps = 12;
  TaskResult line = fresh_result("dungeon-dragon");
  line.kind = "dungeon";
  line.state = TaskState::Unverified;
  line.before = 100;
  line.after = 120;  // went up: nothing spent
  line.battles = 2;
  line.ms = 400;
  TaskResult failed = fresh_result("mail");
  TaskResult skipped = fresh_result("quests");
  skipped.state = TaskState::Skipped;
  TaskResult off = fresh_result("arena-tag");
  off.kind = "arena-tag";
  off.state = TaskState::Off;
  s.tasks = {line, failed, skipped, off};
  s.res_before = Json{{"energy", 120}, {"gems", 40}, {"silver", 7}, {"odd", 1.5}, {"gone", 3}};
  s.res_after = Json{{"energy", 40}, {"gems", 120}, {"silver", 7}, {"odd", 1}};
  Stats stats;
  add_run_to_stats(stats, s, test::T0);
  add_run_to_stats(stats, s, test::T0);
  const StatDay& day = stats.days.at("2024-05-01");
  EXPECT_EQ(day.runs, 2u);
  EXPECT_EQ(day.ms, 2000u);
  EXPECT_EQ(day.taps, 24u);
  EXPECT_EQ(day.lines.at("dungeon-dragon"), (StatLine{2, 4, 0, 0, 800, 0, 0}));
  EXPECT_EQ(day.tasks.at("mail"), (StatTask{2, 0, 0}));
  EXPECT_FALSE(day.tasks.contains("quests"));
  EXPECT_FALSE(day.lines.contains("arena-tag"));
  EXPECT_EQ(day.res, (std::map<std::string, std::array<std::int64_t, 2>>{{"energy", {160, 0}}, {"gems", {0, 160}}}));
}

TEST(RoutineRunBooks, TheRunsSaveKeepsWhatThePageChangedMeanwhile) {
  AccountCfg start;
  start.day.key = "2024-05-01";
  start.day.runs = 1;
  start.day.tasks["mail"].runs = 1;
  start.day.tasks["quests"].runs = 4;
  AccountCfg end = start;
  end.day.runs = 2;
  end.day.ms = 5000;
  end.day.tasks["mail"].runs = 2;
  end.day.lines["dungeon-dragon"].battles = 3;
  end.paused = true;
  end.interrupted = 9;
  // Meanwhile the page switched a task, stored lines and cleared today's quests record.
  AccountCfg fresh = start;
  fresh.tasks["missions"].on = true;
  fresh.lines = std::vector<LineCfg>{};
  fresh.day.tasks["quests"] = TaskDay{};
  merge_run_into(fresh, start.day, end);
  EXPECT_EQ(fresh.day.runs, 2u);
  EXPECT_EQ(fresh.day.ms, 5000u);
  EXPECT_EQ(fresh.day.tasks["mail"].runs, 2u);
  EXPECT_EQ(fresh.day.tasks["quests"].runs, 0u);  // the page's change stays
  EXPECT_EQ(fresh.day.lines["dungeon-dragon"].battles, 3u);
  EXPECT_TRUE(fresh.tasks["missions"].on.value_or(false));
  EXPECT_TRUE(fresh.lines.has_value());
  EXPECT_TRUE(fresh.paused);
  EXPECT_EQ(fresh.interrupted, 9u);
}

}  // namespace
}  // namespace qz::app::routine
