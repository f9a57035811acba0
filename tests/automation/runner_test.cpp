// The interpreter and the runner on the simulated desktop: virtual time,
// scripted screens, the user's hand played by timers.
#include <gtest/gtest.h>

#include <thread>

#include "core/flags.h"
#include "src/automation/builtin_programs.h"
#include "src/automation/commands.h"
#include "src/automation/interpreter.h"
#include "src/automation/runner.h"
#include "tests/automation/sim_game.h"
#include "tests/support/bridge.h"

namespace qz::app::automation {
namespace {

using test::SimGame;
using test::words_at;
using Kind = platform::sim::InputAction::Kind;

struct Report {
  std::uint64_t step;
  std::string kind;
  std::string text;
  bool operator==(const Report&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Report& r) { return os << r.step << " " << r.kind << " " << r.text; }

Program named_program(const std::string& id) {
  for (auto& p : builtin_programs())
    if (p.id == id) return p;
  throw std::runtime_error("no program " + id);
}

Program steps_program(const std::string& steps) {
  auto p = parse_program(R"({"id":"t","title":"T","title_en":"T","about":"A","steps":)" + steps + "}");
  if (!p) throw std::runtime_error(p.error());
  return *p;
}

class Runner : public ::testing::Test {
 protected:
  void SetUp() override {
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
    core::PROGRAM_RUNNING = false;
    core::OVERLAY_TAP = false;
    // The city, the mail with something to claim, the rewards window, the empty mail.
    auto city = words_at("Задания", 200, 660);
    for (auto& w : words_at("Магазин Герои Клан", 500, 660)) city.push_back(w);
    g.screen->screens["city"] = city;
    auto mail = words_at("Почта", 560, 80);
    for (auto& w : words_at("Забрать все", 900, 640)) mail.push_back(w);
    g.screen->screens["mail"] = mail;
    g.screen->screens["rewards"] = words_at("Ок", 620, 500);
    g.screen->screens["mail_empty"] = words_at("Почта Входящие", 560, 80);
    g.on_tap[{"city", "*"}] = "mail";
    g.on_tap[{"mail", "Забрать"}] = "rewards";
    g.on_tap[{"rewards", "Ок"}] = "mail_empty";
    g.on_esc["mail_empty"] = "city";
    g.show("city");
  }
  void TearDown() override {
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
  }

  ProgramResult run(const Program& p, Json options = Json::object(), OverlayPort overlay = {}) {
    reports.clear();
    ProgressCallback cb = [this](const ProgramProgress& pp) {
      reports.push_back({pp.step, pp.kind, pp.text});
      payloads.push_back(progress_json(pp));
    };
    return execute_program(p, options, cb, g.ports(std::move(overlay)));
  }

  std::size_t count(Kind kind) {
    std::size_t n = 0;
    for (const auto& a : g.input->actions()) n += a.kind == kind;
    return n;
  }

