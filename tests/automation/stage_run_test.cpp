// Stage runs and the stage list: the outcome and screen rules, the pve step
// on the simulated game with a scrolling list of stages and scripted battles
// in virtual time, each stop rule and each unexpected turn, and the dry run.
#include <gtest/gtest.h>

#include <deque>

#include "src/automation/stage_list.h"
#include "src/automation/stage_run.h"
#include "src/automation/window_input.h"
#include "tests/automation/flow_run.h"

namespace qz::app::automation {
namespace {

using platform::OcrWord;
using PveKind = PveScreen::Kind;

constexpr std::uint64_t STAGE = 4010305;  // region 401, difficulty 0, stage 305

// The step of the tests; `extra` adds members (a "floor" of its own replaces 305).
std::string pve_json(const std::string& extra = "") {
  const std::string floor = extra.find("\"floor\"") == std::string::npos ? R"(,"floor":305)" : "";
  return R"({"do":"pve","list":["Этапы"],"list_strong":["Выбор этапа"],"tab":["Сложно"],
    "tabs_all":["Обычно","Сложно","Безумие"],"pick":["Этап 12"],"fight":["Бой"],"start":["Начать"],
    "battle":["Пауза"],"auto":["Авто"],"win":["Победа"],"loss":["Поражение"],"replay":["Повтор"],
    "done":["В город"],"no_resource":["Недостаточно энергии"],"resource":"energy","regions":[401],"code":0)" +
         floor + extra + "}";
}

PveStep step_of(const std::string& extra = "") {
  return std::get<PveStep>(program_of("[" + pve_json(extra) + "]").steps[0]);
}

TEST(StageRunRules, OutcomeFromMemory) {
  struct Case {
    Json memory;
    Outcome outcome;
  };
  const Case cases[] = {
      {nullptr, Outcome::Undecided},
      {Json{{"result", "win"}}, Outcome::Win},
      {Json{{"result", "loss"}, {"finish_cause", "victory"}}, Outcome::Loss},
      {Json{{"result", "Win"}}, Outcome::Undecided},  // not the word: falls to the cause, none here
      {Json{{"result", "Win"}, {"finish_cause", "enemy_team_defeated"}}, Outcome::Loss},
      {Json{{"finish_cause", "TEAM_DEFEATED"}}, Outcome::Undecided},
      {Json{{"finish_cause", "Victory"}}, Outcome::Win},
      {Json{{"finish_cause", "player_lose"}}, Outcome::Loss},
      {Json{{"finish_cause", 3}}, Outcome::Undecided},
      {Json{{"finish_cause", "timeout"}}, Outcome::Undecided},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(core::write_compact(c.memory));
    EXPECT_EQ(battle_outcome(c.memory), c.outcome);
  }
}

TEST(StageRunRules, ScreensInTheirOrder) {
  const auto step = step_of();
  const Json unfinished{{"finished", false}};
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    Json memory;
    PveKind kind;
    Outcome outcome = Outcome::Undecided;
  };
  const Case cases[] = {
      {"money over a result", screen_of({{"Победа", 560, 150}, {"Повтор", 700, 600}, {"Энергия 99 руб.", 300, 400}}),
       nullptr, PveKind::Money},
      {"no energy", screen_of({{"Недостаточно энергии", 480, 300}, {"Повтор", 700, 600}}), nullptr,
       PveKind::NoResource},
      {"a win", screen_of({{"Победа", 560, 150}, {"Повтор", 700, 600}}), nullptr, PveKind::Result, Outcome::Win},
      {"both verdicts", screen_of({{"Победа Поражение", 560, 150}, {"Повтор", 700, 600}}), nullptr, PveKind::Result},
      {"a done button", screen_of({{"В город", 300, 600}, {"Повтор", 700, 600}}), nullptr, PveKind::Result},
      {"replay with a finished memory", screen_of({{"Повтор", 700, 600}}), Json{{"finished", true}}, PveKind::Result},
      {"replay alone is nothing yet", screen_of({{"Повтор", 700, 600}}), nullptr, PveKind::Unrecognised},
      {"strong list before the start button", screen_of({{"Выбор этапа", 500, 40}, {"Начать", 1000, 640}}), nullptr,
       PveKind::StageList},
      {"start before the list", screen_of({{"Этапы", 500, 40}, {"Начать", 1000, 640}}), nullptr, PveKind::Prep},
      {"the list", screen_of({{"Этапы", 500, 40}}), unfinished, PveKind::StageList},
      {"memory alone", screen_of({{"Загрузка", 500, 300}}), unfinished, PveKind::InBattle},
      {"a battle caption", screen_of({{"Пауза", 20, 20}}), nullptr, PveKind::InBattle},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = classify_pve_screen(c.words, c.memory, step);
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.outcome, c.outcome);
  }
}

