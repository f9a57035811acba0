#include "src/screen/classify.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/screen/screen_mock.h"

namespace qz::app::screen {
namespace {

using platform::OcrWord;
using platform::sim::line_words;
using platform::sim::SimRecognizer;
using namespace testing;

TEST(PhraseHits, WordsMatchWithinOneLine) {
  struct Case {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string_view> phrases;
    int hits;
  } cases[] = {
      {{{"Портал", "призыва"}}, {"Портал призыва", "призыва", "Summon Portal"}, 2},
      // Glued into one word: the 7-letter "призыва" is inside it.
      {{{"ПорталПризыва"}}, {"Портал призыва", "призыва", "Summon Portal"}, 1},
      // Words of 4 letters or fewer must be equal.
      {{{"Банки"}, {"Gemsx"}, {"Бой!"}}, {"Банк", "Gems", "Бой"}, 1},
      {{{"Банк"}, {"Gems"}}, {"Банк", "Gems"}, 2},
      // A phrase found on several lines still counts once.
      {{{"Bank"}, {"Bank"}, {"Daily"}}, {"Bank", "Daily"}, 2},
      // The words of a phrase must be consecutive and on one line.
      {{{"Summon", "the", "Portal"}}, {"Summon Portal"}, 0},
      {{{"Summon"}, {"Portal"}}, {"Summon Portal"}, 0},
      {{{"the", "SUMMON", "PORTAL!"}}, {"Summon Portal"}, 1},
      // "Арена 3х3": Cyrillic and Latin x are different letters.
      {{{"Арена", "3x3"}}, {"Арена 3х3"}, 0},
      {{{"Арена", "3x3"}}, {"Арена 3x3"}, 1},
      {{{"лассическая", "арена"}}, {"Классическая арена"}, 0},
      {{{"Ёжедневные"}}, {"Ежедневные"}, 1},
      // A phrase with no words matches nothing.
      {{{"—"}}, {"—", "!"}, 0},
      {{}, {"Bank"}, 0},
  };
  for (const auto& c : cases) {
    std::vector<OcrWord> words;
    float y = 0;
    for (const auto& l : c.lines) {
      auto lw = line_words(l, 0, y += 30);
      words.insert(words.end(), lw.begin(), lw.end());
    }
    EXPECT_EQ(count_phrase_hits(words, c.phrases), c.hits) << (c.lines.empty() ? "" : c.lines[0][0]);
  }
}

struct ScreenCase {
  const char* label;
  std::vector<std::pair<std::uint32_t, std::vector<std::string>>> lines;  // region colour, one line each
  std::vector<std::string> rule2_line;                                    // the left column, rule 2's crop
  std::string screen;
};

TEST(ClassifyScreen, RulesInOrder) {
  const ScreenCase cases[] = {
      {"summon title", {{TITLE, {"Портал", "призыва"}}}, {}, "summon"},
      {"glued title", {{TITLE, {"порталпризыва"}}}, {}, "summon"},
      {"shard list", {}, {"Mystery", "Shard", "Ancient", "Shard"}, "summon"},
      {"one shard only", {}, {"Mystery", "Shard"}, "other"},
      {"results", {{RESULTS, {"Summoned", "Champions"}}}, {}, "summon"},
      {"tag arena", {{TITLE, {"Арена", "3", "на", "3"}}}, {}, "tag_arena"},
      {"classic arena", {{TITLE, {"Classic", "Arena"}}}, {}, "arena"},
      {"first letter lost", {{TITLE, {"лассическая", "арена"}}}, {}, "arena"},
      {"shop menu", {{LEFT, {"Наборы"}}, {LEFT, {"Банк"}}}, {}, "shop"},
      {"shop with only the bank", {{LEFT, {"Банк"}}, {TITLE, {"Магазин"}}}, {}, "shop"},
      {"title is more than the word", {{LEFT, {"Банк"}}, {TITLE, {"Магазин", "скидок"}}}, {}, "other"},
      {"battle", {{ROUND, {"Раунд", "2/3"}}}, {}, "battle"},
      {"city", {{BOTTOM, {"Champions"}}}, {}, "city"},
      // The first rule that matches wins: a summon caption over a city bar.
      {"summon before city", {{BOTTOM, {"Битва"}}, {TITLE, {"Summon", "Portal"}}}, {}, "summon"},
      {"nothing", {}, {}, "other"},
  };
  auto frame = mock_frame();
  auto shop_size = crop_size(frame, screen_rules()[6].region);
  auto rule2_size = crop_size(frame, screen_rules()[1].region);
  ASSERT_NE(shop_size, rule2_size);
  for (const auto& c : cases) {
    SimRecognizer ocr;
    std::map<std::uint32_t, std::vector<OcrWord>> words;
    float y = 0;
    for (const auto& [colour, line] : c.lines) {
      auto lw = line_words(line, 10, y += 30);
      words[colour].insert(words[colour].end(), lw.begin(), lw.end());
    }
    for (auto& [colour, list] : words) {
      if (colour == LEFT)
        ocr.set_words(LEFT, shop_size.first, shop_size.second, list);
      else
        ocr.set_words(colour, list);
    }
    if (!c.rule2_line.empty()) ocr.set_words(LEFT, rule2_size.first, rule2_size.second, line_words(c.rule2_line, 0, 0));
    EXPECT_EQ(classify_screen(ocr, frame), c.screen) << c.label;
    // Each distinct region is recognised once, six at most; no enlargement.
    auto sizes = ocr.sizes();
    EXPECT_LE(sizes.size(), 6u) << c.label;
    std::set<std::pair<int, int>> distinct(sizes.begin(), sizes.end());
    EXPECT_EQ(distinct.size(), sizes.size()) << c.label;
  }
  // "other" tries every region: exactly six recognitions, at capture size.
  SimRecognizer ocr;
  classify_screen(ocr, frame);
  ASSERT_EQ(ocr.sizes().size(), 6u);
  EXPECT_EQ(ocr.sizes()[0], crop_size(frame, TITLE_REGION));
}

TEST(ClassifyScreen, FailingRecognitionIsNoWords) {
  SimRecognizer ocr;
  ocr.set_words(TITLE, line_words({"Summon", "Portal"}, 0, 0));
  ocr.set_error("engine broke");
  EXPECT_EQ(classify_screen(ocr, mock_frame()), "other");
  // A frame too small for any region crop.
  SimRecognizer quiet;
  EXPECT_EQ(classify_screen(quiet, platform::sim::solid_frame(64, 64, 0)), "other");
  EXPECT_EQ(quiet.sizes().size(), 1u);  // only the left column is 16 pixels both ways
}

OcrWord label(std::string text, std::string line, float h) {
  return OcrWord{std::move(text), std::move(line), 0, 0, 50, h};
}

TEST(ShardLabels, TypesCandidatesAndTheClearlyTallest) {
  struct Case {
    const char* label;
    std::vector<OcrWord> words;
    std::optional<std::string> shard;
  } cases[] = {
      {"taller ancient", {label("Древний", "Древний осколок", 40), label("Темный", "Темный осколок", 30)}, "ancient"},
      {"not clearly taller", {label("Древний", "Древний осколок", 40), label("Темный", "Темный осколок", 36)}, {}},
      {"one label", {label("Void", "Void Shard", 22)}, "void"},
      {"digits glued in front", {label("12древний", "12древний осколок", 30)}, "ancient"},
      {"first letter lost, long stem", {label("акральный", "акральный осколок", 30)}, "sacred"},
      // A 5-letter stem is too short for the lost-letter rule: an unknown label.
      {"first letter lost, short stem", {label("ревний", "ревний осколок", 30)}, {}},
      {"unknown tallest", {label("ревний", "ревний осколок", 40), label("Void", "Void Shard", 30)}, {}},
      {"unknown smaller", {label("ревний", "ревний осколок", 20), label("Void", "Void Shard", 30)}, "void"},
      {"the word shard is no label",
       {label("Осколки", "Осколки", 60), label("Mystery", "Mystery Shard", 30)},
       "mystery"},
      {"lines without shard are skipped",
       {label("Древний", "Древний храм", 60), label("Void", "Void Shard", 30)},
       "void"},
      {"long line: no unknown label",
       {label("Легенда", "Легенда дня осколок недели", 60), label("Void", "Void Shard", 30)},
       "void"},
      {"short words are no label", {label("Сет", "Сет осколок", 60), label("Void", "Void Shard", 30)}, "void"},
      {"digits are no label", {label("x10", "x10 осколок", 60), label("Void", "Void Shard", 30)}, "void"},
      {"primal and rainbow",
       {label("Primal", "Primal Shard", 30), label("Призматический", "Призматический осколок", 45)},
       "rainbow"},
      // The same type twice keeps its tallest word.
      {"same type",
       {label("Ancient", "Ancient Shard", 20), label("Древний", "Древний осколок", 50),
        label("Void", "Void Shard", 40)},
       "ancient"},
      {"equal heights keep order, so none", {label("Void", "Void Shard", 30), label("Sacred", "Sacred Shard", 30)}, {}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(select_shard(shard_candidates(c.words)), c.shard) << c.label;
}

}  // namespace
}  // namespace qz::app::screen
