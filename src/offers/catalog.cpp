#include "src/offers/catalog.h"

#include <array>

#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace {

constexpr std::array<std::string_view, 10> CATALOG_TYPE_NAMES = {
    "regular",      "dynamic",           "retention",         "starter", "progression",
    "fortress_key", "hero_summon_token", "soul_summon_token", "bingo",   "champion_journey_rerun_key",
};

// Resources that may sit beside tomes and soulstones in a bank pack: silver
// and Plarium Points.
constexpr std::int64_t SILVER = 2;
constexpr std::int64_t PLARIUM_POINTS = 8000;

// The parts shared by personal offers and catalog packs.
struct Valued {
  bool has_price = false;
  double price = 0;
  std::optional<OfferContents> cost;  // only when it holds something
  std::optional<OfferContents> contents;
  std::optional<StepsResult> steps;
};

Valued value_offer(const Json& offer, std::optional<std::int64_t> price_id, const PriceMap& prices,
                   const ValueContext& ctx, const PriceTable& table) {
  Valued v;
  if (price_id) {
    if (auto it = prices.find(*price_id); it != prices.end()) {
      v.has_price = true;
      v.price = it->second;
    }
  }
  OfferContents cost;
  if (const Json* c = member(offer, "cost")) counts_from_object(*c, cost.r);
  if (!cost.empty()) v.cost = std::move(cost);
  std::optional<OfferContents> prize;
  if (const Json* p = member(offer, "prize")) prize = prize_contents(*p);
  v.steps = step_offer(offer, prize, v.has_price, v.price, price_id.value_or(0), prices, ctx, table);
  if (v.steps)
    v.contents = v.steps->contents;
  else
    v.contents = std::move(prize);
  return v;
}

// The entry's valuation members (and its steps); the own members follow.
Json start_entry(Valued& v, const ValueContext& ctx, const PriceTable& table) {
  std::optional<double> price;
  if (v.steps && v.steps->paid)
    price = v.steps->paid;
  else if (v.has_price)
    price = v.price;
  Json entry = offer_verdict_json(v.contents, price, v.cost, ctx, table);
  if (v.steps) add_steps_info(entry, std::move(*v.steps));
  return entry;
}

bool has_priced_steps(const Valued& v) { return v.steps && v.steps->steps_priced; }

Json cost_json(const Valued& v) { return v.cost ? counts_to_json(v.cost->r) : Json(nullptr); }
Json contents_json(const Valued& v) { return v.contents ? contents_to_json(*v.contents) : Json(nullptr); }
Json optional_integer(std::optional<std::int64_t> value) { return value ? Json(*value) : Json(nullptr); }
Json copied(const Json* value) { return value ? *value : Json(nullptr); }

// A purchase limit counts only between 1 and 999, or above 999 when it is not
// a whole number of thousands (the game writes "no limit" as 0 or a multiple
// of 1000).
bool is_limited(std::int64_t limit) { return (limit >= 1 && limit <= 999) || (limit > 999 && limit % 1000 != 0); }

Json personal_entry(const Json& offer, std::int64_t promo, std::int64_t kind, const PriceMap& prices,
                    const ValueContext& ctx, const PriceTable& table) {
  std::int64_t state = read_integer(member(offer, "state")).value_or(0);
  std::int64_t price_id = read_integer(member(offer, "price_id")).value_or(0);
  std::int64_t limit = read_integer(member(offer, "limit")).value_or(0);
  std::int64_t purchases = read_integer(member(offer, "purchases")).value_or(0);
  std::optional<std::int64_t> valid_till = read_integer(member(offer, "valid_till"));

  Valued v = value_offer(offer, price_id, prices, ctx, table);
  bool priced_steps = has_priced_steps(v);
  bool limited = is_limited(limit);
  bool free = price_id < 0 && !v.cost;
  bool available = state != STATE_DONE && (!valid_till || *valid_till > ctx.now) && (!limited || purchases < limit) &&
                   (v.cost || free || v.has_price || priced_steps);

  Json entry = start_entry(v, ctx, table);
  append_member(entry, "key", "p:" + std::to_string(promo));
  append_member(entry, "src", "personal");
  append_member(entry, "cat", kind == 3 ? "daily" : "limited");
  append_member(entry, "promo", promo);
  append_member(entry, "type", offer_kind_name(kind));
  append_member(entry, "title", nullptr);
  append_member(entry, "price", price_json(v.has_price, v.price, ctx.usd_rub));
  append_member(entry, "cost", cost_json(v));
  append_member(entry, "free", free);
  append_member(entry, "limit", limited ? Json(limit) : Json(nullptr));
  append_member(entry, "bought", purchases);
  append_member(entry, "ends_t", optional_integer(valid_till));
  append_member(entry, "given_t", copied(member(offer, "given_t")));
  append_member(entry, "state", state);
  append_member(entry, "available", available);
  append_member(entry, "contents", contents_json(v));
  return entry;
}