TEST(StageList, TheButtonNearestTheStageLabel) {
  const auto step = step_of();
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    std::optional<std::pair<float, float>> button;  // none: no row
  };
  const Case cases[] = {
      {"not on screen", screen_of({{"Этап 11", 200, 200}, {"Бой", 1000, 200}}), std::nullopt},
      {"the button on its row, not the row above",
       screen_of({{"Этап 11", 200, 80}, {"Бой", 1000, 80}, {"Этап 12", 200, 200}, {"Бой", 1000, 200}}),
       std::pair{1000.0f, 200.0f}},
      {"a button a little below the label", screen_of({{"Этап 12", 200, 200}, {"Бой", 1000, 250}}),
       std::pair{1000.0f, 250.0f}},
      {"too far below: the label itself", screen_of({{"Этап 12", 200, 200}, {"Бой", 1000, 300}}),
       std::pair{200.0f, 200.0f}},
      {"too far above: the label itself", screen_of({{"Бой", 1000, 160}, {"Этап 12", 200, 200}}),
       std::pair{200.0f, 200.0f}},
      {"the button in the label's own line", screen_of({{"Этап 12 Бой", 200, 200}}), std::pair{304.0f, 200.0f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto row = find_stage_row(c.words, step);
    ASSERT_EQ(row.has_value(), c.button.has_value());
    if (row) {
      EXPECT_EQ(std::pair(row->button.x, row->button.y), *c.button);
    }
  }
  // A fight caption matching the label's own words is not its button.
  auto both = step;
  both.fight = {"Этап 12", "Бой"};
  const auto row = find_stage_row(screen_of({{"Этап 12", 200, 200}, {"Бой", 1000, 230}}), both);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->button.x, 1000.0f);
}

// The pve step on the simulated game: a list of stages 1..20 that shows four
// at a time and moves three rows a swipe (or six wheel notches), the
// preparation, the battle and its result, replays.
class StageRun : public FlowRun {
 public:
  struct Battle {
    std::string verdict = "Победа";
    Json memory = Json{{"finished", true}, {"result", "win"}, {"stage", STAGE}};
    std::uint64_t ms = 60000;
  };

 protected:
  void SetUp() override {
    FlowRun::SetUp();
    auto& s = g.screen->screens;
    s["prep"] = screen_of({{"Подготовка", 560, 40}, {"Начать", 1000, 640}});
    s["battle"] = screen_of({{"Пауза", 20, 20}, {"Авто", 1150, 40}});
    s["no_energy"] = screen_of({{"Недостаточно энергии", 480, 300}});
    s["loading"] = screen_of({{"Загрузка", 560, 360}});
    tab = "Сложно";
    offset = 0;
    draw_list();
    g.on_drag = [this](int, int dy) { move_list(dy < 0 ? 3 : -3); };
    g.on_wheel = [this](int notch) {
      wheel += notch;
      if (wheel % 6 == 0) move_list(wheel > 0 ? 3 : -3), wheel = 0;
    };
    g.on_tap_do[{"stages", "Бой"}] = [this] {
      chosen = offset + 1 + static_cast<int>((g.taps.back().second.y - 150 + 30) / 120);
      g.show("prep");
    };
    g.on_tap_do[{"prep", "*"}] = [this] { begin_battle(); };
    g.on_tap_do[{"result", "Повтор"}] = [this] { begin_battle(); };
    energy = 100;
    g.set_counters(counters());
    g.show("stages");
  }

  Json counters() { return Json{{"resources", Json{{"energy", energy}}}}; }

  void draw_list() {
    std::vector<OcrWord> words = screen_of({{"Этапы", 500, 40}, {tab, 200, 80}});
    for (int i = 0; i < 4 && offset + i < last; ++i)
      for (auto& w : screen_of(
               {{"Этап " + std::to_string(offset + i + 1), 200, 150.0f + 120 * i}, {"Бой", 1000, 150.0f + 120 * i}}))
        words.push_back(w);
    g.screen->screens["stages"] = words;
  }
  void move_list(int rows) {
    offset = std::clamp(offset + rows, 0, std::max(0, last - 4));
    draw_list();
  }

