// qzdev ocr and qzdev screen on the mock screens.

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/screen/data/";
const std::string QZDEV = std::string(QZ_BIN_DIR) + "/qzdev";

TEST(QzdevScreen, OcrPrintsWordsWithLineTextAndBoxes) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto run =
      qz::test::run_process({QZDEV, "ocr", DATA + "shop_en_1280.png", "--region", "0", "0.07", "0.2", "0.78"}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto words = qz::core::parse_json(run.out);
  ASSERT_TRUE(words && words->is_array() && !words->empty()) << run.out;
  bool bank = false;
  for (const auto& w : *words) {
    ASSERT_TRUE(w.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : w.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "line", "x", "y", "w", "h"}));
    // A region's boxes are in the whole image's pixels.
    EXPECT_GE(w["y"].get<double>(), 0.07 * 720 - 1);
    bank = bank || (w["text"] == "Bank" && w["line"] == "Bank");
  }
  EXPECT_TRUE(bank) << run.out;

  auto bad = qz::test::run_process({QZDEV, "ocr", DATA + "missing.png"}, "");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_NE(bad.err.find("cannot read image"), std::string::npos) << bad.err;
  EXPECT_EQ(qz::test::run_process({QZDEV, "ocr"}, "").exit_code, 2);
}

TEST(QzdevScreen, ScreenPrintsWhatScreenStateWouldAnswer) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto run = qz::test::run_process({QZDEV, "screen", DATA + "summon_en_1920.png"}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto state = qz::core::parse_json(run.out);
  ASSERT_TRUE(state) << run.out;
  EXPECT_EQ((*state)["screen"], "summon");
  EXPECT_EQ((*state)["shard"], "ancient");
  EXPECT_EQ((*state)["results"], false);
  EXPECT_GT((*state)["t"].get<std::uint64_t>(), 0u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : state->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"screen", "t", "shard", "results"}));
}

}  // namespace
