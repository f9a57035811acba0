// The arena step: the screens it tells apart, the refresh button, the fight
// loop on the simulated game with scripted fights in virtual time, and the
// dry description.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "src/automation/arena.h"
#include "src/automation/builtin_programs.h"
#include "tests/automation/flow_run.h"

namespace qz::app::automation {
namespace {

using platform::OcrWord;
using Screen = ArenaScreen::Kind;

Program builtin(const std::string& id) {
  for (auto& p : builtin_programs())
    if (p.id == id) return p;
  throw std::runtime_error("no program " + id);
}

const ArenaStep& arena_step() {
  static const Program p = builtin("arena-classic");
  return std::get<ArenaStep>(p.steps.at(0));
}

const Json UNFINISHED = Json{{"finished", false}, {"auto", true}, {"kind", "arena"}};

TEST(ArenaScreens, EachLookIsReadInItsOrder) {
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    Json memory;
    Screen kind;
    Outcome outcome = Outcome::Undecided;
  };
  const Case cases[] = {
      {"a real-money price over everything",
       screen_of({{"Победа", 560, 150}, {"Продолжить", 560, 600}, {"Набор 499 ₽", 300, 400}}), nullptr,
       Screen::Money},
      {"a tokens window over a result",
       screen_of({{"Победа", 560, 150}, {"Продолжить", 560, 600}, {"Нет жетонов", 480, 300}}), nullptr,
       Screen::NoTokens},
      {"a win", screen_of({{"Победа", 560, 150}, {"Продолжить", 560, 600}}), nullptr, Screen::Result, Outcome::Win},
      {"a loss", screen_of({{"Поражение", 560, 150}, {"Нажмите, чтобы продолжить", 460, 600}}), nullptr, Screen::Result,
       Outcome::Loss},
      {"both verdicts", screen_of({{"Победа", 300, 150}, {"Поражение", 800, 150}, {"Продолжить", 560, 600}}), nullptr,
       Screen::Result, Outcome::Undecided},
      {"a verdict without a next button falls through", screen_of({{"Победа", 560, 150}, {"Обновить", 1000, 640}}),
       nullptr, Screen::List},
      {"start and list captions", screen_of({{"Обновить", 1000, 60}, {"Начать бой", 1000, 640}}), nullptr,
       Screen::Prep},
      {"the list", screen_of({{"Бой", 1000, 200}, {"Обновить", 1000, 640}}), UNFINISHED, Screen::List},
      {"a battle caption", screen_of({{"Авто", 1150, 40}}), nullptr, Screen::InBattle},
      {"memory alone", screen_of({{"Загрузка", 560, 360}}), UNFINISHED, Screen::InBattle},
      {"a finished fight in memory is no battle", screen_of({{"Загрузка", 560, 360}}), Json{{"finished", true}},
       Screen::Unrecognised},
      {"nothing known", {}, nullptr, Screen::Unrecognised},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto s = classify_arena_screen(c.words, c.memory, arena_step());
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.outcome, c.outcome);
  }
  const auto prep = classify_arena_screen(screen_of({{"Начать бой", 1000, 640}}), nullptr, arena_step());
  ASSERT_TRUE(prep.match);
  EXPECT_EQ(prep.match->line, "Начать бой");
}

TEST(ArenaScreens, RefreshButtonFreeOrPricedByWhatStandsBesideIt) {
  using K = RefreshButton::Kind;
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    K kind;
  };
  const Case cases[] = {
      {"alone", screen_of({{"Обновить", 1000, 640}, {"Соперник 12", 200, 200}}), K::Free},
      {"a timer in its line", screen_of({{"Обновить 05:12", 1000, 640}}), K::Priced},
      {"a price below it", screen_of({{"Обновить", 1000, 600}, {"20", 1030, 640}}), K::Priced},
      {"a number far away", screen_of({{"Обновить", 1000, 600}, {"20", 600, 640}}), K::Free},
      {"not found", screen_of({{"Арена", 560, 40}}), K::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto b = find_refresh_button(c.words, arena_step().refresh);
    EXPECT_EQ(b.kind, c.kind);
    EXPECT_EQ(b.match.has_value(), c.kind != K::None);
  }
}

