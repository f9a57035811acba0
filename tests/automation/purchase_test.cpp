// Gem purchases: the budget rule, the price beside the buy button, and the
// whole purchase on the simulated game (real and dry device, each refusal).
#include <gtest/gtest.h>

#include <limits>

#include "src/automation/purchase.h"
#include "tests/automation/flow_run.h"

namespace qz::app::automation {
namespace {

using platform::OcrWord;
using test::words_at;

TEST(GemBudget, SpentPlusPriceMayReachTheBudgetButNotPassIt) {
  constexpr std::uint32_t MAX = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    std::uint32_t budget, spent, price;
    bool ok;
  };
  const Case cases[] = {
      {0, 0, 1, false},                               // no budget buys nothing
      {100, 60, 40, true},                            // exactly to the budget
      {100, 60, 41, false},                           //
      {MAX, MAX - 1, 1, true}, {MAX, MAX, 1, false},  // the sum neither wraps nor stops at the largest value
      {MAX, 1, MAX, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.budget) + " " + std::to_string(c.spent) + " " + std::to_string(c.price));
    auto r = check_gem_budget(c.budget, c.spent, c.price);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!c.ok) {
      EXPECT_EQ(r.error(), "бюджет самоцветов: потрачено " + std::to_string(c.spent) + " из " +
                               std::to_string(c.budget) + ", следующая покупка стоит " + std::to_string(c.price) +
                               " — остановлено");
    }
  }
}

OcrWord word(const std::string& text, float x, float y, float w = 40, float h = 24) {
  return OcrWord{text, text, x, y, w, h};
}

TEST(PriceBeside, OwnLineFirstThenTheBandAroundTheButton) {
  const LabelMatch button{"Купить", "Купить", 600, 500, 84, 24};
  const OcrWord buy = word("Купить", 600, 500, 84);
  auto line = [](std::vector<OcrWord> ws) {
    std::string text;
    for (auto& w : ws) text += (text.empty() ? "" : " ") + w.text;
    for (auto& w : ws) w.line = text;
    return ws;
  };
  struct Case {
    const char* name;
    std::vector<OcrWord> words;
    std::optional<std::uint32_t> price;
  };
  auto with_line_button = [&](std::vector<OcrWord> rest) {
    std::vector<OcrWord> ws{buy};
    ws.insert(ws.end(), rest.begin(), rest.end());
    return line(ws);
  };
  const LabelMatch in_line{"Купить 50", "Купить", 600, 500, 84, 24};
  const Case cases[] = {
      {"alone", {buy}, std::nullopt},
      {"above within the band", {buy, word("120", 610, 460)}, 120},
      {"below, thousands over two words",
       {buy, line({word("1", 640, 550, 12), word("500", 656, 550, 36)})[0],
        line({word("1", 640, 550, 12), word("500", 656, 550, 36)})[1]},
       1500},
      {"a crossed-out old price and the new one", {buy, word("150", 600, 440), word("120", 610, 470)}, std::nullopt},
      {"the same number twice is one price", {buy, word("120", 560, 470), word("120", 640, 540)}, 120},
      {"too far right", {buy, word("999", 730, 500)}, std::nullopt},
      {"too far below", {buy, word("999", 610, 565)}, std::nullopt},
      {"zero is no price", {buy, word("0", 610, 470)}, std::nullopt},
      {"the largest price", {buy, word("100000", 610, 470)}, 100000},
      {"above the largest price", {buy, word("100001", 610, 470)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_price_beside(c.words, button), c.price);
  }
  // In the button's own line the numbers outside the button decide, the band is not looked at.
  auto own = with_line_button({word("50", 700, 500)});
  own.push_back(word("70", 610, 470));
  EXPECT_EQ(read_price_beside(own, in_line), 50u);
  const LabelMatch in_line2{"Купить 50 60", "Купить", 600, 500, 84, 24};
  EXPECT_EQ(read_price_beside(with_line_button({word("50", 700, 500), word("60", 750, 500)}), in_line2), std::nullopt);
}

// The token refill: the window, the button with its price, the confirmation, closed.
class Purchase : public FlowRun {
 protected:
  void SetUp() override {
    FlowRun::SetUp();
    set_window("tokens", "Пополнить 50");
    g.screen->screens["confirm"] = screen_of({{"Недостаточно жетонов", 480, 200}, {"Подтвердить", 560, 450}});
    g.screen->screens["arena"] = screen_of({{"Арена", 560, 60}, {"Обновить", 1000, 640}});
    g.on_tap[{"tokens", "Пополнить"}] = "confirm";
    g.on_tap[{"confirm", "Подтвердить"}] = "arena";
    g.show("tokens");
  }
  void set_window(const std::string& name, const std::string& button_line,
                  std::initializer_list<std::tuple<std::string, float, float>> more = {}) {
    auto words = screen_of({{"Недостаточно жетонов", 480, 200}, {button_line, 560, 450}});
    for (auto& w : screen_of(more)) words.push_back(w);
    g.screen->screens[name] = words;
  }
  static Json gems(std::int64_t budget, bool dry = false) {
    return Json{{"gems_mode", true}, {"gems_max", budget}, {"dry_run", dry}};
  }
  const Program refill = program_of(R"([{"do":"spend","what":"tokens","any":["Пополнить","Купить"],
      "context":["Недостаточно жетонов"],"confirm":["Подтвердить"],"timeout":4000}])",
                                    GEM_OPTIONS);
};

