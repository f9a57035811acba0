// Real Tesseract on mock game screens (drawn as HTML and screenshotted with
// headless Chromium by data/make_screens.py) at 1280x720 and 1920x1080.

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "src/screen/classify.h"
#include "src/screen/ocr.h"
#include "src/screen/ocr_text.h"
#include "tests/support/require_tools.h"

namespace qz::app::screen {
namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/screen/data/";

// The program gives a recognition (and the wait for the shared engine) 20 s;
// these tests read whole frames, some at twice their size, from several
// threads under the sanitizers, on machines that may be busy: they check
// what is read, not how fast, so they allow far longer.
platform::TesseractOptions patient(platform::TesseractOptions options = {}) {
  options.deadline_ms = 10 * 60 * 1000;
  return options;
}

struct Expected {
  const char* file;
  const char* screen;
  std::optional<std::string> shard;
  bool results;
};

TEST(TesseractScreens, EachMockScreenIsNamedWithItsShardAndResults) {
  QZ_REQUIRE_TOOLS("tesseract");
  const Expected cases[] = {
      {"summon_ru_1280.png", "summon", "ancient", false},    {"summon_en_1920.png", "summon", "ancient", false},
      {"results_en_1280.png", "summon", std::nullopt, true}, {"shop_en_1280.png", "shop", std::nullopt, false},
      {"shop_ru_1920.png", "shop", std::nullopt, false},     {"arena_ru_1280.png", "arena", std::nullopt, false},
      {"battle_en_1920.png", "battle", std::nullopt, false}, {"city_en_1280.png", "city", std::nullopt, false},
      {"unrelated_1920.png", "other", std::nullopt, false},  {"blank_1280.png", "other", std::nullopt, false},
  };
  auto ocr = platform::tesseract_recognizer(patient());
  for (const auto& c : cases) {
    auto frame = platform::load_image_file(DATA + c.file);
    ASSERT_TRUE(frame) << frame.error();
    auto screen = classify_screen(*ocr, *frame);
    EXPECT_EQ(screen, c.screen) << c.file;
    SummonReading reading;
    if (screen == "summon") reading = read_summon(*ocr, *frame);
    EXPECT_EQ(reading.shard, c.shard) << c.file;
    EXPECT_EQ(reading.results, c.results) << c.file;
  }
}

TEST(TesseractScreens, WordsCarryTheirLineTextAndBoxes) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto frame = platform::load_image_file(DATA + "summon_ru_1280.png");
  ASSERT_TRUE(frame) << frame.error();
  auto ocr = platform::tesseract_recognizer(patient());
  auto words = ocr_frame(*ocr, *frame);
  ASSERT_TRUE(words) << words.error();
  ASSERT_FALSE(words->empty());
  for (const auto& w : *words) {
    // The line is its words joined by single spaces, this word among them.
    EXPECT_NE((" " + w.line + " ").find(" " + w.text + " "), std::string::npos) << w.line;
    EXPECT_EQ(w.line.find("  "), std::string::npos);
    EXPECT_GE(w.x, 0);
    EXPECT_GE(w.y, 0);
    EXPECT_GT(w.w, 0);
    EXPECT_GT(w.h, 0);
    EXPECT_LE(w.x + w.w, frame->width);
    EXPECT_LE(w.y + w.h, frame->height);
  }
  // Russian is read as Russian: the title line, in the title bar.
  auto title = std::find_if(words->begin(), words->end(),
                            [](const auto& w) { return normalize_ocr_text(w.line) == "портал призыва"; });
  ASSERT_NE(title, words->end());
  EXPECT_LT(title->y, 0.09f * frame->height);
  // The large label is the tallest word.
  auto tallest = std::max_element(words->begin(), words->end(), [](const auto& a, const auto& b) { return a.h < b.h; });
  EXPECT_EQ(normalize_ocr_text(tallest->line), "древний осколок");
}

