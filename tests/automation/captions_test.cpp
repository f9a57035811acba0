#include "src/automation/captions.h"

#include <gtest/gtest.h>

#include <random>

#include "src/screen/ocr_text.h"
#include "tests/support/subprocess.h"

namespace qz::app::automation {
namespace {

// One recognised line: its words side by side from x, each 12 px a character.
Words line(const std::string& text, float x, float y, float h = 20) {
  Words out;
  for (const auto& t : split_words(text)) {
    const float w = 12.0f * static_cast<float>(char_count(t));
    out.push_back(OcrWord{t, text, x, y, w, h});
    x += w + 8;
  }
  return out;
}

Words lines_of(std::initializer_list<Words> lines) {
  Words out;
  for (const auto& l : lines) out.insert(out.end(), l.begin(), l.end());
  return out;
}

using List = std::vector<std::string>;

// The captions of the matches, in order, each with its place.
std::vector<std::string> found(const Words& words, const List& captions, const List& allow = {}) {
  std::vector<std::string> out;
  for (const auto& m : find_label(words, captions, allow))
    out.push_back(m.caption + "@" + std::to_string(static_cast<int>(m.x)) + "," +
                  std::to_string(static_cast<int>(m.y)));
  return out;
}

TEST(FindLabel, TheMatchingRule) {
  struct Case {
    const char* recognised;
    List captions;
    bool matches;
  };
  const Case cases[] = {
      {"claim", {"Claim"}, true},
      {"claimall", {"Claim"}, true},  // five letters: contained is enough
      {"ок", {"Ок"}, true},
      {"окно", {"Ок"}, false},  // shorter captions must be equal
      {"Claimed all", {"Claim all"}, true},
      {"claim al", {"Claim all"}, false},
      {"claim", {"Claim all"}, false},
      {"Забрать всё", {"Забрать все"}, true},  // ё read as е
      {"ЗАБРАТЬ!", {"Забрать"}, true},
      {"Собрать", {"Забрать"}, false},
      {"", {"Забрать"}, false},
      {"Забрать", {}, false},
      {"Забрать", {"!!"}, false},  // a caption without words matches nowhere
  };
  for (const auto& c : cases) {
    auto words = line(c.recognised, 100, 100);
    EXPECT_EQ(!find_label(words, c.captions, {}).empty(), c.matches) << c.recognised;
  }
}

TEST(FindLabel, MoneyLinesBlockedNeighboursAndAllowedWords) {
  // Lines with a real-money price yield nothing, whatever the caption.
  for (const char* text : {"Забрать за 499 ₽", "Забрать 500р", "Забрать 99 руб.", "Забрать USD 5"})
    EXPECT_TRUE(found(line(text, 10, 10), {"Забрать"}).empty()) << text;
  EXPECT_EQ(found(line("Забрать 500 монет", 10, 10), {"Забрать"}).size(), 1u);

  // A caption within four of its heights of «Купить» on the same line is never found; farther it is.
  EXPECT_TRUE(found(line("Забрать Купить", 10, 10), {"Забрать"}).empty());
  Words far = line("Забрать", 10, 10);
  Words buy = line("Купить", 10 + 84 + 79, 10);
  for (auto& w : buy) w.line = "Забрать Купить";
  for (auto& w : far) w.line = "Забрать Купить";
  EXPECT_TRUE(found(lines_of({far, buy}), {"Забрать"}).empty());
  buy[0].x += 2;  // right edge + 4 heights is now left of «Купить»
  EXPECT_EQ(found(lines_of({far, buy}), {"Забрать"}).size(), 1u);

  // «Бой» is found only when allowed and recognised exactly.
  EXPECT_TRUE(found(line("Бой", 10, 10), {"Бой"}).empty());
  EXPECT_EQ(found(line("Бой", 10, 10), {"Бой"}, {"бой"}), List{"Бой@10,10"});
  EXPECT_EQ(found(line("Бой!", 10, 10), {"Бой"}, {"Бой"}).size(), 1u);
  // Allowed only when exact: «Battles» holds the blocked «battle» and is no exact match.
  EXPECT_TRUE(found(line("Battles", 10, 10), {"Battle"}, {"Battle"}).empty());
  EXPECT_EQ(found(line("Battle", 10, 10), {"Battle"}, {"Battle"}).size(), 1u);
  // An allowed phrase does not lift a blocked word beside it.
  EXPECT_TRUE(found(line("Бой Купить", 10, 10), {"Бой"}, {"Бой"}).empty());
}

TEST(FindLabel, ReadingOrderAndOneMatchPerPlace) {
  // Found on two lines: the higher first; on one row the left first.
  auto words = lines_of({line("Забрать", 300, 200), line("Забрать", 40, 100), line("Забрать", 500, 100)});
  EXPECT_EQ(found(words, {"Забрать"}), (List{"Забрать@40,100", "Забрать@500,100", "Забрать@300,200"}));
  words = lines_of({line("Забрать", 300, 100), line("Забрать", 40, 101)});
  EXPECT_EQ(found(words, {"Забрать"}), (List{"Забрать@40,101", "Забрать@300,100"}));
  // The same words matched by two captions give one match, carrying the first caption.
  EXPECT_EQ(found(line("Claim", 5, 5), {"Claim", "claim"}), List{"Claim@5,5"});
  // A caption matching twice in one line counts twice.
  EXPECT_EQ(found(line("ок и ок", 0, 0), {"Ок"}).size(), 2u);
  // The box is the union of the matched words; the line is the recognised line's text.
  auto m = find_label(line("Забрать все награды", 10, 20), List{"Забрать все"}, {});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].line, "Забрать все награды");
  EXPECT_EQ(m[0].caption, "Забрать все");
  EXPECT_EQ(m[0].box(), (Box{10, 20, 84 + 8 + 36, 20}));
  // Without the guards: money lines still give nothing, blocked words don't matter.
  EXPECT_EQ(find_caption_matches(line("Купить 100", 0, 0), List{"Купить"}).size(), 1u);
  EXPECT_TRUE(find_caption_matches(line("Купить 100 ₽", 0, 0), List{"Купить"}).empty());
  EXPECT_TRUE(find_label_lines(line("Купить 100 ₽", 0, 0), List{"Купить"}));
  EXPECT_TRUE(screen_has_money_price(lines_of({line("a", 0, 0), line("1 499 р", 0, 50)})));
  EXPECT_FALSE(screen_has_money_price(line("Награда 5", 0, 0)));
}

