// The pack calculator page carries its own item table; every item it names
// by a price-table id must carry the price in effect of the program's table,
// the document and its corrections both. This reads the page's table as the
// page ships it and compares.

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "src/offers/price_table.h"
#include "tests/support/files.h"

namespace qz::app::offers {
namespace {

core::Json calc_table() {
  auto text = test::read_file(std::string(QZ_SOURCE_DIR) + "/ui/calc-data.js");
  const std::string marker = "QHCalcData = ";
  auto from = text.find(marker);
  auto to = text.rfind("};");
  if (from == std::string::npos || to == std::string::npos || to < from) return nullptr;
  from += marker.size();
  auto parsed = core::parse_json(std::string_view(text).substr(from, to + 1 - from));
  return parsed ? *parsed : core::Json();
}

TEST(CalcPrices, EveryCalculatorItemWithAnIdCostsWhatThePriceTableSays) {
  core::Json calc = calc_table();
  ASSERT_TRUE(calc.is_object()) << "ui/calc-data.js does not hold its table as JSON";
  const PriceTable& table = price_table();
  EXPECT_DOUBLE_EQ(calc["usd_rub"].get<double>(), table.usd_rub);
  for (const auto& [mode, w] : table.modes) {
    ASSERT_TRUE(calc["modes"].contains(mode)) << mode;
    EXPECT_DOUBLE_EQ(calc["modes"][mode]["w"][0].get<double>(), w.w_ideal) << mode;
    EXPECT_DOUBLE_EQ(calc["modes"][mode]["w"][1].get<double>(), w.w_ok) << mode;
  }
  ASSERT_EQ(calc["verdicts"].size(), table.verdicts.size());
  for (std::size_t i = 0; i < table.verdicts.size(); ++i) {
    EXPECT_EQ(calc["verdicts"][i]["k"], table.verdicts[i].word);
    EXPECT_DOUBLE_EQ(calc["verdicts"][i]["min"].get<double>(), table.verdicts[i].min);
  }
  int with_id = 0;
  for (const auto& item : calc["items"]) {
    if (item["id"].is_null()) continue;
    ++with_id;
    const std::string id = item["id"].get<std::string>();
    const std::int64_t n = std::stoll(id.substr(2));
    const bool resource = id.starts_with("r:");
    auto ideal = resource ? table.resource_unit_usd(n, 1, 0) : table.item_unit_usd(n, 1, 0);
    auto ok = resource ? table.resource_unit_usd(n, 0, 1) : table.item_unit_usd(n, 0, 1);
    ASSERT_TRUE(ideal && ok) << id << " has no price in the table";
    EXPECT_DOUBLE_EQ(item["a"].get<double>(), *ideal) << id;
    EXPECT_DOUBLE_EQ(item["b"].get<double>(), *ok) << id;
  }
  EXPECT_EQ(with_id, 32);
}

}  // namespace
}  // namespace qz::app::offers