TEST_F(Purchase, BuysConfirmsAndBooksTheGems) {
  auto r = run(refill, gems(100));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.taps, 2u);
  EXPECT_EQ(reports, (std::vector<std::string>{"spend покупаю (tokens) за 50 самоцветов, в бюджете останется 50",
                                               "tap подтверждаю «Подтвердить»"}));
  ASSERT_TRUE(r.statistics);
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 50, .tokens_bought = 1}));
  EXPECT_EQ(g.showing(), "arena");
}

TEST_F(Purchase, TheLargestPriceIsBoughtWithABudgetThatHoldsIt) {
  set_window("tokens", "Пополнить 100000");
  auto r = run(refill, gems(100000));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 100000, .tokens_bought = 1}));
  EXPECT_EQ(g.showing(), "arena");
}

TEST_F(Purchase, AMoneyPriceInTheConfirmationStopsBeforeItIsConfirmed) {
  // Real money must never be paid: the confirmation is left untouched.
  g.screen->screens["confirm"] = screen_of(
      {{"Недостаточно жетонов", 480, 200}, {"Подтвердить", 560, 450}, {"Оплатить 499 ₽", 560, 520}});
  auto r = run(refill, gems(100));
  EXPECT_EQ(r.error, "в подтверждении цена в реальных деньгах — остановлено");
  EXPECT_EQ(reports.back(), "stop в подтверждении цена в реальных деньгах — остановлено");
  // Only the gem button was tapped; those gems are booked, as they may be gone.
  EXPECT_EQ(r.taps, 1u);
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 50, .tokens_bought = 1}));
  EXPECT_EQ(g.showing(), "confirm");
}

TEST_F(Purchase, TheBudgetCarriesOverToTheNextPurchaseOfTheRun) {
  set_window("tokens", "Пополнить 60");
  set_window("tokens41", "Пополнить 41");
  g.on_tap_do[{"confirm", "Подтвердить"}] = [this] { g.after(2000, [this] { g.show("tokens41"); }); };
  auto twice = program_of(R"([{"do":"spend","what":"tokens","any":["Пополнить"],"context":["Недостаточно жетонов"],
      "confirm":["Подтвердить"]},{"do":"spend","what":"Tokens","any":["Пополнить"],"context":["Недостаточно жетонов"]}])",
                          GEM_OPTIONS);
  auto r = run(twice, gems(100));
  EXPECT_EQ(r.error, "бюджет самоцветов: потрачено 60 из 100, следующая покупка стоит 41 — остановлено");
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 60, .tokens_bought = 1}));
  // With 40 it fits exactly; "Tokens" in other letters buys no token refill.
  set_window("tokens41", "Пополнить 40");
  g.on_tap[{"tokens41", "Пополнить"}] = "arena";
  g.show("tokens");
  r = run(twice, gems(100));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 100, .tokens_bought = 1}));
  EXPECT_EQ(reports.back(), "spend покупаю (Tokens) за 40 самоцветов, в бюджете останется 0");
}