TEST(IsMoneyPrice, Table) {
  const std::pair<const char*, bool> cases[] = {
      {"499 ₽", true},    {"₽", false},       {"$5", true},        {"€", false},      {"1 499 р", true},
      {"500р", true},       {"р500", false},      {"99 руб.", true},   {"рублей", true},  {"USD", true},
      {"eur.", true},       {"Рубин", true},      {"привет р", false}, {"5 тенге", true}, {"byn", true},
      {"Рандом 12", false}, {"Reward 10", false}, {"р", false},        {"12 р.", true},   {"₸100", true},
  };
  for (const auto& [text, price] : cases) EXPECT_EQ(is_money_price(text), price) << text;
}

TEST(FindLabelFuzzy, ToleratesMisreadLettersButNotDigits) {
  auto m = find_label_fuzzy(line("Прадвинутые", 10, 10), List{"Продвинутые"}, {});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->caption, "Продвинутые");
  EXPECT_FALSE(find_label_fuzzy(line("Прадвинуие", 10, 10), List{"Продвинутые"}, {}));  // 3 edits > 11 / 5
  EXPECT_FALSE(find_label_fuzzy(line("Ак", 10, 10), List{"Ок"}, {}));                   // under 5 letters: exact only
  EXPECT_FALSE(find_label_fuzzy(line("Уравень 13", 10, 10), List{"Уровень 12"}, {}));
  EXPECT_TRUE(find_label_fuzzy(line("Уравень 12", 10, 10), List{"Уровень 12"}, {}));
  EXPECT_FALSE(find_label_fuzzy(line("Эташ 12", 10, 10), List{"Этаж 12"}, {}));  // under 5 letters
  // Words run together or split apart still match within one word more or less.
  EXPECT_TRUE(find_label_fuzzy(line("Желез ные Близнецы", 10, 10), List{"Железные Близнецы"}, {}));
  // Lines with blocked words or money never match fuzzily.
  EXPECT_FALSE(find_label_fuzzy(line("Прадвинутые Купить", 10, 10), List{"Продвинутые"}, {}));
  // The first of several, in reading order.
  auto words = lines_of({line("Драконн", 200, 300), line("Дракон", 500, 80)});
  auto first = find_label_fuzzy(words, List{"Драконы"}, {});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->y, 80);
}