  void begin_battle() {
    if (battles.empty()) return;
    Battle b = battles.front();
    battles.pop_front();
    energy -= cost;
    g.set_counters(counters());
    g.show("battle");
    g.set_memory(Json{{"finished", false}, {"auto", true}, {"stage", STAGE}});
    g.after(b.ms, [this, b] {
      g.set_memory(b.memory);
      g.screen->screens["result"] = screen_of({{b.verdict, 560, 150}, {"В город", 300, 600}, {"Повтор", 700, 600}});
      g.show("result");
    });
  }

  ProgramResult run_line(const std::string& extra = "", Json options = Json::object()) {
    return run(program_of("[" + pve_json(extra) + "]"), options);
  }

  std::string tab;
  int offset = 0, last = 20, wheel = 0, chosen = 0;
  std::int64_t energy = 100, cost = 8;
  std::deque<Battle> battles;
};

const StageRun::Battle LOSS{"Поражение", Json{{"finished", true}, {"result", "loss"}, {"stage", STAGE}}, 45000};

TEST_F(StageRun, ScrollsToTheStagePlaysAndReplaysItAndEndsAtTheLimit) {
  battles = {Battle{}, LOSS, Battle{}};
  auto r = run_line(R"(,"max_battles":3)");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "info бои: «Этап 12», до 3",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "tap этап «Этап 12»: нажимаю «Бой»",
                         "tap начинаю бой 1: «Начать»",
                         "result бой 1: победа",
                         "tap повтор: «Повтор»",
                         "result бой 2: поражение",
                         "tap повтор: «Повтор»",
                         "result бой 3: победа",
                         "done готово: боёв 3, побед 2, поражений 1",
                     }));
  EXPECT_EQ(chosen, 12);
  ASSERT_TRUE(r.statistics);
  EXPECT_EQ(r.statistics->outcomes, (std::vector<std::uint8_t>{1, 0, 1}));
  EXPECT_EQ(r.statistics->stages, (std::vector<std::uint64_t>{STAGE, STAGE, STAGE}));
  EXPECT_EQ(r.statistics->finish_reason, "max");
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 3, .wins = 2, .losses = 1}));
}

TEST_F(StageRun, StopRules) {
  const Battle undecided{"В город", Json{{"finished", true}, {"stage", STAGE}}, 30000};
  struct Case {
    const char* name;
    std::string extra;
    std::deque<Battle> plan;
    std::int64_t energy;
    std::string reason, text;
    std::uint32_t played;
  };
  const Case cases[] = {
      {"max_battles 0 plays one",
       R"(,"max_battles":0)",
       {Battle{}},
       100,
       "max",
       "готово: боёв 1, побед 1, поражений 0",
       1},
      // A fourth battle is allowed, so only the win resetting the row lets the run reach it.
      {"loss, win, loss is no row",
       R"(,"max_battles":4,"stop_losses":2)",
       {LOSS, Battle{}, LOSS, Battle{}},
       100,
       "max",
       "готово: боёв 4, побед 2, поражений 2",
       4},
      {"two losses in a row",
       R"(,"max_battles":5,"stop_losses":2)",
       {LOSS, LOSS},
       100,
       "losses",
       "поражений подряд: 2",
       2},
      {"an undecided battle keeps the row",
       R"(,"max_battles":5,"stop_wins":2)",
       {Battle{}, undecided, Battle{}},
       100,
       "wins",
       "побед подряд: 2",
       3},
      {"at the reserve before the first battle",
       R"(,"reserve":100)",
       {},
       100,
       "resource",
       "по памяти осталось 100, запас 100 — строка закончена",
       0},
      {"the next battle would pass the reserve",
       R"(,"reserve":100,"max_battles":5)",
       {Battle{}, Battle{}},
       170 + 32,
       "resource",
       "по памяти осталось 130, запас 100 — строка закончена",
       1},
      {"another stage in memory",
       R"(,"floor":306,"max_battles":5)",
       {Battle{}},
       100,
       "stage",
       "в памяти другой этап (4010305) — остановлено после первого боя",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    battles = c.plan;
    energy = c.energy;
    cost = c.name == std::string("the next battle would pass the reserve") ? 72 : 8;
    g.set_counters(counters());
    auto r = run_line(c.extra);
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(r.statistics->finish_reason, c.reason);
    EXPECT_EQ(reports.back(), "done " + c.text);
    EXPECT_EQ(r.statistics->counters.battles, c.played);
  }
  // No energy left after a replay: the line ends with the game's window.
  SetUp();
  battles = {Battle{}};
  g.on_tap_do[{"result", "Повтор"}] = [this] { g.show("no_energy"); };
  auto r = run_line(R"(,"max_battles":5)");
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.statistics->finish_reason, "no_resource");
  EXPECT_EQ(reports.back(), "done не хватает энергии или ключей — строка закончена");
}

