// Card texts (titles, limits, timers, counts) and the match score, as tables.

#include "src/offers/card_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"

namespace qz::app::offers {
namespace {

// A card 300 x 400 at (100, 100) with its price text at (200, 450), 20 high.
CardBox card() {
  CardBox c;
  c.x = 100;
  c.y = 100;
  c.w = 300;
  c.h = 400;
  c.price = {200, 450, 100, 20};
  c.value = 4.99;
  c.usd = 1;
  return c;
}

// One recognised line: its words side by side from x, all h high.
void line(std::vector<OcrWord>& out, std::vector<std::string> texts, float y, float h = 16, float x = 110) {
  std::string joined;
  for (const auto& t : texts) joined += (joined.empty() ? "" : " ") + t;
  for (const auto& t : texts) {
    float w = 10.0f * static_cast<float>(t.size() > 0 ? std::max<std::size_t>(2, t.size() / 2) : 1);
    out.push_back(OcrWord{t, joined, x, y, w, h});
    x += w + 0.3f * h;
  }
}

TEST(CardTexts, AFullCard) {
  std::vector<OcrWord> w;
  line(w, {"ЭЛИТНЫЙ", "НАБОР", "ОСКОЛКОВ"}, 110, 30);
  line(w, {"4д.", "12ч."}, 160);
  line(w, {"Лимит:", "0/2", "500"}, 190);
  line(w, {"10", "3", "5"}, 220);
  line(w, {"Три", "осколка", "для", "призыва."}, 250);
  CardTexts t = parse_card_texts(w, card());
  EXPECT_EQ(t.title, "ЭЛИТНЫЙ НАБОР ОСКОЛКОВ");
  EXPECT_EQ(t.limit_kind, LimitKind::Fraction);
  EXPECT_EQ(t.limit_done, 0);
  EXPECT_EQ(t.limit, 2);
  EXPECT_EQ(t.numbers, (std::vector<double>{10, 3, 5}));  // the limit line's 500 is not a count
  EXPECT_EQ(t.words, (std::vector<std::string>{"элитный", "набор", "осколков", "три", "осколка", "для", "призыва"}));
}

TEST(CardTexts, LinesOneByOne) {
  struct Case {
    std::vector<std::string> words;
    LimitKind kind;
    std::int64_t done, limit;
    std::vector<double> numbers;
    std::vector<std::string> kept_words;
  } cases[] = {
      {{"Лимит:", "0/2"}, LimitKind::Fraction, 0, 2, {}, {}},
      {{"Лимит", "3"}, LimitKind::Single, 0, 3, {}, {}},
      {{"limit:", "3/5"}, LimitKind::Fraction, 3, 5, {}, {}},
      {{"Limit:", "2"}, LimitKind::Single, 0, 2, {}, {}},
      {{"лимит", "1/"}, LimitKind::Single, 0, 1, {}, {}},
      {{"лимит", "нет"}, LimitKind::None, 0, 0, {}, {"лимит", "нет"}},
      // Timers are left out whole.
      {{"4д.", "12ч."}, LimitKind::None, 0, 0, {}, {}},
      {{"12:30:05"}, LimitKind::None, 0, 0, {}, {}},
      {{"12h", "30m"}, LimitKind::None, 0, 0, {}, {}},
      {{"30мин", "ещё"}, LimitKind::None, 0, 0, {}, {}},
      {{"Ends", "in", "2"}, LimitKind::None, 0, 0, {}, {}},
      {{"5дн."}, LimitKind::None, 0, 0, {}, {}},
      // Counts with their units and signs.
      {{"×500"}, LimitKind::None, 0, 0, {500}, {}},
      {{"×10", "+30"}, LimitKind::None, 0, 0, {10, 30}, {}},
      {{"Осколки", "х10"}, LimitKind::None, 0, 0, {10}, {"осколки"}},  // the sign read as a Cyrillic letter
      {{"x"}, LimitKind::None, 0, 0, {}, {"x"}},
      {{"xp"}, LimitKind::None, 0, 0, {}, {"xp"}},
      {{"хлеб"}, LimitKind::None, 0, 0, {}, {"хлеб"}},
      {{"1,5м"}, LimitKind::None, 0, 0, {1'500'000}, {}},
      {{"2", "тыс."}, LimitKind::None, 0, 0, {2000}, {}},
      {{"700K"}, LimitKind::None, 0, 0, {700'000}, {}},
      {{"700", "K"}, LimitKind::None, 0, 0, {700'000}, {}},
      {{"700", "k"}, LimitKind::None, 0, 0, {700'000}, {}},
      {{"3", "млн"}, LimitKind::None, 0, 0, {3'000'000}, {}},
      {{"50%"}, LimitKind::None, 0, 0, {50}, {}},
      {{"500x"}, LimitKind::None, 0, 0, {}, {}},
      {{"1", "500"}, LimitKind::None, 0, 0, {1500}, {}},
      {{"1", "500", "000"}, LimitKind::None, 0, 0, {1500, 0}, {}},
      {{"2.5k", "энергии"}, LimitKind::None, 0, 0, {2500}, {"энергии"}},
      {{"Серебро", "—", "100"}, LimitKind::None, 0, 0, {100}, {"серебро"}},
  };
  for (const auto& c : cases) {
    std::vector<OcrWord> w;
    line(w, c.words, 200);
    CardTexts t = parse_card_texts(w, card());
    std::string what = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    EXPECT_EQ(t.limit_kind, c.kind) << what;
    EXPECT_EQ(t.limit_done, c.done) << what;
    EXPECT_EQ(t.limit, c.limit) << what;
    EXPECT_EQ(t.numbers, c.numbers) << what;
    EXPECT_EQ(t.words, c.kept_words) << what;
    EXPECT_FALSE(t.title) << what;
  }
}

// The multiplication sign of a count as the recogniser reads it: the sign
// itself, the Latin or Cyrillic letter x in either case, or another mark
// (an asterisk, a guillemet, ">", a quotation mark); each is a count, never a word.
TEST(CardTexts, CountSignForms) {
  struct Case {
    const char* text;
    std::vector<double> numbers;
  } cases[] = {
      {"×10", {10}},          {"x10", {10}},   {"X10", {10}},  {"х10", {10}},    {"Х10", {10}},
      {"*10", {10}},          {"«10", {10}},   {">10.", {10}}, {"“500,", {500}}, {"+×10", {10}},
      {"х1,5м", {1'500'000}}, {"Х2к", {2000}}, {"хх", {}},     {"х", {}},        {"×", {}},
  };
  for (const auto& c : cases) {
    std::vector<OcrWord> w;
    line(w, {"Осколки", c.text}, 200);
    CardTexts t = parse_card_texts(w, card());
    EXPECT_EQ(t.numbers, c.numbers) << c.text;
    EXPECT_EQ(t.words.front(), "осколки") << c.text;
    if (!c.numbers.empty()) {
      EXPECT_EQ(t.words.size(), 1u) << c.text;
    }
  }
}

// Two offers with the same title and limit that differ only in their count
// are told apart by the count read with a letter for its sign.
TEST(CardMatch, OffersThatDifferOnlyInTheirCount) {
  std::vector<OcrWord> w;
  line(w, {"Элитный", "набор"}, 110, 30);
  line(w, {"Лимит:", "0/2"}, 190);
  line(w, {"х10", "х3"}, 220);
  CardTexts t = parse_card_texts(w, card());
  ASSERT_EQ(t.numbers, (std::vector<double>{10, 3}));
  auto ten = score_card_match(t, 0, core::Json::parse(R"({"limit":2,"title":"Элитный набор","lines":[{"n":10}]})"));
  auto twenty = score_card_match(t, 1, core::Json::parse(R"({"limit":2,"title":"Элитный набор","lines":[{"n":20}]})"));
  ASSERT_TRUE(ten && twenty);
  EXPECT_EQ(ten->second, 6);
  EXPECT_EQ(twenty->second, 3);
}

TEST(CardTexts, TitleIsTheTallestEarlyLine) {
  std::vector<OcrWord> w;
  line(w, {"Большой", "набор"}, 110, 26);
  line(w, {"Огромный", "набор"}, 140, 30);
  line(w, {"Равный", "набор"}, 175, 30);      // the same height: does not replace it
  line(w, {"Низкий", "заголовок"}, 300, 40);  // below the top 35 %
  EXPECT_EQ(parse_card_texts(w, card()).title, "Огромный набор");

  std::vector<OcrWord> short_words;
  line(short_words, {"ЗА", "1$"}, 110, 30);  // no word of 4 letters
  EXPECT_FALSE(parse_card_texts(short_words, card()).title);
}

TEST(CardTexts, WhichWordsBelongToTheCard) {
  CardBox c = card();
  std::vector<OcrWord> w = {
      {"левое", "левое", 60, 200, 40, 16},     // centre left of the card
      {"внутри", "внутри", 150, 200, 60, 16},  // inside
      {"цена", "цена", 200, 440, 40, 16},      // centre within 0.2 price heights above the price
  };
  auto words = card_words_of(w, c);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "внутри");

  // With fewer than three price boxes the header band is not the card's,
  // unless its word is as tall as the price text nearly.
  c.y = 0;
  c.top_band = 120;
  std::vector<OcrWord> header = {{"Магазин", "Магазин", 150, 50, 60, 16}, {"Набор", "Набор", 150, 80, 60, 18}};
  words = card_words_of(header, c);
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0].text, "Набор");
}

TEST(CardTexts, AnEndTimerLowOnTheCardDropsWhatWasReadAboveIt) {
  for (float y : {200.0f, 300.0f}) {  // 40 % of the text area is at y 240
    std::vector<OcrWord> w;
    line(w, {"ЭЛИТНЫЙ", "НАБОР"}, 110, 30);
    line(w, {"Лимит:", "1/3"}, 150);
    line(w, {"10", "сфер"}, 180);
    line(w, {"осталось", "2д", "5ч"}, y);
    CardTexts t = parse_card_texts(w, card());
    EXPECT_EQ(t.title, "ЭЛИТНЫЙ НАБОР");
    if (y > 240) {
      EXPECT_EQ(t.limit_kind, LimitKind::None);
      EXPECT_TRUE(t.numbers.empty());
      EXPECT_TRUE(t.words.empty());
    } else {
      EXPECT_EQ(t.limit, 3);
      EXPECT_EQ(t.numbers, std::vector<double>{10});
      EXPECT_EQ(t.words, (std::vector<std::string>{"элитный", "набор", "сфер"}));
    }
  }
}

TEST(CardMatch, TitleWordRule) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  } cases[] = {
      {"осколков", "осколки", true},                                       // common 5, shorter 7: needs 5
      {"элитного", "элитный", true},                                       // common 5, shorter 7: needs 5
      {"элитного", "элитарный", false},                                    // common 4, shorter 8: needs 6
      {"сфер", "сфера", true},                                             // needs 4
      {"сфер", "сфин", false},          {"дух", "дух", true},              // three characters: only when equal
      {"дух", "духи", false},           {"legendary", "iegendary", true},  // "l" read as "i"
      {"tome", "tomes", true},
  };
  for (const auto& c : cases) EXPECT_EQ(title_words_match(c.a, c.b), c.match) << c.a << " " << c.b;
}

TEST(CardMatch, ScoreTable) {
  auto texts_of = [](LimitKind kind, std::int64_t limit, std::vector<std::string> words, std::vector<double> numbers,
                     bool title) {
    CardTexts t;
    t.limit_kind = kind;
    t.limit = limit;
    t.words = std::move(words);
    t.numbers = std::move(numbers);
    if (title) t.title = "Заголовок";
    return t;
  };
  const std::vector<std::string> ELITE = {"элитный", "набор", "осколков"};
  struct Case {
    const char* what;
    CardTexts texts;
    const char* candidate;
    std::optional<std::int32_t> score;
  } cases[] = {
      {"limit equal", texts_of(LimitKind::Fraction, 2, {}, {}, false), R"({"limit":2})", 2},
      {"limit differs", texts_of(LimitKind::Single, 2, {}, {}, false), R"({"limit":3})", std::nullopt},
      {"no limit on the offer", texts_of(LimitKind::Single, 2, {}, {}, false), R"({"limit":null})", -1},
      {"no limit on the card", texts_of(LimitKind::None, 0, {}, {}, false), R"({"limit":3})", 0},
      {"title all words", texts_of(LimitKind::None, 0, ELITE, {}, true), R"({"title":"Элитный набор осколков"})", 3},
      {"title none, card titled", texts_of(LimitKind::None, 0, {"сферы"}, {}, true),
       R"({"title":"Элитный набор осколков"})", -2},
      {"title none, card untitled", texts_of(LimitKind::None, 0, {"сферы"}, {}, false),
       R"({"title":"Элитный набор осколков"})", 0},
      {"title one of three", texts_of(LimitKind::None, 0, {"набор"}, {}, true), R"({"title":"Элитный набор осколков"})",
       -2},
      {"title two of three", texts_of(LimitKind::None, 0, {"набор", "осколки"}, {}, true),
       R"({"title":"Элитный набор осколков"})", 3},
      {"title of short pieces only", texts_of(LimitKind::None, 0, {}, {}, true), R"({"title":"Gem Box"})", 0},
      {"counts all found", texts_of(LimitKind::None, 0, {}, {10, 3, 5}, false),
       R"({"lines":[{"n":10},{"n":3},{"n":5}]})", 3},
      {"counts capped at 4", texts_of(LimitKind::None, 0, {}, {1, 2, 3, 4, 5}, false),
       R"({"lines":[{"n":1},{"n":2},{"n":3},{"n":4},{"n":5}]})", 4},
      {"count within 1 %", texts_of(LimitKind::None, 0, {}, {1005}, false), R"({"lines":[{"n":1000}]})", 1},
      {"counts none found, many numbers", texts_of(LimitKind::None, 0, {}, {100, 200}, false),
       R"({"lines":[{"n":5},{"n":7}]})", -2},
      {"counts none found, one number", texts_of(LimitKind::None, 0, {}, {100}, false),
       R"({"lines":[{"n":5},{"n":7}]})", 0},
      {"everything", texts_of(LimitKind::Fraction, 2, ELITE, {10, 3, 5}, true),
       R"({"limit":2,"title":"Элитный набор осколков","lines":[{"n":10},{"n":3},{"n":5},{"k":"x"}]})", 8},
  };
  for (const auto& c : cases) {
    auto got = score_card_match(c.texts, 7, core::Json::parse(c.candidate));
    if (!c.score) {
      EXPECT_FALSE(got) << c.what;
      continue;
    }
    ASSERT_TRUE(got) << c.what;
    EXPECT_EQ(got->first, 7u) << c.what;
    EXPECT_EQ(got->second, *c.score) << c.what;
  }
}

}  // namespace
}  // namespace qz::app::offers