TEST(ReadGemPrice, NumbersAndThousands) {
  auto values = [](const Words& w) {
    std::vector<std::uint32_t> out;
    for (const auto& p : read_gem_price(w)) out.push_back(p.value);
    return out;
  };
  auto word = [](std::string t, float x, float w = 30) { return OcrWord{t, t, x, 0, w, 20}; };
  EXPECT_EQ(values({word("1 500", 0)}), std::vector<std::uint32_t>{1500});
  EXPECT_EQ(values({word("1,500", 0)}), std::vector<std::uint32_t>{1500});
  EXPECT_EQ(values({word("1.500.000", 0)}), std::vector<std::uint32_t>{1500000});
  EXPECT_TRUE(values({word("1.5", 0)}).empty());
  EXPECT_TRUE(values({word("x10", 0)}).empty());
  EXPECT_TRUE(values({word("-5", 0)}).empty());
  EXPECT_EQ(values({word("2", 0, 10), word("000", 15), word("000", 50)}), (std::vector<std::uint32_t>{2000, 0}));
  EXPECT_EQ(values({word("2", 0, 10), word("000", 40)}), (std::vector<std::uint32_t>{2, 0}));  // too far apart
  EXPECT_EQ(values({word("2", 0, 10), word("x", 12, 2), word("000", 15)}), (std::vector<std::uint32_t>{2, 0}));
  EXPECT_EQ(values({word("99999999999", 0)}), std::vector<std::uint32_t>{4294967295u});
}

TEST(ReadCaptionNumbers, NumbersAfterCaptionPrefixes) {
  auto words = lines_of({line("Этаж 12", 0, 0), line("Этаж 7!", 0, 50), line("Этаж", 0, 100), line("Этаж 12", 0, 150),
                         line("Этаж абв", 0, 200)});
  auto r = read_caption_numbers(words, List{"Башня", "Этаж 3"});
  EXPECT_TRUE(r.found);
  EXPECT_EQ(r.first, 3u);
  EXPECT_EQ(r.numbers, (std::vector<std::uint32_t>{7, 12}));
  EXPECT_FALSE(read_caption_numbers(words, List{"Этаж"}).found);
}

TEST(RowContext, WordsLeftOfTheTapOnItsRowWithoutTimers) {
  Words words = {OcrWord{"Награда", "", 10, 100, 60, 20},  OcrWord{"2ч", "", 80, 100, 20, 20},
                 OcrWord{"x", "", 110, 100, 10, 20},       OcrWord{"Ниже", "", 10, 200, 40, 20},
                 OcrWord{"Забрать", "", 300, 100, 60, 20}, OcrWord{"12:30", "", 130, 100, 40, 20}};
  EXPECT_EQ(row_context_words(words, 80, 140, Box{300, 100, 60, 20}), (List{"награда", "1230"}));
  auto n = normalized_word_texts(words);
  ASSERT_EQ(n.size(), 5u);
  EXPECT_EQ(n[0].text, "награда");
  EXPECT_EQ(n[0].word, &words[0]);
}

// The same strings through Python's str.lower() and unicodedata.
TEST(TextNormalisation, AgreesWithPython) {
  if (!test::have_program("python3")) GTEST_SKIP() << "python3 missing";
  const std::vector<std::string> texts = {
      "Забрать ВСЁ!",        "  Ёжик  в   тумане ", "ΟΔΟΣ Σ",  "Straße", "İstanbul", "Ⅻ ① ٣ ½",
      "x\u00a0y\tz",         "500₽ / $5",         "Ǆemal ǅ", "ﬁnal",   "—«Бой»—",  "a\u0301b",
      "MiXeD 123 кИрИлЛиЦа", "日本語 テキスト",     "",        "   ",    "Ok-OK_ok", "Ⓐ ⓑ",
  };
  std::string input;
  for (const auto& t : texts) input += core::write_compact(core::Json(t)) + "\n";
  const std::string script = R"(
import sys, json, unicodedata
for raw in sys.stdin:
    s = json.loads(raw)
    t = s.lower().replace('ё', 'е')
    t = ''.join(c for c in t if c == ' ' or unicodedata.category(c)[0] in 'LN').strip(' ')
    letters = ''.join(c for c in s if c.isalpha())
    print(json.dumps([t, letters]))
)";
  auto r = test::run_process({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < r.out.size();) {
    auto end = r.out.find('\n', pos);
    lines.push_back(r.out.substr(pos, end - pos));
    pos = end + 1;
  }
  ASSERT_EQ(lines.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto expected = core::parse_json(lines[i]);
    ASSERT_TRUE(expected);
    EXPECT_EQ(screen::normalize_ocr_text(texts[i]), (*expected)[0].get<std::string>()) << texts[i];
    EXPECT_EQ(keep_letters(texts[i]), (*expected)[1].get<std::string>()) << texts[i];
  }
}