  SimGame g;
  std::vector<Report> reports;
  std::vector<Json> payloads;
};

TEST_F(Runner, MailProgramEndToEnd) {
  auto result = run(named_program("mail"));
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(result.taps, 3u);
  EXPECT_FALSE(result.dry_run);
  EXPECT_FALSE(result.statistics);
  EXPECT_EQ(reports, (std::vector<Report>{{1, "tap", "нажимаю почта"},
                                          {3, "tap", "нажимаю «Забрать все»"},
                                          {4, "tap", "нажимаю «Ок»"},
                                          {4, "info", "нажато: 1"},
                                          {5, "key", "Esc"}}));
  EXPECT_EQ(g.showing(), "city");
  // Taps inside the jitter bounds: the mail icon's square and the captions' boxes.
  ASSERT_EQ(g.taps.size(), 3u);
  const double d = 0.035 * 720;
  EXPECT_LE(std::abs(g.taps[0].second.x - 0.898 * 1280), 0.28 * 2 * d + 1);
  EXPECT_LE(std::abs(g.taps[0].second.y - 0.044 * 720), 0.28 * 2 * d + 1);
  const auto box = find_label(g.screen->screens["mail"], std::vector<std::string>{"Забрать все"}, {}).at(0);
  EXPECT_LE(std::abs(g.taps[1].second.x - (box.x + box.w / 2)), 0.28 * box.w + 0.5);
  EXPECT_LE(std::abs(g.taps[1].second.y - (box.y + box.h / 2)), 0.28 * box.h + 0.5);
  // No counters in the payloads; a pause after every step.
  for (const auto& p : payloads) EXPECT_FALSE(p.contains("battles"));
  EXPECT_EQ(core::write_compact(payloads[0]), R"({"program":"mail","step":1,"kind":"tap","text":"нажимаю почта"})");
  EXPECT_EQ(core::write_compact(result_json("mail", result)),
            R"({"program":"mail","ok":true,"taps":3,"dry_run":false})");
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
  EXPECT_FALSE(core::OVERLAY_TAP.load());
}

TEST_F(Runner, DryRunOnlyReportsAndSendsNothing) {
  const auto t0 = g.now_ms();
  auto result = run(named_program("mail"), Json{{"dry_run", true}});
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_TRUE(result.dry_run);
  EXPECT_EQ(result.taps, 0u);
  EXPECT_TRUE(g.input->actions().empty());
  EXPECT_EQ(reports, (std::vector<Report>{
                         {0, "dry", "[проверка] на экране есть «Задания»"},
                         {1, "dry", "[проверка] нажал бы почта (0.898, 0.044)"},
                         {2, "dry", "[проверка] нет «Почта» (необязательно)"},
                         {3, "dry", "[проверка] нет «Забрать все» — пропустил бы"},
                         {4, "dry", "[проверка] нет «Ок»"},
                         {5, "dry", "[проверка] нажал бы Esc"},
                     }));
  // No pauses on a dry run.
  EXPECT_EQ(g.now_ms(), t0);
  EXPECT_EQ(core::write_compact(result_json("mail", result)),
            R"({"program":"mail","ok":true,"taps":0,"dry_run":true})");

  // On the mail screen: what it would tap, with the match's pixels; a blocked caption is named as such.
  g.show("mail");
  g.screen->screens["mail"] = words_at("Почта", 560, 80);
  for (auto& w : words_at("Забрать все Купить", 900, 640)) g.screen->screens["mail"].push_back(w);
  auto p = steps_program(R"([{"do":"tap_text","any":["Почта"]},{"do":"tap_text","any":["Забрать все"]},
                          {"do":"tap_all","any":["Почта","Забрать"],"max":1},{"do":"sleep","ms":60000},
                          {"do":"seek","any":["Почта"]},{"do":"tap_at","x":0.5,"y":0.25},{"do":"wait_text","any":["Нет"]}])");
  result = run(p, Json{{"dry_run", true}});
  EXPECT_EQ(result.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<Report>{
                         {0, "dry", "[проверка] нажал бы «Почта» (560, 80)"},
                         {1, "dry", "[проверка] «Забрать все» есть, но нажимать нельзя (запрещённое слово или цена)"},
                         {2, "dry", "[проверка] нажал бы: «Почта»"},
                         {4, "dry", "[проверка] нажал бы «Почта» (560, 80)"},
                         {5, "dry", "[проверка] нажал бы значок (0.500, 0.250)"},
                         {6, "dry", "[проверка] нет «Нет» — остановился бы здесь"},
                     }));
  EXPECT_EQ(g.now_ms(), t0);
}

TEST_F(Runner, RefusalsBeforeTheFirstStepSendNoProgress) {
  const auto mail = named_program("mail");
  core::PROGRAM_RUNNING = true;
  EXPECT_EQ(run(mail).error, "уже выполняется другая программа");
  EXPECT_TRUE(core::PROGRAM_RUNNING.load());  // the running one keeps its flag
  core::PROGRAM_RUNNING = false;

  g.set_windows(true);
  EXPECT_EQ(run(mail).error, "окно игры свёрнуто");
  g.set_windows(false);

  g.desktop->set_foreground(SimGame::OTHER);
  g.activation_works = false;
  auto r = run(mail);
  EXPECT_EQ(r.error, "не удалось вывести окно игры на передний план — нажмите на игру и запустите снова");
  EXPECT_EQ(r.taps, 0u);
  EXPECT_FALSE(r.dry_run);
  // The same window is fine for a dry run.
  EXPECT_EQ(run(mail, Json{{"dry_run", true}}).error, std::nullopt);
  // A window that comes forward when asked.
  g.activation_works = true;
  EXPECT_EQ(run(mail).error, std::nullopt);

  g.desktop->set_processes({});
  EXPECT_EQ(run(mail).error, "игра не запущена");
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
}

// A program's start clears a pause left from an earlier run, but inside a
// routine the pause is the routine's: one pressed as the next program starts
// holds that program too.
TEST_F(Runner, AStartClearsAStalePauseButNotTheRoutines) {
  const auto mail = named_program("mail");
  g.desktop->set_processes({});
  core::CLICKER_PAUSED = true;
  EXPECT_EQ(run(mail).error, "игра не запущена");
  EXPECT_FALSE(core::CLICKER_PAUSED.load());

  core::ROUTINE_RUNNING = true;
  core::CLICKER_PAUSED = true;
  EXPECT_EQ(run(mail).error, "игра не запущена");
  EXPECT_TRUE(core::CLICKER_PAUSED.load());
  core::ROUTINE_RUNNING = false;
  core::CLICKER_PAUSED = false;
}

TEST_F(Runner, GuardStopsWithTheirTexts) {
  const auto mail = named_program("mail");
  struct Case {
    const char* name;
    std::function<void()> at_2s;
    std::optional<std::string> error;
  };
  const Case cases[] = {
      {"stop request", [] { core::CLICKER_STOP = true; }, "остановлено"},
      {"Esc held", [this] { g.input->set_escape_down(true); }, "остановлено"},
      {"pointer moved 30 px",
       [this] {
         auto p = *g.input->pointer();
         g.input->user_moves_pointer({p.x + 30, p.y});
       },
       "остановлено: мышь сдвинута"},
      {"pointer moved 24 px",
       [this] {
         auto p = *g.input->pointer();
         g.input->user_moves_pointer({p.x + 24, p.y - 24});
       },
       std::nullopt},
      {"another program in front", [this] { g.desktop->set_foreground(SimGame::OTHER); },
       "остановлено: игра не на переднем плане"},
      {"own window in front", [this] { g.desktop->set_foreground(SimGame::OWN); }, std::nullopt},
      {"window moved",
       [this] {
         g.client.x += 10;
         g.set_windows();
       },
       "остановлено: окно игры сдвинули или изменили размер (другая программа управляет игрой?)"},
  };
  for (const auto& c : cases) {
    SetUp();
    g.client = {100, 50, 1280, 720};
    g.set_windows();
    g.desktop->set_foreground(SimGame::GAME);
    g.input->set_escape_down(false);
    g.input->at(g.input->now_us() + 2'000'000, c.at_2s);
    auto r = run(mail);
    EXPECT_EQ(r.error, c.error) << c.name;
    if (c.error) {
      ASSERT_FALSE(reports.empty()) << c.name;
      EXPECT_EQ(reports.back().kind, "stop") << c.name;
      EXPECT_EQ(reports.back().text, *c.error) << c.name;
      EXPECT_LT(r.taps, 3u) << c.name;
    } else {
      EXPECT_EQ(r.taps, 3u) << c.name;
    }
    EXPECT_FALSE(core::PROGRAM_RUNNING.load()) << c.name;
  }
}

TEST_F(Runner, PauseHoldsTheRunUntilItIsLifted) {
  std::uint64_t paused_at = 0, resumed_at = 0;
  g.input->at(g.input->now_us() + 2'000'000, [&] {
    core::CLICKER_PAUSED = true;
    paused_at = g.now_ms();
  });
  g.input->at(g.input->now_us() + 30'000'000, [&] {
    core::CLICKER_PAUSED = false;
    resumed_at = g.now_ms();
  });
  // While paused, nothing is sent.
  std::uint64_t sent_while_paused = 0;
  g.input->on_action([&](const platform::sim::InputAction& a) {
    if (core::CLICKER_PAUSED.load()) ++sent_while_paused;
    g.react(a);
  });
  auto r = run(named_program("mail"));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.taps, 3u);
  EXPECT_GT(resumed_at, paused_at);
  EXPECT_EQ(sent_while_paused, 0u);
  EXPECT_GT(g.now_ms(), resumed_at);

