#pragma once
// The price table every offer valuation rests on: what one unit of each game
// resource and item is worth in US dollars at two levels ("ideal" and "ok"),
// how the valuation modes blend the two, the verdict words of a value ratio
// and the rouble rate. It is a data document compiled into the program plus
// a few corrections applied over its items; it is read once and never changes.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qz::app::offers {

inline constexpr std::string_view PRICE_TABLE_FORMAT = "quorvane-raid-prices/v1";

struct UnitPrice {
  double ideal = 0;
  double ok = 0;
};

struct ModeWeights {
  double w_ideal = 0;
  double w_ok = 0;
};

struct Verdict {
  double min = 0;
  std::string word;
};

struct PriceTable {
  double usd_rub = 0;
  std::map<std::string, ModeWeights> modes;  // by name, byte order
  std::vector<Verdict> verdicts;             // min descending
  std::unordered_map<std::int64_t, UnitPrice> resources;
  std::unordered_map<std::int64_t, UnitPrice> items;

  std::optional<ModeWeights> mode(std::string_view name) const;
  // w_ideal × ideal + w_ok × ok of the row, none when the id has no row.
  std::optional<double> resource_unit_usd(std::int64_t id, double w_ideal, double w_ok) const;
  std::optional<double> item_unit_usd(std::int64_t id, double w_ideal, double w_ok) const;
};

struct PriceOverride {
  std::uint64_t item;
  double ideal;
  double ok;
};

// Item prices the program knows better than the document: applied over the
// document's items in this order. Most equal the gem price times the item's
// gem price in the game's market.
inline constexpr PriceOverride PRICE_OVERRIDES[] = {
    {1, 0.43, 0.65},     {1001, 0.05375, 0.08},  {5001, 1.075, 1.6},      {3001, 1.505, 2.24},     {3002, 3.01, 4.48},
    {12003, 20.0, 25.0}, {10000, 0.0645, 0.096}, {10001, 0.11825, 0.176}, {10002, 0.24725, 0.368},
};

// The item the document lists that has no price in effect (it is never sold
// for what the document says).
inline constexpr std::int64_t REMOVED_ITEM = 6;

// Reads a price table document. Bad rows are skipped; only a document that
// is not JSON or has another "format" fails (the JSON reader's message, or
// "unknown price table format").
std::expected<PriceTable, std::string> load_price_table(std::string_view text);

// The compiled-in document's text.
std::string_view embedded_price_document();

// The one table of the process, loaded from the compiled-in document on the
// first call (from any thread). A document that does not load is a build
// defect: the program stops with "embedded price table" and the error.
const PriceTable& price_table();

}  // namespace qz::app::offers