TEST(TesseractScreens, EngineIsReusedOnItsThreadAndRecreatedWhenAsked) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto frame = platform::load_image_file(DATA + "arena_ru_1280.png");
  ASSERT_TRUE(frame) << frame.error();
  auto crop = crop_region(*frame, TITLE_REGION);
  ASSERT_TRUE(crop);
  auto reused = platform::tesseract_recognizer(patient());
  auto fresh = platform::tesseract_recognizer(patient({.reuse_engine = false}));
  auto a = reused->recognize(*crop);
  auto b = reused->recognize(*crop);
  auto c = fresh->recognize(*crop);
  ASSERT_TRUE(a && b && c);
  // The same answers either way.
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(*a, *c);
  ASSERT_FALSE(a->empty());
  EXPECT_EQ(normalize_ocr_text(a->front().line), "классическая арена");
  // Not an image: an error, not a crash.
  EXPECT_FALSE(reused->recognize(platform::CapturedFrame{10, 10, {}}));
}

TEST(TesseractScreens, OneEngineServesEveryRecognizerMethodAndThreadWithEachCallsOwnSettings) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto frame = platform::load_image_file(DATA + "shop_en_1280.png");
  ASSERT_TRUE(frame) << frame.error();
  auto title = crop_region(*frame, TITLE_REGION);
  ASSERT_TRUE(title);
  auto colours = platform::tesseract_recognizer(patient());
  auto text = platform::tesseract_recognizer(patient({.text_image = true}));
  using Read = std::function<std::expected<std::vector<platform::OcrWord>, std::string>()>;
  const std::vector<Read> reads = {
      [&] { return colours->recognize(*title); },
      [&] { return text->recognize(*title); },
      [&] { return text->recognize_text_areas(*frame, false); },
      [&] { return colours->recognize_text_areas(*frame, false); },
  };
  // Each read alone, then all of them at once from threads of their own,
  // twice over: the answers do not depend on what the engine read before.
  const int made_before = platform::tesseract_engines_made();
  std::vector<std::vector<platform::OcrWord>> alone;
  for (const auto& read : reads) {
    auto words = read();
    ASSERT_TRUE(words) << words.error();
    ASSERT_FALSE(words->empty());
    alone.push_back(*words);
  }
  std::vector<std::expected<std::vector<platform::OcrWord>, std::string>> together(2 * reads.size());
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < together.size(); ++i)
      threads.emplace_back([&, i] { together[i] = reads[i % reads.size()](); });
  }
  for (std::size_t i = 0; i < together.size(); ++i) {
    ASSERT_TRUE(together[i]) << together[i].error();
    EXPECT_EQ(*together[i], alone[i % reads.size()]) << "read " << i % reads.size();
  }
  // The language data was loaded at most once (none when an earlier test
  // made the engine).
  EXPECT_LE(platform::tesseract_engines_made() - made_before, 1);
}

TEST(TesseractScreens, ReadingOnlyTheTextAreasFindsTheWordsOfTheWholePicture) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto ocr = platform::tesseract_recognizer(patient({.text_image = true}));
  for (const char* file : {"shop_ru_1920.png", "shop_en_1280.png", "summon_ru_1280.png"}) {
    auto frame = platform::load_image_file(DATA + file);
    ASSERT_TRUE(frame) << frame.error();
    for (bool twice : {false, true}) {
      auto whole = twice ? ocr->recognize(platform::enlarged_twice(*frame)) : ocr->recognize(*frame);
      auto areas = ocr->recognize_text_areas(*frame, twice);
      ASSERT_TRUE(whole) << file << ": " << whole.error();
      ASSERT_TRUE(areas) << file << ": " << areas.error();
      // The words that hold text; a mark read as no text (a lone dash of a
      // button's edge) may come with one way of reading and not the other.
      auto texts = [](const std::vector<platform::OcrWord>& words) {
        std::vector<std::string> out;
        for (const auto& w : words)
          if (auto n = normalize_ocr_text(w.text); !n.empty()) out.push_back(n);
        std::sort(out.begin(), out.end());
        return out;
      };
      EXPECT_EQ(texts(*areas), texts(*whole)) << file << (twice ? " at twice its size" : "");
      for (const auto& w : *areas) {
        EXPECT_GE(w.x, 0) << file;
        EXPECT_GE(w.y, 0) << file;
        EXPECT_LE(w.x + w.w, frame->width) << file;
        EXPECT_LE(w.y + w.h, frame->height) << file;
      }
    }
  }
  EXPECT_FALSE(ocr->recognize_text_areas(platform::CapturedFrame{10, 10, {}}, false));
}

}  // namespace
}  // namespace qz::app::screen