  // The user's hand on an overlay widget holds the run too; off it again, the run goes on without a stop.
  SetUp();
  bool over_widget = false;
  OverlayPort overlay{
      .hit_test = [&](std::int32_t x, std::int32_t) { return over_widget && x < 50; }, .begin_tap = {}, .end_tap = {}};
  g.input->at(g.input->now_us() + 2'000'000, [&] {
    over_widget = true;
    g.input->user_moves_pointer({10, 10});
  });
  g.input->at(g.input->now_us() + 20'000'000, [&] {
    over_widget = false;
    g.input->user_moves_pointer({400, 400});
  });
  r = run(named_program("mail"), Json::object(), overlay);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.taps, 3u);

  // A stop while paused ends the run.
  SetUp();
  g.input->at(g.input->now_us() + 2'000'000, [] { core::CLICKER_PAUSED = true; });
  g.input->at(g.input->now_us() + 9'000'000, [] { core::CLICKER_STOP = true; });
  EXPECT_EQ(run(named_program("mail")).error, "остановлено");
}

TEST_F(Runner, StopRequestsBeforeAndDuringTheStart) {
  // A stop request while no program runs is forgotten at the next start.
  request_stop();
  EXPECT_EQ(run(named_program("mail")).error, std::nullopt);
  // A stop asked for after the run was asked for survives the start's clearing.
  const auto asked = stop_requests();
  request_stop();
  ProgressCallback none = [](const ProgramProgress&) {};
  auto r = execute_program(named_program("mail"), Json::object(), none, g.ports(), asked);
  EXPECT_EQ(r.error, "остановлено");
}