// The shop section of a catalog pack sold for money.
std::string_view catalog_section(const Json& pack, bool has_price, std::optional<std::int64_t> type,
                                 std::optional<std::int64_t> limit_type) {
  if (!has_price) return "ingame";
  if ((type && (*type == 3 || *type == 4 || *type == 5)) || limit_type == 1) return "daily";
  std::optional<OfferContents> contents;
  if (const Json* prize = member(pack, "prize")) {
    const Json* primary = member(*prize, "primary");
    contents = prize_contents(primary ? *primary : *prize);
  }
  if (!contents) return "packs";
  if (is_gems_only(*contents)) return "gems";
  if ((contents->r.empty() && contents->i.empty()) || !contents->o.empty()) return "packs";
  std::vector<std::int64_t> items;
  items.reserve(contents->i.size());
  for (const auto& [id, n] : contents->i) items.push_back(id);
  if (!only_tomes_or_soulstones(items)) return "packs";
  for (const auto& [id, n] : contents->r) {
    if (id != SILVER && id != PLARIUM_POINTS) return "packs";
  }
  if (contents->r.empty() != contents->i.empty()) return "bank";
  return "packs";
}

Json catalog_entry(const Json& pack, std::int64_t offer_id, const StaticIndex& statics, const PriceMap& prices,
                   const ValueContext& ctx, const PriceTable& table) {
  std::optional<std::int64_t> price_id = read_integer(member(pack, "price_id"));
  std::optional<std::int64_t> type = read_integer(member(pack, "type"));
  std::optional<std::int64_t> start_t = read_integer(member(pack, "start_t"));
  std::optional<std::int64_t> end_t = read_integer(member(pack, "end_t"));
  std::optional<std::int64_t> limit_amount;
  std::optional<std::int64_t> limit_type;
  if (const Json* limit = member(pack, "limit")) {
    limit_amount = read_integer(member(*limit, "amount"));
    limit_type = read_integer(member(*limit, "type"));
  }
  const Json* record = nullptr;
  if (auto it = statics.find(offer_id); it != statics.end()) record = it->second;
  std::int64_t bought = record ? read_integer(member(*record, "purchases")).value_or(0) : 0;
  bool done = (record && read_integer(member(*record, "state")) == STATE_DONE) ||
              (limit_type == 1 && limit_amount && bought >= *limit_amount);

  Valued v = value_offer(pack, price_id, prices, ctx, table);
  bool available = !(start_t && *start_t > ctx.now) && !(end_t && *end_t <= ctx.now) && !done &&
                   (v.has_price || v.cost || has_priced_steps(v));
  std::string_view section = catalog_section(pack, v.has_price, type, limit_type);

  Json entry = start_entry(v, ctx, table);
  append_member(entry, "key", "c:" + std::to_string(offer_id));
  append_member(entry, "src", "shop");
  append_member(entry, "cat", std::string(section));
  append_member(entry, "promo", offer_id);
  append_member(entry, "type", catalog_type_name(type));
  append_member(entry, "title", copied(member(pack, "title")));
  append_member(entry, "price", price_json(v.has_price, v.price, ctx.usd_rub));
  append_member(entry, "cost", cost_json(v));
  append_member(entry, "free", false);
  append_member(entry, "limit", optional_integer(limit_amount));
  append_member(entry, "limit_once", limit_type == 1);
  append_member(entry, "bought", bought);
  append_member(entry, "ends_t", optional_integer(end_t));
  append_member(entry, "available", available);
  append_member(entry, "contents", contents_json(v));
  return entry;
}

}  // namespace