TEST_F(Purchase, AFailedConfirmationKeepsThePurchaseBooked) {
  // The confirmation never shows and the window stays: booked, then stopped.
  g.on_tap.erase({"tokens", "Пополнить"});
  const auto t0 = g.now_ms();
  auto r = run(refill, gems(100));
  EXPECT_EQ(r.error, "окно покупки не закрылось — остановлено");
  EXPECT_EQ(r.taps, 1u);
  EXPECT_EQ(r.statistics->counters, (Counters{.gems_spent = 50, .tokens_bought = 1}));
  // 2500 ms for the confirmation, 6000 ms for the window to close.
  EXPECT_GE(g.now_ms() - t0, 8500u);
  EXPECT_LT(g.now_ms() - t0, 13000u);
}

TEST_F(Purchase, RefusesWithoutTappingAnything) {
  struct Case {
    const char* name;
    std::vector<OcrWord> window;
    std::int64_t budget;
    std::string error;
  };
  const Case cases[] = {
      {"a real-money price",
       screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить 50", 560, 450}, {"Набор 499 ₽", 560, 560}}),
       100, "на экране цена в реальных деньгах — ничего не покупаю, остановлено"},
      {"no buy button", screen_of({{"Недостаточно жетонов", 480, 200}, {"Закрыть", 560, 450}}), 100,
       "не нашёл кнопку покупки за самоцветы — остановлено"},
      {"two buy buttons",
       screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить 50", 560, 400}, {"Купить 100", 560, 520}}), 100,
       "2 кнопки покупки — не угадываю, остановлено"},
      {"no price", screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить", 560, 450}}), 100,
       "не удалось прочитать цену в самоцветах — остановлено"},
      {"no budget", screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить 50", 560, 450}}), 0,
       "бюджет самоцветов: потрачено 0 из 0, следующая покупка стоит 50 — остановлено"},
      {"a negative budget reads as none", screen_of({{"Недостаточно жетонов", 480, 200}, {"Пополнить 50", 560, 450}}),
       -5, "бюджет самоцветов: потрачено 0 из 0, следующая покупка стоит 50 — остановлено"},
      {"no purchase window", screen_of({{"Арена", 560, 60}}), 100,
       "не вижу окна покупки («Недостаточно жетонов») — остановлено"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    g.screen->screens["tokens"] = c.window;
    g.show("tokens");
    const auto t0 = g.now_ms();
    auto r = run(refill, gems(c.budget));
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.taps, 0u);
    EXPECT_EQ(r.statistics->counters, Counters{});
    // Only a missing window is waited for, for the step's timeout.
    if (std::string(c.name) == "no purchase window")
      EXPECT_GE(g.now_ms() - t0, 4000u);
    else
      EXPECT_LT(g.now_ms() - t0, 100u);
  }
}

TEST_F(Purchase, OffOrDryLooksWithoutBuying) {
  // Off: nothing read, the program goes on.
  auto r = run(refill, Json{{"gems_max", 100}});
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{"skip покупка за самоцветы выключена — пропускаю"}));
  EXPECT_EQ(g.screen->full_reads, 0);
  r = run(refill, Json{{"gems_mode", false}, {"dry_run", true}});
  EXPECT_EQ(reports, (std::vector<std::string>{"dry [проверка] покупка за самоцветы выключена — пропустил бы"}));

  // Dry: what it would buy; nothing sent, no time spent.
  const auto t0 = g.now_ms();
  r = run(refill, gems(70, true));
  EXPECT_EQ(r.error, std::nullopt);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "dry [проверка] купил бы (tokens) за 50 самоцветов: «Пополнить 50», после покупки в бюджете "
                         "осталось бы 20"}));
  EXPECT_TRUE(g.input->actions().empty());
  // Dry without the window: one look, no waiting, the run ends with the text.
  g.show("arena");
  r = run(refill, gems(70, true));
  EXPECT_EQ(r.error, "не вижу окна покупки («Недостаточно жетонов») — остановлено");
  EXPECT_EQ(g.now_ms(), t0);
  EXPECT_EQ(r.statistics->counters, Counters{});
}

TEST_F(Purchase, ABudgetThatIsNoWholeNumberIsRefusedBeforeTheRun) {
  for (const Json& budget : {Json(12.5), Json("100"), Json(true)}) {
    SCOPED_TRACE(core::write_compact(budget));
    auto r = run(refill, Json{{"gems_mode", true}, {"gems_max", budget}});
    EXPECT_EQ(r.error, "бюджет самоцветов (gems_max) должен быть целым числом");
    EXPECT_FALSE(r.statistics);
    EXPECT_TRUE(reports.empty());
  }
}

}  // namespace
}  // namespace qz::app::automation
