#pragma once
// Offer valuation: what an offer gives (its contents), what that is worth in
// US dollars by the price table in one of its modes, and how that compares
// with the offer's price (ratio and verdict) and with the gems the same money
// buys at the shop's own gem-pack rate (x_base and band). Pure functions of
// the shop read and the price table; any thread may call them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "src/offers/price_table.h"

namespace qz::app::offers {

using core::Json;

// What an offer or a payment gives: resources (id -> amount), items
// (id -> count) and the rewards the price table cannot price (name -> count).
struct OfferContents {
  std::map<std::int64_t, double> r;
  std::map<std::int64_t, double> i;
  std::map<std::string, double> o;
  bool empty() const { return r.empty() && i.empty() && o.empty(); }
  bool operator==(const OfferContents&) const = default;
};

// One valuation run's mode and weights, time, gem value and base rate.
struct ValueContext {
  std::string mode;
  std::int64_t now = 0;  // Unix seconds at the start of the run
  double w_ideal = 0.5;
  double w_ok = 0.5;
  double gem_usd = 0;        // dollar value of one gem in the mode
  double gems_per_usd = 40;  // gems one dollar buys in the shop's gem packs
  double usd_rub = 0;
  bool from_catalog = false;
};

struct ValueLine {
  bool priced = false;
  double usd = 0;
  std::string key;  // "r:<id>", "i:<id>" or a reward name
  double n = 0;
};

struct Valuation {
  std::vector<ValueLine> lines;
  double value_usd = 0;
  bool partial = false;
};

// Price id -> dollars (finite, above 0).
using PriceMap = std::unordered_map<std::int64_t, double>;

// The gems per dollar when no gem pack of the shop can be read.
inline constexpr double DEFAULT_GEMS_PER_USD = 40.0;
inline constexpr std::int64_t GEMS = 4;

ValueContext build_value_context(std::string_view mode, const Json& catalog, std::int64_t now,
                                 const PriceTable& table = price_table());
PriceMap usd_price_map(const Json& catalog);
std::optional<double> gem_pack_rate(const PriceMap& prices, const Json& offer);

std::optional<OfferContents> prize_contents(const Json& prize);
void counts_from_object(const Json& value, std::map<std::int64_t, double>& map);
void merge_contents(OfferContents& acc, const OfferContents& other);
Json contents_to_json(const OfferContents& contents);
// The "r" object alone (an offer's in-game cost).
Json counts_to_json(const std::map<std::int64_t, double>& counts);
std::optional<double> is_gems_only(const OfferContents& contents);

Valuation value_contents(const OfferContents& contents, double w_ideal, double w_ok,
                         const PriceTable& table = price_table());

// The valuation members of an offer: "known", "partial", and with contents
// "lines", "value_usd", "value_rub", then "ratio"/"verdict" against the price
// (or the cost's value) and "x_base"/"band" against the gem base.
Json offer_verdict_json(const std::optional<OfferContents>& contents, std::optional<double> price,
                        const std::optional<OfferContents>& cost, const ValueContext& ctx,
                        const PriceTable& table = price_table());

// null without a price, else {"usd": dollars, "rub": whole roubles}.
Json price_json(bool has_price, double usd, double usd_rub);

// The x_base band word of a multiple of the gem base.
std::string_view x_base_band(double x);
// The verdict word of a value ratio by the table's verdicts ("skip" when none).
std::string verdict_word(double ratio, const PriceTable& table = price_table());

// The name of a personal-offer kind (1 to 33), else the id in decimal.
std::string offer_kind_name(std::int64_t kind);
// "YYYY-MM-DD" of the UTC day of a Unix time (floor division).
std::string format_day_secs(std::int64_t t);

}  // namespace qz::app::offers