std::optional<StepsResult> step_offer(const Json& offer, const std::optional<OfferContents>& prize, bool has_price,
                                      double price, std::int64_t price_id, const PriceMap& prices,
                                      const ValueContext& ctx, const PriceTable& table) {
  const Json* steps = member(offer, "steps");
  if (!steps || !steps->is_array() || steps->empty()) return std::nullopt;
  if (prize && !prize->empty()) return std::nullopt;

  // A step priced on its own: an integer price id other than the offer's that
  // the price map knows.
  auto own_price = [&](const Json& step) -> std::optional<double> {
    auto id = read_integer(member(step, "price_id"));
    if (!id || *id == price_id || prices.empty()) return std::nullopt;
    auto it = prices.find(*id);
    if (it == prices.end()) return std::nullopt;
    return it->second;
  };
  bool distinct = false;
  for (const auto& step : *steps) {
    if (own_price(step)) {
      distinct = true;
      break;
    }
  }

  StepsResult result;
  OfferContents merged;
  bool any_contents = false;
  double paid = has_price ? price : 0.0;
  bool first = true;
  std::int64_t position = 0;
  for (const auto& step : *steps) {
    ++position;
    std::optional<OfferContents> contents;
    if (const Json* p = member(step, "prize")) contents = prize_contents(*p);
    if (contents) {
      merge_contents(merged, *contents);
      any_contents = true;
    }
    std::optional<double> step_price;
    if (auto own = own_price(step)) {
      step_price = own;
      paid += *own;
      result.steps_priced = true;
    } else if (distinct && first) {
      // The first step without a price of its own stands for the offer's price.
      first = false;
      if (has_price) step_price = price;
    }
    Json object = offer_verdict_json(contents, step_price, std::nullopt, ctx, table);
    append_member(object, "i", position);
    append_member(object, "price", price_json(step_price.has_value(), step_price.value_or(0.0), ctx.usd_rub));
    if (const Json* meta = member(step, "meta"); meta && meta->is_object()) append_member(object, "meta", *meta);
    append_member(object, "contents", contents ? contents_to_json(*contents) : Json(nullptr));
    result.steps.push_back(std::move(object));
  }
  if (any_contents) result.contents = std::move(merged);
  if (paid > 0) result.paid = paid;
  return result;
}

void add_steps_info(Json& entry, StepsResult&& result) {
  append_member(entry, "steps", std::move(result.steps));
  append_member(entry, "steps_priced", result.steps_priced);
  append_member(entry, "paid_usd", result.paid ? json_number(round_places(*result.paid, 2)) : Json(nullptr));
}

void index_static_offer(StaticIndex& index, const Json& record) {
  if (auto id = read_integer(member(record, "promo_offer_id"))) index[*id] = &record;
}

bool only_tomes_or_soulstones(const std::vector<std::int64_t>& item_ids) {
  for (std::int64_t id : item_ids) {
    bool tome = id >= 5001 && id <= 5004;
    bool soulstone = id >= 12001 && id <= 12003;
    if (!tome && !soulstone) return false;
  }
  return true;
}

std::string catalog_type_name(std::optional<std::int64_t> type) {
  if (!type) return "0";
  if (*type >= 1 && *type <= static_cast<std::int64_t>(CATALOG_TYPE_NAMES.size()))
    return std::string(CATALOG_TYPE_NAMES[*type - 1]);
  return std::to_string(*type);
}

std::vector<Json> evaluate_catalog(const Json& probe, const ValueContext& ctx, const PriceTable& table) {
  static const Json NONE = nullptr;
  const Json* catalog_member = member(probe, "catalog");
  const Json& catalog = catalog_member ? *catalog_member : NONE;
  PriceMap prices = usd_price_map(catalog);
  const Json* offers = member(probe, "offers");

  std::vector<Json> entries;
  if (offers) {
    for (const char* list_name : {"open", "give"}) {
      const Json* list = member(*offers, list_name);
      if (!list || !list->is_array()) continue;
      for (const auto& offer : *list) {
        auto promo = read_integer(member(offer, "promo_offer_id"));
        auto kind = read_integer(member(offer, "type"));
        if (!promo || !kind) continue;
        entries.push_back(personal_entry(offer, *promo, *kind, prices, ctx, table));
      }
    }
  }
  StaticIndex statics;
  if (offers) {
    if (const Json* list = member(*offers, "static"); list && list->is_array()) {
      statics.reserve(list->size());
      for (const auto& record : *list) index_static_offer(statics, record);
    }
  }
  if (const Json* packs = member(catalog, "offers"); packs && packs->is_array()) {
    for (const auto& pack : *packs) {
      auto offer_id = read_integer(member(pack, "offer_id"));
      if (!offer_id) continue;
      entries.push_back(catalog_entry(pack, *offer_id, statics, prices, ctx, table));
    }
  }
  return entries;
}

}  // namespace qz::app::offers
