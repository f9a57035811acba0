#pragma once
// Catalog evaluation: one read of the game's shop (the offers probe
// document) turned into one flat list of offer entries, the player's
// personal offers first, then the catalog's packs, each valued, given its
// shop section, its price, cost, limits and times, and whether it can be
// bought now. Offers whose contents come in steps are valued step by step.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "src/offers/value.h"

namespace qz::app::offers {

// Personal offers in this state, and catalog packs whose static record is in
// it, cannot be bought.
inline constexpr std::int64_t STATE_DONE = 10;

// What a chain of steps gives and costs.
struct StepsResult {
  std::optional<OfferContents> contents;  // all step contents merged
  std::optional<double> paid;             // own price plus every step price, when above 0
  Json steps = Json::array();
  bool steps_priced = false;
};

// Static purchase records of catalog packs, by the pack's offer id.
using StaticIndex = std::unordered_map<std::int64_t, const Json*>;

std::vector<Json> evaluate_catalog(const Json& probe, const ValueContext& ctx, const PriceTable& table = price_table());

std::optional<StepsResult> step_offer(const Json& offer, const std::optional<OfferContents>& prize, bool has_price,
                                      double price, std::int64_t price_id, const PriceMap& prices,
                                      const ValueContext& ctx, const PriceTable& table = price_table());
void add_steps_info(Json& entry, StepsResult&& result);
void index_static_offer(StaticIndex& index, const Json& record);
bool only_tomes_or_soulstones(const std::vector<std::int64_t>& item_ids);
std::string catalog_type_name(std::optional<std::int64_t> type);

}  // namespace qz::app::offers