TEST(Levenshtein, AgreesWithPython) {
  if (!test::have_program("python3")) GTEST_SKIP() << "python3 missing";
  const std::vector<std::string> alphabet = {"а", "б", "о", "е", "ё", "a", "b", "o", "ж", "я"};
  std::mt19937 rng(33);
  std::vector<std::pair<std::string, std::string>> pairs = {{"", ""}, {"", "абв"}, {"продвинутые", "прадвинутые"}};
  for (int i = 0; i < 300; ++i) {
    auto make = [&] {
      std::string s;
      const int n = static_cast<int>(rng() % 9);
      for (int k = 0; k < n; ++k) s += alphabet[rng() % alphabet.size()];
      return s;
    };
    pairs.emplace_back(make(), make());
  }
  std::string input;
  for (const auto& [a, b] : pairs) input += core::write_compact(core::Json::array({a, b})) + "\n";
  const std::string script = R"(
import sys, json
def lev(a, b):
    prev = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        cur = [i]
        for j, y in enumerate(b, 1):
            cur.append(min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (x != y)))
        prev = cur
    return prev[-1]
for raw in sys.stdin:
    a, b = json.loads(raw)
    print(lev(a, b))
)";
  auto r = test::run_process({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::size_t pos = 0;
  for (const auto& [a, b] : pairs) {
    auto end = r.out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(levenshtein(a, b), std::stoul(r.out.substr(pos, end - pos))) << a << " / " << b;
    pos = end + 1;
  }
}

// A device whose screen never shows the caption; time moves only by its sleeps.
struct EmptyScreen final : InputDevice {
  std::uint64_t t = 1000;
  std::vector<std::uint64_t> reads;
  int guards = 0;
  bool is_dry() override { return false; }
  Status guard() override {
    ++guards;
    return {};
  }
  std::expected<Words, std::string> read_screen() override {
    reads.push_back(t);
    t += 100;  // a look takes time
    return Words{};
  }
  Status tap(const Box&) override { return {}; }
  Status tap_at(float, float) override { return {}; }
  Status drag(float, float, float, float) override { return {}; }
  std::optional<std::string> screen_kind() override { return std::nullopt; }
  std::optional<float> game_rect() override { return std::nullopt; }
  std::expected<Words, std::string> read_region(const Rect4&) override { return Words{}; }
  Status scroll(float, float, std::int32_t) override { return {}; }
  Status press_esc() override { return {}; }
  core::Json battle() override { return nullptr; }
  core::Json game_state() override { return nullptr; }
  void sleep_ms(std::uint64_t ms) override { t += ms; }
  void pause(std::uint64_t, std::uint64_t) override {}
  std::uint64_t now_ms() override { return t; }
};

TEST(WaitForLabel, LooksEvery350MsUntilTheTimePasses) {
  EmptyScreen once;
  auto r = wait_for_label(once, List{"Забрать"}, {}, 0);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  EXPECT_EQ(once.reads, std::vector<std::uint64_t>{1000});

  EmptyScreen d;
  r = wait_for_label(d, List{"Забрать"}, {}, 1000);
  ASSERT_TRUE(r);
  EXPECT_FALSE(*r);
  // Looks at 1000, 1450, 1900 (ends at 2000: at start + timeout, so none).
  EXPECT_EQ(d.reads, (std::vector<std::uint64_t>{1000, 1450, 1900}));
  EXPECT_EQ(d.guards, 3);
}

}  // namespace
}  // namespace qz::app::automation
