#include "src/screen/ocr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "core/json.h"
#include "platform/sim/desktop_sim.h"
#include "src/screen/ocr_text.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz::app::screen {
namespace {

using platform::sim::line_words;
using platform::sim::SimCapture;
using platform::sim::SimDesktop;
using platform::sim::SimRecognizer;
using platform::sim::solid_frame;

TEST(OcrFrame, LargeFramesAreHalvedOnceAndTheBoxesDoubledBack) {
  SimRecognizer ocr;
  ocr.set_words(0x112233, line_words({"Portal"}, 100, 50, 20));
  auto words = ocr_frame(ocr, solid_frame(3000, 2000, 0x112233));
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 1u);
  EXPECT_EQ((*words)[0].x, 200);
  EXPECT_EQ((*words)[0].y, 100);
  EXPECT_EQ((*words)[0].h, 40);
  // Only one halving, even when the half is still too large; odd sizes round down.
  ocr_frame(ocr, solid_frame(6001, 2000, 0x112233));
  ocr_frame(ocr, solid_frame(2600, 2600, 0x112233));
  EXPECT_EQ(ocr.sizes(), (std::vector<std::pair<int, int>>{{1500, 1000}, {3000, 1000}, {2600, 2600}}));

  // The half-size copy takes the pixel at (2x, 2y).
  auto f = solid_frame(4, 4, 0);
  f.pixels[(2 * 4 + 2) * 4] = 7;
  EXPECT_EQ(half_size(f).pixels[(1 * 2 + 1) * 4], 7);
}

struct RegionFixture {
  std::shared_ptr<SimDesktop> desktop = std::make_shared<SimDesktop>();
  std::shared_ptr<SimCapture> capture = std::make_shared<SimCapture>();
  std::shared_ptr<SimRecognizer> ocr = std::make_shared<SimRecognizer>();
  CaptureProblems problems;
  ScreenPorts ports{desktop, capture, ocr, &problems, [] { return std::uint64_t{1000}; }, nullptr};

  RegionFixture(std::int32_t w, std::int32_t h) {
    platform::sim::SimWindow win;
    win.top = {9, 1, true, "UnityWndClass"};
    win.client = {0, 0, w, h};
    desktop->set_windows({win});
  }
};

TEST(OcrRegion, DoubledCropMappedBackIntoClientPixels) {
  RegionFixture fx(1600, 900);
  auto frame = solid_frame(1600, 900, 0x000000);
  platform::sim::fill_rect(frame, 800, 0, 800, 90, 0xAABBCC);
  fx.capture->set(9, frame);
  fx.ocr->set_words(0xAABBCC, line_words({"Shop", "Bank"}, 40, 30, 50));
  auto words = ocr_region(fx.ports, 9, {0.5f, 0, 1, 0.1f});
  ASSERT_TRUE(words);
  ASSERT_EQ(words->size(), 2u);
  EXPECT_EQ(fx.ocr->sizes(), (std::vector<std::pair<int, int>>{{1600, 180}}));
  EXPECT_EQ((*words)[0].x, 820);
  EXPECT_EQ((*words)[0].y, 15);
  EXPECT_EQ((*words)[0].h, 25);
  for (const auto& w : *words) EXPECT_GE(w.x, 800);

  // The doubled copy repeats each pixel twice both ways.
  auto small = solid_frame(2, 2, 0);
  small.pixels[4] = 9;  // pixel (1, 0)
  auto big = double_size(small);
  EXPECT_EQ(big.width, 4);
  for (int x : {2, 3})
    for (int y : {0, 1}) EXPECT_EQ(big.pixels[(y * 4 + x) * 4], 9);
  EXPECT_EQ(big.pixels[(1 * 4 + 1) * 4], 0);
}

TEST(OcrRegion, FailuresAreEmptyListsButRecognitionErrorsAreTexts) {
  RegionFixture fx(63, 1000);
  fx.capture->set(9, solid_frame(63, 1000, 0xAABBCC));
  fx.ocr->set_words(0xAABBCC, line_words({"x"}, 0, 0));
  EXPECT_EQ(ocr_window(fx.ports, 9), std::vector<OcrWord>{});
  EXPECT_EQ(ocr_region(fx.ports, 9, {0, 0, 1, 1}), std::vector<OcrWord>{});

  RegionFixture ok(800, 600);
  ok.capture->set(9, solid_frame(800, 600, 0xAABBCC));
  EXPECT_EQ(ocr_region(ok.ports, 9, {0, 0, 0.01f, 1}), std::vector<OcrWord>{});  // crop too narrow
  ok.ocr->set_error("Tesseract: recognition took longer than 20 s");
  EXPECT_EQ(ocr_window(ok.ports, 9).error(), "распознавание текста: Tesseract: recognition took longer than 20 s");
  EXPECT_EQ(ocr_region(ok.ports, 9, {0, 0, 1, 1}).error(),
            "распознавание текста: Tesseract: recognition took longer than 20 s");
}