// The arena on the simulated game: the list, the preparation, the fight, its
// result; each fight plays out in virtual time as planned.
class Arena : public FlowRun {
 protected:
  struct Fight {
    std::string result_screen = "won";
    Json memory = Json{{"finished", true}, {"result", "win"}, {"finish_cause", "all_enemies_dead"}};
    std::uint64_t ms = 40000;
  };
  void SetUp() override {
    FlowRun::SetUp();
    auto& s = g.screen->screens;
    s["list"] = screen_of({{"Арена", 560, 40},
                           {"Соперник Аня", 200, 200},
                           {"Бой", 1000, 200},
                           {"Соперник Борис", 200, 320},
                           {"Бой", 1000, 320},
                           {"Обновить", 1000, 640}});
    s["list_empty"] = screen_of({{"Арена", 560, 40}, {"Обновить", 1000, 640}});
    s["prep"] = screen_of({{"Подготовка", 560, 40}, {"Начать бой", 1000, 640}});
    s["battle"] = screen_of({{"Раунд 1", 560, 40}, {"Авто", 1150, 40}});
    s["won"] = screen_of({{"Победа", 560, 150}, {"Продолжить", 560, 600}});
    s["lost"] = screen_of({{"Поражение", 540, 150}, {"Продолжить", 560, 600}});
    s["tokens"] = screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить 50", 560, 450}});
    s["confirm"] = screen_of({{"Недостаточно жетонов", 480, 200}, {"Подтвердить", 560, 450}});
    s["loading"] = screen_of({{"Загрузка", 560, 360}, {"Совет дня", 560, 420}});
    g.on_tap[{"list", "Бой"}] = "prep";
    g.on_tap[{"won", "Продолжить"}] = "list";
    g.on_tap[{"lost", "Продолжить"}] = "list";
    g.on_tap_do[{"prep", "*"}] = [this] { begin_fight(); };
    g.show("list");
  }

  void begin_fight() {
    if (plan.empty()) return;
    Fight f = plan.front();
    plan.pop_front();
    g.show("battle");
    g.set_memory(UNFINISHED);
    g.after(f.ms, [this, f] {
      g.set_memory(f.memory);
      g.show(f.result_screen);
    });
  }

  static Json options(std::int64_t battles, Json more = Json::object()) {
    Json o{{"max_battles", battles},
           {"max_losses", 0},
           {"gems_mode", false},
           {"gems_max", 0},
           {"refresh_free_only", true}};
    for (auto& [k, v] : more.items()) o[k] = v;
    return o;
  }

  const Program arena = builtin("arena-classic");
  std::deque<Fight> plan;
};

TEST_F(Arena, PlaysTheFightsAskedForAndCountsThem) {
  plan = {Fight{}, Fight{"lost", Json{{"finished", true}, {"result", "loss"}}, 90000}};
  auto r = run(arena, options(2));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "info арена: до 2 боёв",
                         "tap бой 1: соперник сверху — «Бой»",
                         "tap начинаю бой: «Начать бой»",
                         "battle бой начался",
                         "battle бой окончен (all_enemies_dead)",
                         "tap нажимаю «Продолжить»",
                         "result бой 1: победа",
                         "tap бой 2: соперник сверху — «Бой»",
                         "tap начинаю бой: «Начать бой»",
                         "battle бой начался",
                         "battle бой окончен (?)",
                         "tap нажимаю «Продолжить»",
                         "result бой 2: поражение",
                         "done готово: боёв 2, побед 1, поражений 1",
                     }));
  EXPECT_EQ(r.taps, 6u);
  ASSERT_TRUE(r.statistics);
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 2, .wins = 1, .losses = 1}));
  EXPECT_TRUE(r.statistics->outcomes.empty());  // the battle log is the stage runs'
  // The top opponent each time.
  for (const auto& [screen, p] : g.taps) {
    if (screen == "list") {
      EXPECT_LT(p.y, 260);
    }
  }
}

TEST_F(Arena, LimitsOfBattlesAndLosses) {
  // max_battles 0 plays one fight; max_losses 2 stops on the list after the second loss.
  plan = {Fight{}};
  auto r = run(arena, options(0));
  EXPECT_EQ(r.statistics->counters.battles, 1u);
  EXPECT_EQ(reports.back(), "done готово: боёв 1, побед 1, поражений 0");

  const Fight loss{"lost", Json{{"finished", true}, {"result", "loss"}}, 30000};
  plan = {loss, Fight{}, loss, Fight{}};
  g.show("list");
  r = run(arena, options(10, Json{{"max_losses", 2}}));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports.back(), "done стоп по поражениям (2): боёв 3, побед 1, поражений 2");
}

