#include "src/screen/classify.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // The shop's menu is read as part of the left column (rule 2's crop).
    for (auto& [colour, list] : words) {
      if (colour == LEFT)
        ocr.set_words(LEFT, rule2_size.first, rule2_size.second, list);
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
  // "other" tries every region: five recognitions, at capture size; the
  // shop's menu, which lies within the left column, is not read again.
  SimRecognizer ocr;
  classify_screen(ocr, frame);
  const auto read = ocr.sizes();
  ASSERT_EQ(read.size(), 5u);
  EXPECT_EQ(read[0], crop_size(frame, TITLE_REGION));
  EXPECT_EQ(std::count(read.begin(), read.end(), shop_size), 0);
}

TEST(ClassifyScreen, TheShopMenuIsTheLeftColumnsWordsWithinIt) {
  auto frame = mock_frame();
  const auto rule2 = *crop_box(frame, screen_rules()[1].region);
  const auto menu = *crop_box(frame, screen_rules()[6].region);
  ASSERT_TRUE(rule2.holds(menu));
  const auto [w, h] = crop_size(frame, screen_rules()[1].region);
  // Words in the left column's crop pixels; the menu starts at the same
  // corner, so only the right and bottom edges decide.
  const float right = static_cast<float>(menu.x + menu.w - rule2.x),
              bottom = static_cast<float>(menu.y + menu.h - rule2.y);
  struct Case {
    const char* label;
    float bank_x, bank_y;  // where the second caption lies; "Наборы" lies at (10, 30)
    std::string screen;
  } cases[] = {
      {"both within the menu", 10, 80, "shop"},
      {"right at the menu's edges", right - 80, bottom - 20, "shop"},
      {"across the menu's right edge", right - 20, 80, "other"},
      {"right of the menu", right + 5, 80, "other"},
      {"below the menu", 10, bottom + 2, "other"},
  };
  for (const auto& c : cases) {
    SimRecognizer ocr;
    std::vector<OcrWord> words = line_words({"Наборы"}, 10, 30);
    words.push_back(line_words({"Банк"}, c.bank_x, c.bank_y).front());
    ocr.set_words(LEFT, w, h, words);
    EXPECT_EQ(classify_screen(ocr, frame), c.screen) << c.label;
  }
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

// Something drawn as sharply as text: a white stroke in every third column.
void draw_strokes(CapturedFrame& f, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  for (std::int32_t c = x; c < x + w; c += 3) platform::sim::fill_rect(f, c, y, 1, h, 0xF0F0F0);
}

TEST(EdgeBands, RowsWithSharpEdgesFormBands) {
  auto f = platform::sim::solid_frame(400, 300, 0x202020);
  // Smooth gradients, down and across, have no edges worth the name.
  for (std::int32_t y = 0; y < 40; ++y) platform::sim::fill_rect(f, 0, y, 400, 1, 0x010101 * (0x20 + 2 * y));
  for (std::int32_t x = 0; x < 400; ++x) platform::sim::fill_rect(f, x, 50, 1, 40, 0x010101 * (0x20 + x / 2));
  draw_strokes(f, 100, 100, 60, 20);
  // Two blank rows inside one line keep it one band; three split it.
  draw_strokes(f, 100, 122, 60, 8);
  draw_strokes(f, 100, 200, 60, 10);
  draw_strokes(f, 100, 213, 60, 10);
  auto bands = edge_bands(f);
  ASSERT_EQ(bands.size(), 3u);
  EXPECT_EQ(std::pair(bands[0].top, bands[0].bottom), std::pair(100, 130));
  EXPECT_EQ(std::pair(bands[1].top, bands[1].bottom), std::pair(200, 210));
  EXPECT_EQ(std::pair(bands[2].top, bands[2].bottom), std::pair(213, 223));
  EXPECT_TRUE(edge_bands(platform::sim::solid_frame(400, 300, 0x808080)).empty());
  EXPECT_TRUE(edge_bands(CapturedFrame{4, 4, {}}).empty());  // malformed
}

// The shard region read band by band, the tallest first: a recogniser that
// answers each band's crop (told apart by their heights) and counts them.
TEST(ShardWords, OnlyTheBandsThatCanDecideAreRead) {
  constexpr std::uint32_t GROUND = 0x202020;
  auto frame = platform::sim::solid_frame(1280, 600, GROUND);
  // Bands of 60, 30 and 24 rows; read with a third of their height (at
  // least 6 rows) around them: crops 100, 50 and 40 rows high.
  draw_strokes(frame, 500, 300, 400, 60);
  draw_strokes(frame, 20, 50, 200, 30);
  draw_strokes(frame, 20, 150, 200, 24);
  struct Case {
    const char* label;
    std::vector<OcrWord> tall, middle, low;
    std::optional<std::string> shard;
    std::size_t reads;
  } cases[] = {
      // 54 is more than 1.15 times anything 30 rows could hold: one read.
      {"clearly tallest at once", line_words({"Ancient", "Shard"}, 500, 20, 54),
       line_words({"Mystery", "Shard"}, 20, 10, 28), line_words({"Void", "Shard"}, 20, 8, 22), "ancient", 1},
      // The tallest band holds no label: the others decide.
      {"tallest band is no label", line_words({"Summon", "now"}, 500, 20, 50),
       line_words({"Mystery", "Shard"}, 20, 10, 28), line_words({"Void", "Shard"}, 20, 8, 22), "mystery", 3},
      // Two labels too close to tell apart, and nothing left that could be
      // taller than the second: the third band is not read.
      {"undecided without the rest", line_words({"Ancient", "Shard"}, 500, 20, 40),
       line_words({"Void", "Shard"}, 20, 10, 36), line_words({"Sacred", "Shard"}, 20, 8, 22), std::nullopt, 2},
      // The band left could hold a label taller than the second (its rows
      // allow 31) though not than the tallest (34), and the tallest is not
      // clearly the tallest against that: it is read, and its label makes
      // the two tallest too close to tell apart.
      {"the band left could change the second", line_words({"Ancient", "Shard"}, 500, 20, 34),
       line_words({"Void", "Shard"}, 20, 10, 20), line_words({"Sacred", "Shard"}, 20, 8, 30), std::nullopt, 3},
      {"no words anywhere", {}, {}, {}, std::nullopt, 3},
  };
  for (const auto& c : cases) {
    SimRecognizer ocr;
    ocr.set_words(GROUND, 1280, 100, c.tall);
    ocr.set_words(GROUND, 1280, 50, c.middle);
    ocr.set_words(GROUND, 1280, 40, c.low);
    auto words = read_shard_words(ocr, frame);
    EXPECT_EQ(select_shard(shard_candidates(words)), c.shard) << c.label;
    EXPECT_EQ(ocr.sizes().size(), c.reads) << c.label;
  }
  // Words come back in the region's pixels.
  SimRecognizer ocr;
  ocr.set_words(GROUND, 1280, 100, line_words({"Ancient", "Shard"}, 500, 20, 54));
  auto words = read_shard_words(ocr, frame);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words[0].y, 280 + 20);
}

TEST(ShardWords, RegionsThatDoNotSplitAreReadWhole) {
  SimRecognizer ocr;
  ocr.set_words(0x202020, line_words({"Void", "Shard"}, 0, 0));
  // No edges at all, and edges in most rows (art): one recognition of the whole crop.
  auto blank = platform::sim::solid_frame(640, 300, 0x202020);
  auto art = blank;
  for (std::int32_t y = 0; y < 300; y += 4) draw_strokes(art, 100, y, 200, 3);
  for (const auto* frame : {&blank, &art}) {
    SimRecognizer counted;
    counted.set_words(0x202020, line_words({"Void", "Shard"}, 0, 0, 30));
    EXPECT_EQ(select_shard(shard_candidates(read_shard_words(counted, *frame))), "void");
    EXPECT_EQ(counted.sizes(), (std::vector<std::pair<int, int>>{{640, 300}}));
  }
}

}  // namespace
}  // namespace qz::app::screen
