// qzdev cards on a rendered shop screen, with and without a probe file.

#include <gtest/gtest.h>

#include "core/json.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace {

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/offers/data/";
const std::string QZDEV = std::string(QZ_BIN_DIR) + "/qzdev";

TEST(QzdevCards, PrintsWhatOffersCardsWouldAnswer) {
  QZ_REQUIRE_TOOLS("tesseract");
  auto run = qz::test::run_process({QZDEV, "cards", DATA + "cards_1280.png", "--probe", DATA + "probe_cards.json"}, "");
  ASSERT_EQ(run.exit_code, 0) << run.err;
  auto answer = qz::core::parse_json(run.out);
  ASSERT_TRUE(answer) << run.out;
  EXPECT_EQ((*answer)["ok"], true);
  EXPECT_EQ((*answer)["section"], "packs");
  ASSERT_EQ((*answer)["cards"].size(), 3u) << run.out;
  EXPECT_EQ((*answer)["cards"][1]["key"], "c:502");

  // Without a probe the shop is unread.
  auto unread = qz::test::run_process({QZDEV, "cards", DATA + "cards_1280.png"}, "");
  ASSERT_EQ(unread.exit_code, 0) << unread.err;
  auto no_data = qz::core::parse_json(unread.out);
  ASSERT_TRUE(no_data) << unread.out;
  EXPECT_EQ(qz::core::write_compact(*no_data), R"({"ok":false,"reason":"no_data"})");

  EXPECT_EQ(qz::test::run_process({QZDEV, "cards"}, "").exit_code, 2);
  EXPECT_EQ(qz::test::run_process({QZDEV, "cards", DATA + "missing.png"}, "").exit_code, 1);
  auto bad_probe =
      qz::test::run_process({QZDEV, "cards", DATA + "cards_1280.png", "--probe", DATA + "make_cards.py"}, "");
  EXPECT_EQ(bad_probe.exit_code, 1);
  EXPECT_NE(bad_probe.err.find("not JSON"), std::string::npos) << bad_probe.err;
}

}  // namespace