TEST_F(Arena, TheOutcomeComesFromTheScreenElseFromMemory) {
  auto& s = g.screen->screens;
  s["both"] = screen_of({{"Победа", 300, 150}, {"Поражение", 800, 150}, {"Продолжить", 560, 600}});
  g.on_tap[{"both", "Продолжить"}] = "list";
  struct Case {
    const char* name;
    Fight fight;
    std::string result;
  };
  const Case cases[] = {
      {"both verdicts, memory says loss", Fight{"both", Json{{"finished", true}, {"finish_cause", "Team_Defeat"}}},
       "поражение"},
      {"both verdicts, no memory", Fight{"both", nullptr}, "итог не распознан"},
      {"the screen over memory", Fight{"won", Json{{"finished", true}, {"result", "loss"}}}, "победа"},
      // Straight back to the list: counted by the finish seen in memory.
      {"no result screen", Fight{"list", Json{{"finished", true}, {"result", "win"}}}, "победа"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plan = {c.fight};
    g.set_memory(nullptr);
    g.show("list");
    auto r = run(arena, options(1));
    EXPECT_EQ(r.error, std::nullopt);
    EXPECT_EQ(reports_from("result").front(), std::string("result бой 1: ") + c.result);
  }
}

TEST_F(Arena, EndsTheRunOnEachUnexpectedTurnWithItsText) {
  auto& s = g.screen->screens;
  s["shop"] = screen_of({{"Особое предложение", 400, 200}, {"Набор 499 ₽", 500, 400}});
  s["list_priced"] = screen_of({{"Арена", 560, 40}, {"Обновить 05:12", 1000, 640}});
  s["refresh_window"] = screen_of({{"Обновить соперников", 480, 200}, {"Обновить 20", 560, 450}});
  struct Case {
    const char* name;
    std::function<void()> script;
    std::string error;
    std::uint32_t battles = 0;
    int closes = -1;  // taps that close a result screen, when the case counts them
  };
  const Case cases[] = {
      {"no list at the start", [&] { g.show("loading"); }, "откройте список соперников арены и запустите снова"},
      {"an unknown screen after the fight tap",
       [&] {
         g.on_tap[{"list", "Бой"}] = "loading";
       },
       "неожиданный экран — остановлено (Загрузка | Совет дня)"},
      {"a real-money offer",
       [&] {
         g.on_tap[{"list", "Бой"}] = "shop";
       },
       "на экране цена в реальных деньгах — остановлено"},
      {"a result screen that does not close",
       [&] {
         g.on_tap[{"list", "Бой"}] = "won";
         g.on_tap.erase({"won", "Продолжить"});
       },
       "экран итогов не закрывается — остановлено", 0, 3},
      {"tokens out, purchases off",
       [&] {
         g.on_tap[{"list", "Бой"}] = "tokens";
       },
       "жетоны арены закончились — остановлено (покупка за самоцветы выключена)"},
      {"a fight it did not start",
       [&] {
         g.on_tap[{"list", "Бой"}] = "battle";
       },
       "идёт бой, который программа не начинала — остановлено"},
      {"the fight button opens nothing",
       [&] {
         g.on_tap.erase({"list", "Бой"});
       },
       "«Бой» не открывает подготовку к бою — остановлено"},
      {"no opponents after a free refresh", [&] { g.show("list_empty"); },
       "после обновления нет соперников с кнопкой «Бой» — остановлено"},
      {"the refresh has a timer", [&] { g.show("list_priced"); },
       "соперники закончились, а бесплатное обновление ещё не готово — остановлено"},
      {"a free-looking refresh asks for gems",
       [&] {
         g.show("list_empty");
         g.on_tap[{"list_empty", "Обновить"}] = "refresh_window";
       },
       "обновление оказалось платным — остановлено"},
      {"the fight does not begin", [&] { g.on_tap_do.clear(); }, "бой не начался — остановлено"},
      {"the fight lasts too long",
       [&] {
         plan = {Fight{"won", Json{{"finished", true}}, 500000}};
       },
       "бой идёт дольше 7 мин — остановлено (включено ли «Авто»?)"},
      {"the list during the fight before its finish",
       [&] {
         plan = {Fight{"list", Json{{"finished", false}, {"auto", true}}, 20000}};
       },
       "неожиданный экран во время боя — остановлено"},
      {"the result screen comes back after every tap",
       [&] {
         plan = {Fight{}};
         g.on_tap.erase({"won", "Продолжить"});
         g.on_tap_do[{"won", "Продолжить"}] = [&] { g.show("won"); };
       },
       "не получается уйти с экрана итогов — остановлено"},
      {"the next button gone from the result screen",
       [&] {
         g.screen->screens["won_bare"] = screen_of({{"Победа", 560, 150}});
         g.screen->after_read = [](const std::string& seen) {
           return seen == "won" ? std::optional<std::string>("won_bare") : std::nullopt;
         };
       },
       "на экране итогов нет кнопки «Продолжить» — остановлено"},
      {"an unknown screen after the next button",
       [&] {
         plan = {Fight{}};
         g.on_tap[{"won", "Продолжить"}] = "loading";
       },
       "неожиданный экран — остановлено (Загрузка | Совет дня)"},
      {"a tokens window after the result",
       [&] {
         plan = {Fight{}};
         g.on_tap[{"won", "Продолжить"}] = "tokens";
       },
       "неожиданный экран после итогов боя — остановлено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    plan = {Fight{}};
    c.script();
    auto r = run(arena, options(3));
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(reports.back(), "stop " + c.error);
    EXPECT_EQ(r.statistics->counters.battles, c.battles);
    if (c.closes >= 0) {
      EXPECT_EQ(std::ranges::count_if(reports,
                                      [](const std::string& line) { return line.starts_with("tap закрываю итоги"); }),
                c.closes);
    }
  }
}

TEST_F(Arena, AStrayResultIsClosedAndRoundsPlayOnAfterTheNextButton) {
  // The first fight tap meets an old result screen; its button leads back to the list.
  g.on_tap.erase({"list", "Бой"});
  int fight_taps = 0;
  g.on_tap_do[{"list", "Бой"}] = [&] { g.show(++fight_taps == 1 ? "won" : "prep"); };
  // The tag arena's three rounds: after a round's result the next button starts the next round.
  g.on_tap.erase({"won", "Продолжить"});
  int rounds = 0;
  g.on_tap_do[{"won", "Продолжить"}] = [&] {
    if (fight_taps == 1 || ++rounds == 3) return g.show("list");
    plan.push_back(Fight{});
    begin_fight();
  };
  plan = {Fight{}};
  auto r = run(builtin("arena-tag"), options(1));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "info арена: до 1 боёв",
                         "tap бой 1: соперник сверху — «Бой»",
                         "tap закрываю итоги: «Продолжить»",
                         "tap бой 1: соперник сверху — «Бой»",
                         "tap начинаю бой: «Начать бой»",
                         "battle бой начался",
                         "battle бой окончен (all_enemies_dead)",
                         "tap нажимаю «Продолжить»",
                         "battle бой окончен (all_enemies_dead)",
                         "tap нажимаю «Продолжить»",
                         "battle бой окончен (all_enemies_dead)",
                         "tap нажимаю «Продолжить»",
                         "result бой 1: победа",
                         "done готово: боёв 1, побед 1, поражений 0",
                     }));
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 1, .wins = 1}));
}

