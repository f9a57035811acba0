#include "src/offers/price_table.h"

#include <gtest/gtest.h>

#include <string>

namespace qz::app::offers {
namespace {

// A small document in the table's format; `rows` replaces the body after "format".
std::string document(const std::string& body) {
  return std::string(R"({"format": "quorvane-raid-prices/v1")") + (body.empty() ? "" : ", " + body) + "}";
}

TEST(PriceTable, CompiledInTableLoadsWithItsCounts) {
  auto loaded = load_price_table(embedded_price_document());
  ASSERT_TRUE(loaded) << loaded.error();
  const PriceTable& t = price_table();
  EXPECT_EQ(t.resources.size(), 39u);
  EXPECT_EQ(t.items.size(), 37u);
  EXPECT_EQ(t.modes.size(), 3u);
  ASSERT_EQ(t.verdicts.size(), 3u);
  EXPECT_DOUBLE_EQ(t.usd_rub, 82.1386);
  EXPECT_EQ(t.verdicts[0].word, "good");
  EXPECT_EQ(t.verdicts[1].word, "fair");
  EXPECT_EQ(t.verdicts[2].word, "skip");
  EXPECT_DOUBLE_EQ(t.verdicts[1].min, 0.8);
  // The same instance every time.
  EXPECT_EQ(&price_table(), &t);
}

TEST(PriceTable, OverridesReplaceAddAndRemoveItems) {
  const PriceTable& t = price_table();
  EXPECT_FALSE(t.item_unit_usd(6, 0.5, 0.5));
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(1, 1, 0), 0.43);
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(1, 0, 1), 0.65);
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(10002, 1, 0), 0.24725);
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(10002, 0, 1), 0.368);
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(12003, 0, 1), 25.0);
  // Rows the overrides leave alone keep the document's price.
  EXPECT_DOUBLE_EQ(*t.item_unit_usd(1003, 0.8, 0.2), 0.8 * 7 + 0.2 * 15);
  // Resource and item ids are separate spaces.
  EXPECT_DOUBLE_EQ(*t.resource_unit_usd(1, 1, 0), 0.00333);
}

TEST(PriceTable, ModesBlendTheTwoPrices) {
  const PriceTable& t = price_table();
  struct Case {
    const char* mode;
    double gem;
  } cases[] = {{"strict", 0.0118}, {"mid", 0.013375}, {"ok", 0.016}};
  for (const auto& c : cases) {
    auto w = t.mode(c.mode);
    ASSERT_TRUE(w) << c.mode;
    EXPECT_NEAR(*t.resource_unit_usd(4, w->w_ideal, w->w_ok), c.gem, 1e-15) << c.mode;
  }
  EXPECT_FALSE(t.mode("MID"));
  EXPECT_FALSE(t.resource_unit_usd(999, 0.5, 0.5));
}

TEST(PriceTable, FormatMustMatchExactly) {
  for (const char* format : {"quorvane-raid-prices/v2", "quorvane-raid-prices/v1 ", "Quorvane-raid-prices/v1"}) {
    auto loaded = load_price_table(std::string(R"({"format": ")") + format + "\"}");
    ASSERT_FALSE(loaded) << format;
    EXPECT_EQ(loaded.error(), "unknown price table format");
  }
  EXPECT_EQ(load_price_table(R"({"format": 1})").error(), "unknown price table format");
  EXPECT_EQ(load_price_table(R"({})").error(), "unknown price table format");
  // Not JSON: the reader's own message.
  auto broken = load_price_table(R"({"format": )");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("line 1"), std::string::npos) << broken.error();
}

TEST(PriceTable, BadRowsAreSkipped) {
  auto loaded = load_price_table(document(R"("modes": {"dup": [1, 0], "dup": [0.25, 0.75]})"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_DOUBLE_EQ(loaded->modes.at("dup").w_ok, 0.75);

  loaded = load_price_table(document(R"(
    "usd_rub": "82",
    "modes": {"one": [0.5], "three": [0.1, 0.9, 7], "text": ["a", 1]},
    "verdicts": [[0.0, "skip"], [1.0, "good"], ["1", "x"], [0.5], [0.8, "fair"], [0.8, "fair2"]],
    "resources": {"+12": [1, 2], "-3": [3, 4], "1a": [5, 6], "": [1, 1], "+": [1, 1], "7": [1],
                  "99999999999999999999": [1, 1], "8": [1, "2"], "9": [1.5, 2.5, 3.5]},
    "items": "not an object"
  )"));
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->usd_rub, 0);
  ASSERT_EQ(loaded->modes.size(), 1u);
  EXPECT_DOUBLE_EQ(loaded->modes.at("three").w_ok, 0.9);
  ASSERT_EQ(loaded->verdicts.size(), 4u);
  // Sorted by min descending; equal mins keep their document order.
  EXPECT_EQ(loaded->verdicts[0].word, "good");
  EXPECT_EQ(loaded->verdicts[1].word, "fair");
  EXPECT_EQ(loaded->verdicts[2].word, "fair2");
  EXPECT_EQ(loaded->verdicts[3].word, "skip");
  EXPECT_EQ(loaded->resources.size(), 3u);
  EXPECT_DOUBLE_EQ(*loaded->resource_unit_usd(12, 1, 0), 1);
  EXPECT_DOUBLE_EQ(*loaded->resource_unit_usd(-3, 0, 1), 4);
  EXPECT_DOUBLE_EQ(*loaded->resource_unit_usd(9, 0, 1), 2.5);
  // Items come from the overrides alone (nine rows, item 6 not among them).
  EXPECT_EQ(loaded->items.size(), 9u);
}

TEST(PriceTable, VerdictOrderDoesNotDependOnTheDocument) {
  auto a = load_price_table(document(R"("verdicts": [[0.0, "skip"], [0.8, "fair"], [1.0, "good"]])"));
  auto b = load_price_table(document(R"("verdicts": [[0.8, "fair"], [1.0, "good"], [0.0, "skip"]])"));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(a->verdicts.size(), 3u);
  for (std::size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(a->verdicts[k].word, b->verdicts[k].word);
    EXPECT_EQ(a->verdicts[k].word, price_table().verdicts[k].word);
  }
}

TEST(PriceTable, LaterKeyForTheSameIdWins) {
  auto loaded = load_price_table(document(R"("resources": {"7": [1, 1], "+7": [2, 2]})"));
  ASSERT_TRUE(loaded);
  EXPECT_DOUBLE_EQ(*loaded->resource_unit_usd(7, 1, 0), 2);
}

}  // namespace
}  // namespace qz::app::offers