TEST_F(Runner, TimeoutsAndTheAreaSearch) {
  // wait_text: looks every 350 ms until the deadline, then ends the run.
  g.show("rewards");
  auto wait = steps_program(R"([{"do":"wait_text","any":["Задания"],"timeout":1000}])");
  auto before = g.screen->full_reads;
  auto r = run(wait);
  EXPECT_EQ(r.error, "не дождался «Задания»");
  EXPECT_EQ(g.screen->full_reads - before, 4);  // at 0, 350, 700 and 1050 ms
  EXPECT_EQ(reports, (std::vector<Report>{{0, "stop", "не дождался «Задания»"}}));
  // With timeout 0 the screen is still read once.
  before = g.screen->full_reads;
  EXPECT_EQ(run(steps_program(R"([{"do":"wait_text","any":["Задания"],"timeout":0,"optional":true}])")).error,
            std::nullopt);
  EXPECT_EQ(g.screen->full_reads - before, 1);

  // tap_text with an area: at most 2500 ms on the whole screen, then the area once.
  g.screen->regions["rewards"] = {OcrWord{"Задания", "Задания", 300, 650, 98, 24}};
  auto area = steps_program(R"([{"do":"tap_text","any":["Задания"],"area":[0.1,0.8,0.9,1.0],"timeout":5000}])");
  const auto t0 = g.now_ms();
  before = g.screen->full_reads;
  const auto regions_before = g.screen->region_reads;
  r = run(area);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.taps, 1u);
  EXPECT_EQ(g.screen->region_reads - regions_before, 1);
  EXPECT_LE(g.screen->full_reads - before, 9);       // at 0, 350 ... 2800 ms
  EXPECT_LT(g.now_ms() - t0, 2500u + 350u + 2000u);  // the wait, the tap and its pause
  // Not found anywhere: the step's own text, or a skip when optional.
  g.screen->regions["rewards"].clear();
  EXPECT_EQ(run(area).error, "не нашёл на экране «Задания»");
  EXPECT_EQ(run(steps_program(R"([{"do":"tap_text","any":["Задания"],"timeout":0,"optional":true}])")).error,
            std::nullopt);
  EXPECT_EQ(reports, (std::vector<Report>{{0, "skip", "нет «Задания» — пропускаю"}}));
}

TEST_F(Runner, TapAllSkipsAButtonThatDoesNotReact) {
  // «Забрать» stays where it is with the same row after a tap: reported once, never tapped again.
  auto row = words_at("Награда дня", 100, 300);
  for (auto& w : words_at("Забрать", 600, 300)) row.push_back(w);
  g.screen->screens["stuck"] = row;
  g.show("stuck");
  auto r = run(steps_program(R"([{"do":"tap_all","any":["Забрать"],"max":5}])"));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.taps, 1u);
  EXPECT_EQ(reports, (std::vector<Report>{{0, "tap", "нажимаю «Забрать»"},
                                          {0, "info", "«Забрать» не нажимается — пропускаю"},
                                          {0, "info", "нажато: 1"}}));
  EXPECT_EQ(run(steps_program(R"([{"do":"tap_all","any":["Забрать"],"max":0}])")).taps, 0u);
  EXPECT_EQ(reports, (std::vector<Report>{{0, "info", "нажато: 0"}}));
}