TEST_F(StageRun, EndsTheRunOnEachUnexpectedTurnWithItsText) {
  auto& s = g.screen->screens;
  s["shop"] = screen_of({{"Энергия за 99 руб.", 400, 300}});
  s["someone_elses_result"] = screen_of({{"Победа", 560, 150}, {"Повтор", 700, 600}});
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string error;
  };
  const Case cases[] = {
      {"a real-money offer at the start", [&] { g.show("shop"); }, "на экране цена в реальных деньгах — остановлено"},
      {"an unknown screen at the start", [&] { g.show("loading"); }, "неожиданный экран — остановлено (Загрузка)"},
      {"a result it did not play", [&] { g.show("someone_elses_result"); },
       "открыт экран итогов чужого боя — откройте список этапов и запустите снова"},
      {"a battle it did not start", [&] { g.show("battle"); }, "идёт бой, который программа не начинала — остановлено"},
      {"the stage button opens nothing",
       [&] {
         g.on_tap_do[{"stages", "Бой"}] = [] {};
       },
       "не дождался экрана подготовки к бою (Этапы | Сложно | Этап 10 | Бой | Этап 11 | Бой) — остановлено"},
      {"the start button starts nothing",
       [&] {
         g.on_tap_do.erase({"prep", "*"});
       },
       "бой не начался — остановлено"},
      {"«Авто» off and no button",
       [&] {
         g.screen->screens["battle"] = screen_of({{"Пауза", 20, 20}});
         g.on_tap_do[{"prep", "*"}] = [&] {
           g.show("battle");
           g.set_memory(Json{{"finished", false}, {"auto", false}});
         };
       },
       "«Авто» выключено, а кнопку не нашёл — остановлено"},
      {"«Авто» does not come on",
       [&] {
         g.on_tap_do[{"prep", "*"}] = [&] {
           g.show("battle");
           g.set_memory(Json{{"finished", false}, {"auto", false}});
         };
       },
       "«Авто» не включилось — остановлено"},
      {"the stage list during the battle",
       [&] {
         g.on_tap_do[{"prep", "*"}] = [&] {
           g.show("battle");
           g.set_memory(Json{{"finished", false}, {"auto", true}});
           g.after(20000, [&] { g.show("stages"); });
         };
       },
       "неожиданный экран во время боя — остановлено"},
      {"a battle too long",
       [&] {
         battles = {Battle{"Победа", Json{{"finished", false}}, 700000}};
       },
       "бой идёт дольше 10 мин — остановлено (включено ли «Авто»?)"},
      {"the replay button gone from the result screen",
       [&] {
         g.screen->screens["result_bare"] = screen_of({{"Победа", 560, 150}});
         g.screen->after_read = [](const std::string& seen) {
           return seen == "result" ? std::optional<std::string>("result_bare") : std::nullopt;
         };
       },
       "на экране итогов нет кнопки «Повтор» — остановлено"},
      {"the replay starts nothing",
       [&] {
         g.on_tap_do.erase({"result", "Повтор"});
       },
       "после «Повтор» бой не начался — остановлено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    battles = {Battle{}, Battle{}};
    c.script();
    auto r = run_line(R"(,"max_battles":2)");
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(reports.back(), "stop " + c.error);
  }
}