TEST(OcrLines, SameLineTextStaysTogetherOnlyAtOneHeight) {
  auto word = [](std::string line, float y, float h) { return OcrWord{"w", std::move(line), 0, y, 10, h}; };
  const float nan = std::nanf("");
  struct Case {
    std::vector<OcrWord> words;
    std::vector<std::size_t> sizes;
  } cases[] = {
      {{word("a b", 100, 20), word("a b", 130, 20)}, {1, 1}},  // 30 is not below 16
      {{word("a b", 100, 20), word("a b", 110, 20)}, {2}},
      {{word("a b", 100, 20), word("a c", 100, 20)}, {1, 1}},
      {{word("a", 100, 0), word("a", 100.5f, 0)}, {2}},  // heights below 1 count as 1
      {{word("a", 100, nan), word("a", 100.5f, 0)}, {2}},
      {{word("a", 100, 20), word("a", 112, 20), word("a", 124, 20)}, {2, 1}},  // measured from the first word
      {{word("a", 100, 20), word("a", 110, 20), word("a", 117, 2)}, {2, 1}},
  };
  for (const auto& c : cases) {
    std::vector<std::size_t> sizes;
    for (const auto& g : group_ocr_lines(c.words)) sizes.push_back(g.size());
    EXPECT_EQ(sizes, c.sizes);
  }
}

TEST(OcrText, NumericPart) {
  EXPECT_EQ(numeric_part("цена: 1 299,00 ₽"), "1 299,00");
  EXPECT_EQ(numeric_part("x5 за 3.99$"), "5 за 3.99");
  EXPECT_EQ(numeric_part("нет цифр"), "");
  EXPECT_EQ(numeric_part(""), "");
}

TEST(OcrText, SplitWordsOnUnicodeWhiteSpace) {
  EXPECT_EQ(split_words("  Портал\u00A0призыва\t\nx\u2003 "), (std::vector<std::string>{"Портал", "призыва", "x"}));
  EXPECT_EQ(split_words(" \u3000 "), std::vector<std::string>{});
}

// The same texts through Python's str.lower() and isalnum(), the behaviour
// the normaliser is held to.
TEST(OcrText, NormaliseAgreesWithPython) {
  const std::vector<std::string> texts = {
      "  Ёлка — 12,5%!  ",
      "Портал призыва",
      "SUMMON  Portal",
      "ΣΊΣΥΦΟΣ ΟΔΟΣ",        // final sigma
      "İstanbul",            // a dotted capital I lowers to i and a combining dot
      "Ⅻ часов, ½ и ² 3",    // letter-numbers and other numbers are kept
      "x\u00A0y\tz\u2003w",  // other white space is dropped, not a space
      "ǅemal ǈ ß ﬁ",         // title case letters, sharp s, a ligature
      "١٢٣ ٤ — арабские",    // other decimal digits
      "👍 ok ✓ ™ ©",
      "Ёё Йй",
      "",
      "   ",
  };
  qz::test::TempDir dir;
  std::string script =
      "import json,sys\n"
      "for t in json.load(open(sys.argv[1], encoding='utf-8')):\n"
      "    s = ''.join(c for c in t.lower().replace('ё', 'е') if c.isalnum() or c == ' ').strip(' ')\n"
      "    print(json.dumps(s))\n";
  auto in = dir.path() / "in.json";
  {
    std::FILE* f = std::fopen(in.c_str(), "wb");
    std::string body = core::write_compact(core::Json(texts));
    std::fwrite(body.data(), 1, body.size(), f);
    std::fclose(f);
  }
  auto run = qz::test::run_process({"python3", "-c", script, in.string()}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  std::size_t pos = 0;
  for (const auto& t : texts) {
    auto end = run.out.find('\n', pos);
    ASSERT_NE(end, std::string::npos);
    auto want = core::parse_json(std::string_view(run.out).substr(pos, end - pos));
    ASSERT_TRUE(want);
    EXPECT_EQ(normalize_ocr_text(t), want->get<std::string>()) << t;
    pos = end + 1;
  }
  EXPECT_EQ(normalize_ocr_text("  Ёлка — 12,5%!  "), "елка  125");
  // Bad bytes are dropped, never passed on.
  EXPECT_EQ(normalize_ocr_text("a\xFF\xC0z"), "az");
}

}  // namespace
}  // namespace qz::app::screen