TEST_F(Runner, HomeStep) {
  auto home = steps_program(R"([{"do":"home"}])");
  EXPECT_EQ(run(home).error, std::nullopt);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(count(Kind::EscDown), 0u);

  // Esc until the main screen shows; then "главный экран".
  g.on_esc["rewards"] = "city";
  g.show("rewards");
  EXPECT_EQ(run(home).error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<Report>{{0, "key", "Esc — к главному экрану"}, {0, "info", "главный экран"}}));

  // The exit window: its cancel button is tapped.
  g.screen->screens["exit"] = words_at("Выйти из игры?", 400, 300);
  for (auto& w : words_at("Отмена", 420, 400)) g.screen->screens["exit"].push_back(w);
  g.on_tap[{"exit", "Отмена"}] = "city";
  g.show("exit");
  EXPECT_EQ(run(home).error, std::nullopt);
  EXPECT_EQ(reports.front(), (Report{0, "tap", "окно выхода из игры — нажимаю «Отмена»"}));

  // A screen Esc does not leave.
  g.screen->screens["stuck"] = words_at("Что-то", 400, 300);
  g.show("stuck");
  EXPECT_EQ(run(home).error, "не удалось вернуться на главный экран — остановлено");
  EXPECT_EQ(count(Kind::EscDown), 4u + 1u);
}

TEST_F(Runner, AFailureAtTheTopBecomesAnErrorAndAStopReport) {
  g.screen->fail = true;
  auto r = run(named_program("mail"));
  EXPECT_EQ(r.error, "внутренняя ошибка: boom");
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].kind, "stop");
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
  EXPECT_FALSE(core::OVERLAY_TAP.load());
}

TEST_F(Runner, OverlayClickThroughOnlyForTheTap) {
  std::vector<std::string> log;
  OverlayPort overlay{.hit_test = [&](std::int32_t, std::int32_t) { return !core::OVERLAY_TAP.load(); },
                      .begin_tap =
                          [&] {
                            log.push_back("begin");
                            return true;
                          },
                      .end_tap = [&] { log.push_back("end"); }};
  g.input->on_action([&](const platform::sim::InputAction& a) {
    if (a.kind == Kind::Down) log.push_back(core::OVERLAY_TAP.load() ? "down(through)" : "down");
    if (a.kind == Kind::Up) log.push_back(core::OVERLAY_TAP.load() ? "up(through)" : "up");
    g.react(a);
  });
  auto r = run(steps_program(R"([{"do":"tap_at","x":0.5,"y":0.5}])"), Json::object(), overlay);
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(log, (std::vector<std::string>{"begin", "down(through)", "up(through)", "end"}));
  EXPECT_FALSE(core::OVERLAY_TAP.load());
}

TEST(RunProgramCommand, StartsARunAndReportsThroughEvents) {
  core::PROGRAM_RUNNING = false;
  core::CLICKER_STOP = false;
  SimGame g;
  g.screen->screens["city"] = words_at("Задания", 200, 660);
  g.show("city");
  shell::RecordedEvents events;
  test::TableBridge b;
  register_automation_commands(*b.table, {.programs = {}, .ports = [&] { return g.ports(); }, .events = &events});
  b.open();
  EXPECT_EQ(b.ask("run_program", test::args_of(R"({"id":"nope"})")), test::err("нет такой программы"));
  EXPECT_EQ(b.ask("run_program", test::args_of(R"({"id":"mail","options":{"zz":1}})")),
            test::err("неизвестный параметр «zz»"));
  // A yes/no option takes booleans, the integers 0 and 1 and their texts; never a float.
  for (const char* dry_run : {R"("maybe")", "1.0", "0.0", "2"}) {
    SCOPED_TRACE(dry_run);
    EXPECT_EQ(b.ask("run_program",
                    test::args_of((std::string(R"({"id":"mail","options":{"dry_run":)") + dry_run + "}}").c_str())),
              test::err("«Проверка без нажатий»: нужно да/нет"));
  }
  core::PROGRAM_RUNNING = true;
  EXPECT_EQ(b.ask("run_program", test::args_of(R"({"id":"mail"})")), test::err("уже выполняется другая программа"));
  core::PROGRAM_RUNNING = false;

  EXPECT_EQ(b.ask("run_program", test::args_of(R"({"id":"mail","options":{"dry_run":true}})")), test::ok("null"));
  std::vector<shell::RecordedEvents::Record> seen;
  // At least a minute, for a busy machine.
  for (int i = 0; i < 6000; ++i) {
    seen = events.snapshot();
    if (!seen.empty() && seen.back().event == "clicker-done") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen.front().event, "clicker");
  EXPECT_EQ(core::write_compact(seen.front().payload),
            R"({"program":"mail","step":0,"kind":"dry","text":"[проверка] на экране есть «Задания»"})");
  EXPECT_EQ(core::write_compact(seen.back().payload), R"({"program":"mail","ok":true,"taps":0,"dry_run":true})");
  for (int i = 0; i < 6000 && core::PROGRAM_RUNNING.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
}

}  // namespace
}  // namespace qz::app::automation