TEST_F(StageRun, TheListScrollsBothWaysAndStopsWhereTheStageIsNot) {
  struct Case {
    const char* name;
    int offset, last;
    std::optional<int> missing;
    std::string error;  // empty: the stage was opened
    std::vector<std::string> scrolls;
  };
  const Case cases[] = {
      {"up from the end", 16, 20, std::nullopt, "", {"вверх", "вверх"}},
      {"down, then the list ends",
       0,
       11,
       std::nullopt,
       "«Этап 12» нет в списке (список дальше не прокручивается) — остановлено",
       {"вниз", "вниз", "вниз", "вниз"}},
      {"its neighbours in view but not the stage",
       9,
       20,
       12,
       "не вижу на экране «Этап 12» — откройте список так, чтобы этап был виден, остановлено",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    offset = c.offset;
    last = c.last;
    draw_list();
    if (c.missing) {
      auto& words = g.screen->screens["stages"];
      std::erase_if(words, [&](const OcrWord& w) { return w.line == "Этап " + std::to_string(*c.missing); });
    }
    g.show("stages");
    battles = {Battle{}};
    auto r = run_line();
    std::vector<std::string> scrolls;
    for (const auto& line : reports)
      if (line.starts_with("info «Этап 12» не виден — прокручиваю список "))
        scrolls.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(scrolls, c.scrolls);
    if (c.error.empty()) {
      EXPECT_EQ(r.error, std::nullopt);
      EXPECT_EQ(chosen, 12);
    } else {
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// A device whose swipes fail: the list is turned with the wheel.
class NoDrag final : public InputDevice {
 public:
  explicit NoDrag(InputDevice& d) : d_(d) {}
  bool is_dry() override { return d_.is_dry(); }
  Status guard() override { return d_.guard(); }
  std::expected<Words, std::string> read_screen() override { return d_.read_screen(); }
  Status tap(const Box& b) override { return d_.tap(b); }
  Status tap_at(float x, float y) override { return d_.tap_at(x, y); }
  Status drag(float, float, float, float) override { return std::unexpected(std::string("перетаскивание недоступно")); }
  std::optional<std::string> screen_kind() override { return d_.screen_kind(); }
  std::optional<float> game_rect() override { return d_.game_rect(); }
  std::expected<Words, std::string> read_region(const Rect4& r) override { return d_.read_region(r); }
  Status scroll(float x, float y, std::int32_t n) override { return d_.scroll(x, y, n); }
  Status press_esc() override { return d_.press_esc(); }
  Json battle() override { return d_.battle(); }
  Json game_state() override { return d_.game_state(); }
  void sleep_ms(std::uint64_t ms) override { d_.sleep_ms(ms); }
  void pause(std::uint64_t a, std::uint64_t b) override { d_.pause(a, b); }
  std::uint64_t now_ms() override { return d_.now_ms(); }

 private:
  InputDevice& d_;
};

TEST_F(StageRun, DifficultyTabAndTheWheelWhenSwipesFail) {
  // The list shows "Обычно"; a tap opens the tab list, where "Сложно" is chosen.
  tab = "Обычно";
  draw_list();
  g.on_tap_do[{"stages", "Обычно"}] = [this] {
    auto& words = g.screen->screens["stages"];
    for (auto& w : screen_of({{"Сложно", 200, 110}, {"Безумие", 400, 110}})) words.push_back(w);
  };
  g.on_tap_do[{"stages", "Сложно"}] = [this] {
    tab = "Сложно";
    draw_list();
  };
  WindowInput real(g.ports(), test::SimGame::GAME, g.client);
  NoDrag device(real);
  const Program p = program_of("[" + pve_json() + "]");
  const Json options = Json::object();
  ProgressCallback cb = [this](const ProgramProgress& pp) { reports.push_back(pp.kind + " " + pp.text); };
  RunContext ctx{.device = device, .program = p, .options = options, .progress = cb};
  auto words = real.read_screen();
  ASSERT_TRUE(words);
  auto chosen_stage = choose_stage(ctx, std::get<PveStep>(p.steps[0]), *words);
  EXPECT_EQ(chosen_stage, Status{});
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "tap сложность «Обычно» — открываю список",
                         "tap сложность «Сложно»",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "info «Этап 12» не виден — прокручиваю список вниз",
                         "tap этап «Этап 12»: нажимаю «Бой»",
                     }));
  EXPECT_EQ(chosen, 12);
  std::size_t notches = 0;
  for (const auto& a : g.input->actions()) notches += a.kind == platform::sim::InputAction::Kind::WheelToward;
  EXPECT_EQ(notches, 18u);
  EXPECT_EQ(ctx.taps, 3u);
}

TEST_F(StageRun, AutoIsSwitchedOnWhenTheMemorySaysItIsOff) {
  g.on_tap_do[{"prep", "*"}] = [this] {
    g.show("battle");
    g.set_memory(Json{{"finished", false}, {"auto", false}, {"stage", STAGE}});
  };
  g.on_tap_do[{"battle", "Авто"}] = [this] {
    g.set_memory(Json{{"finished", false}, {"auto", true}, {"stage", STAGE}});
    g.after(30000, [this] {
      g.set_memory(Battle{}.memory);
      g.screen->screens["result"] = screen_of({{"Победа", 560, 150}, {"Повтор", 700, 600}});
      g.show("result");
    });
  };
  offset = 9;
  draw_list();
  auto r = run_line();
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{"info бои: «Этап 12», до 1", "tap этап «Этап 12»: нажимаю «Бой»",
                                               "tap начинаю бой 1: «Начать»", "tap включаю «Авто»",
                                               "result бой 1: победа", "done готово: боёв 1, побед 1, поражений 0"}));
  // Without memory the player is told to switch it on beforehand.
  SetUp();
  offset = 9;
  draw_list();
  g.on_tap_do[{"prep", "*"}] = [this] {
    g.show("battle");
    g.after(20000, [this] {
      g.screen->screens["result"] = screen_of({{"Поражение", 560, 150}, {"Повтор", 700, 600}});
      g.show("result");
    });
  };
  r = run_line();
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports_from("tap начинаю"),
            (std::vector<std::string>{"tap начинаю бой 1: «Начать»",
                                      "info не могу проверить «Авто» — оно должно быть включено заранее",
                                      "result бой 1: поражение", "done готово: боёв 1, побед 0, поражений 1"}));
  EXPECT_EQ(r.statistics->stages, std::vector<std::uint64_t>{0});
}