TEST_F(Arena, ATokensWindowAfterTheStartCountsNoFightAndBuysTokensWithGems) {
  // The start opens the tokens window: no fight; the loop buys tokens and plays on.
  g.on_tap_do.clear();
  g.on_tap[{"prep", "*"}] = "tokens";
  g.on_tap[{"tokens", "Пополнить"}] = "confirm";
  g.on_tap_do[{"confirm", "Подтвердить"}] = [this] {
    g.show("prep");
    g.on_tap.erase({"prep", "*"});
    g.on_tap_do[{"prep", "*"}] = [this] { begin_fight(); };
  };
  g.on_tap[{"confirm", "Подтвердить"}] = "prep";
  plan = {Fight{}};
  auto r = run(arena, options(1, Json{{"gems_mode", true}, {"gems_max", 100}}));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports.front(), "info арена: до 1 боёв, жетоны за самоцветы — не больше 100");
  const std::vector<std::string> middle(reports.begin() + 2, reports.begin() + 6);
  EXPECT_EQ(middle, (std::vector<std::string>{"tap начинаю бой: «Начать бой»", "info жетоны арены закончились",
                                              "spend покупаю (tokens) за 50 самоцветов, в бюджете останется 50",
                                              "tap подтверждаю «Подтвердить»"}));
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 1, .wins = 1, .gems_spent = 50, .tokens_bought = 1}));
}

TEST_F(Arena, APricedRefreshNeedsPaidRefreshesAndSomeBudget) {
  auto& s = g.screen->screens;
  s["list_priced"] = screen_of({{"Арена", 560, 40}, {"Обновить 20", 1000, 640}});
  s["refresh_window"] = screen_of({{"Соперники закончились", 480, 200}, {"Обновить за 20", 560, 450}});
  g.on_tap[{"list_priced", "Обновить"}] = "refresh_window";
  g.on_tap[{"refresh_window", "Обновить"}] = "list";
  g.show("list_priced");
  const Json paid{{"gems_mode", true}, {"refresh_free_only", false}};
  // No budget at all: stopped before the tap.
  auto r = run(arena, options(1, paid));
  EXPECT_EQ(r.error, "бюджет самоцветов: потрачено 0 из 0, следующая покупка стоит 1 — остановлено");
  EXPECT_EQ(r.taps, 0u);
  Json with_budget = paid;
  with_budget["gems_max"] = 30;
  plan = {Fight{}};
  r = run(arena, options(1, with_budget));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.statistics->counters, (Counters{.battles = 1, .wins = 1, .gems_spent = 20}));
  EXPECT_EQ(reports[1], "tap обновляю список за самоцветы: «Обновить 20»");
}