TEST_F(StageRun, TheWantedDifficultyMissingFromTheOpenedTabList) {
  tab = "Обычно";
  draw_list();
  auto r = run_line();
  EXPECT_EQ(r.error, "не вижу сложность «Сложно» — остановлено");
  EXPECT_EQ(reports_from("tap"), (std::vector<std::string>{"tap сложность «Обычно» — открываю список",
                                                           "stop не вижу сложность «Сложно» — остановлено"}));
}

TEST_F(StageRun, DryRunDescribesOneLook) {
  auto& s = g.screen->screens;
  s["won"] = screen_of({{"Победа", 560, 150}, {"Повтор", 700, 600}});
  struct Case {
    const char* name;
    std::function<void()> script;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"the stage in view, its tab alone",
       [&] {
         offset = 9;
         draw_list();
       },
       {"по памяти energy = 100, запас 0 — боёв хватит: да", "сложность «Сложно» уже выбрана — ничего не нажал бы",
        "экран: список этапов; «Этап 12» — нажал бы «Бой» (1000, 390)"}},
      {"another tab, the stage further down",
       [&] {
         tab = "Безумие";
         draw_list();
         g.set_counters(Json{{"resources", Json{{"error", "no account"}}}});
       },
       {"energy: память не читается — остановился бы по окну игры «не хватает»",
        "сейчас сложность «Безумие» — открыл бы список и выбрал «Сложно»",
        "экран: список этапов; «Этап 12» не виден — прокрутил бы список вниз"}},
      {"a result",
       [&] { g.show("won"); },
       {"по памяти energy = 100, запас 0 — боёв хватит: да",
        "экран: итоги боя (победа); для следующего боя нажал бы «Повтор»"}},
      {"the preparation",
       [&] { g.show("prep"); },
       {"по памяти energy = 100, запас 0 — боёв хватит: да",
        "экран: подготовка к бою; нажал бы «Начать», после боя — «Повтор»"}},
      {"no energy",
       [&] { g.show("no_energy"); },
       {"по памяти energy = 100, запас 0 — боёв хватит: да",
        "экран: не хватает энергии или ключей — закончил бы строку, ничего не нажимая"}},
      {"a battle",
       [&] { g.show("battle"); },
       {"по памяти energy = 100, запас 0 — боёв хватит: да", "экран: идёт бой — ждал бы итогов"}},
      {"unknown",
       [&] { g.show("loading"); },
       {"по памяти energy = 100, запас 0 — боёв хватит: да", "экран не узнан — остановился бы. На экране: Загрузка"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    c.script();
    const auto t0 = g.now_ms();
    auto r = run_line("", Json{{"dry_run", true}});
    EXPECT_EQ(r.error, std::nullopt);
    std::vector<std::string> want;
    for (const auto& t : c.says) want.push_back("dry [проверка] " + t);
    EXPECT_EQ(reports, want);
    EXPECT_EQ(g.now_ms(), t0);
  }
  EXPECT_TRUE(g.input->actions().empty());
}

}  // namespace
}  // namespace qz::app::automation