TEST_F(Arena, DryDescriptionSaysWhatItWouldDo) {
  auto& s = g.screen->screens;
  s["list_priced"] = screen_of({{"Арена", 560, 40}, {"Обновить 05:12", 1000, 640}});
  s["shop"] = screen_of({{"Набор 499 ₽", 500, 400}});
  struct Case {
    const char* screen;
    Json memory;
    Json options;
    std::vector<std::string> says;
  };
  const Json off = Json::object();
  const Case cases[] = {
      {"list",
       nullptr,
       off,
       {"память боя: боя нет или он не читается (без чтения «Авто» не проверить)",
        "экран: список соперников; кнопок «Бой»: 2", "выбрал бы верхнего соперника: «Бой» (1000, 200)"}},
      {"list_empty",
       Json{{"finished", true}, {"kind", "arena"}, {"auto", false}},
       off,
       {"память боя: бой окончен (arena), авто false", "экран: список соперников; кнопок «Бой»: 0",
        "нажал бы «Обновить» (бесплатное обновление)"}},
      {"list_priced",
       nullptr,
       off,
       {"экран: список соперников; кнопок «Бой»: 0",
        "остановился бы: «Обновить 05:12» с таймером или ценой — не бесплатно"}},
      {"list_priced",
       nullptr,
       Json{{"gems_mode", true}, {"refresh_free_only", false}},
       {"экран: список соперников; кнопок «Бой»: 0", "обновил бы за самоцветы «Обновить 05:12» (цену покажет окно)"}},
      {"prep", nullptr, off, {"экран: подготовка к бою; нажал бы «Начать бой»"}},
      {"won", nullptr, off, {"экран: итоги боя (победа); нажал бы «Продолжить»"}},
      {"battle", UNFINISHED, off, {"память боя: идёт бой (arena), авто true", "экран: идёт бой; «Авто»: включено"}},
      {"battle",
       Json{{"finished", false}, {"auto", false}},
       off,
       {"память боя: идёт бой (?), авто false", "экран: идёт бой; «Авто»: выключено — нажал бы «Авто»"}},
      {"loading",
       Json{{"finished", false}, {"auto", false}},
       off,
       {"память боя: идёт бой (?), авто false", "экран: идёт бой; «Авто»: выключено, кнопку не вижу — остановился бы"}},
      {"battle", nullptr, off, {"экран: идёт бой; «Авто»: не проверить (нет памяти боя)"}},
      {"tokens", nullptr, off, {"экран: жетоны закончились", "остановился бы: покупка за самоцветы выключена"}},
      {"tokens",
       nullptr,
       Json{{"gems_mode", true}, {"gems_max", 30}},
       {"экран: жетоны закончились",
        "остановился бы: бюджет самоцветов: потрачено 0 из 30, следующая покупка стоит 50 — остановлено"}},
      {"tokens",
       nullptr,
       Json{{"gems_mode", true}, {"gems_max", 80}},
       {"экран: жетоны закончились",
        "купил бы (tokens) за 50 самоцветов: «Пополнить 50», после покупки в бюджете осталось бы 30"}},
      {"shop", nullptr, off, {"на экране цена в реальных деньгах — остановился бы, ничего не нажимая"}},
      {"loading", nullptr, off, {"экран не узнан — остановился бы. На экране: Загрузка | Совет дня"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + " " + core::write_compact(c.options));
    g.show(c.screen);
    g.set_memory(c.memory);
    Json o = options(3, c.options);
    o["dry_run"] = true;
    auto r = run(arena, o);
    EXPECT_EQ(r.error, std::nullopt);
    std::vector<std::string> said;
    for (const auto& line : reports)
      if (line.find("память боя") == std::string::npos || c.says.front().find("память боя") != std::string::npos)
        said.push_back(line);
    std::vector<std::string> want;
    for (const auto& t : c.says) want.push_back("dry [проверка] " + t);
    EXPECT_EQ(said, want);
  }
  EXPECT_TRUE(g.input->actions().empty());
}

}  // namespace
}  // namespace qz::app::automation
