#include "src/offers/value.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "core/calendar.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace {

// The rewards the price table cannot price, in the order they are read.
constexpr std::array<std::string_view, 9> COUNTED_PARTS = {
    "selectable_heroes", "artifacts", "skins", "souls", "relics", "relic_stones", "effects", "avatars", "frames",
};

struct Band {
  double min;
  std::string_view word;
};
constexpr Band X_BASE_BANDS[] = {
    {3.0, "excellent"}, {2.0, "very_good"}, {1.5, "reasonable"}, {1.0, "mediocre"}, {0.0, "poor"},
};

constexpr std::string_view OFFER_KIND_NAMES[] = {
    "release_pack",
    "starter_pack",
    "progress_pack",
    "retention_pack",
    "trigger",
    "ascension_pack",
    "aggressive_discount",
    "single_shards",
    "void_pack",
    "summoning_pack",
    "silver_pack",
    "gems",
    "silver",
    "full_energy",
    "refill_tokens",
    "shard_pack",
    "orb_pack",
    "name_changer",
    "xp_booster",
    "alliance_boss_key",
    "skill_tome_pack",
    "retention_pack_unlimited",
    "arena3x3_refill_tokens",
    "gift_offer",
    "combo_offer",
    "custom_offer",
    "refill_fortress_keys",
    "bingo_currency",
    "plarium_points",
    "live_arena_refill_tokens",
    "hero_summon_tokens",
    "mythical_pack",
    "soul_summon_tokens",
};

void add_part(OfferContents& contents, std::string_view name, double total) {
  if (total > 0) contents.o[std::string(name)] += total;
}

}  // namespace

PriceMap usd_price_map(const Json& catalog) {
  PriceMap prices;
  if (!catalog.is_object()) return prices;
  if (const Json* list = member(catalog, "prices"); list && list->is_array()) {
    for (const auto& price : *list) {
      const Json* currency = member(price, "currency");
      if (!currency || !currency->is_string() || currency->get_ref<const std::string&>() != "USD") continue;
      auto id = read_integer(member(price, "id"));
      auto amount = read_number(member(price, "amount"));
      if (id && amount) prices[*id] = *amount;
    }
  }
  if (const Json* list = member(catalog, "prices_usd"); list && list->is_array()) {
    for (const auto& price : *list) {
      auto id = read_integer(member(price, "id"));
      auto usd = read_number(member(price, "usd"));
      if (id && usd) prices[*id] = *usd;
    }
  }
  std::erase_if(prices, [](const auto& entry) { return !(std::isfinite(entry.second) && entry.second > 0); });
  return prices;
}

std::optional<double> gem_pack_rate(const PriceMap& prices, const Json& offer) {
  auto price_id = read_integer(member(offer, "price_id"));
  if (!price_id) return std::nullopt;
  auto price = prices.find(*price_id);
  if (price == prices.end()) return std::nullopt;
  const Json* prize = member(offer, "prize");
  if (!prize) return std::nullopt;
  auto contents = prize_contents(*prize);
  if (!contents) return std::nullopt;
  auto gems = is_gems_only(*contents);
  if (!gems || !(*gems > 0)) return std::nullopt;
  return *gems / price->second;
}

ValueContext build_value_context(std::string_view mode, const Json& catalog, std::int64_t now,
                                 const PriceTable& table) {
  ValueContext ctx;
  ctx.mode = table.mode(mode) ? std::string(mode) : std::string("mid");
  if (auto weights = table.mode(ctx.mode)) {
    ctx.w_ideal = weights->w_ideal;
    ctx.w_ok = weights->w_ok;
  } else {
    ctx.w_ideal = 0.5;
    ctx.w_ok = 0.5;
  }
  PriceMap prices = usd_price_map(catalog);
  std::vector<double> rates;
  if (const Json* offers = member(catalog, "offers"); offers && offers->is_array()) {
    for (const auto& offer : *offers) {
      if (auto rate = gem_pack_rate(prices, offer)) rates.push_back(*rate);
    }
  }
  if (rates.empty()) {
    ctx.gems_per_usd = DEFAULT_GEMS_PER_USD;
    ctx.from_catalog = false;
  } else {
    std::sort(rates.begin(), rates.end(), [](double a, double b) { return float_order_key(a) < float_order_key(b); });
    std::size_t mid = rates.size() / 2;
    ctx.gems_per_usd = rates.size() % 2 == 1 ? rates[mid] : (rates[mid - 1] + rates[mid]) * 0.5;
    ctx.from_catalog = true;
  }
  ctx.gem_usd = table.resource_unit_usd(GEMS, ctx.w_ideal, ctx.w_ok).value_or(0.0);
  ctx.usd_rub = table.usd_rub;
  ctx.now = now;
  return ctx;
}

void counts_from_object(const Json& value, std::map<std::int64_t, double>& map) {
  if (!value.is_object()) return;
  for (const auto& [key, count] : value.items()) {
    auto id = parse_id_key(key);
    if (!id) continue;
    auto n = core::get_f64(count);
    if (!n || !std::isfinite(*n) || *n == 0) continue;
    map[*id] += *n;
  }
}

void merge_contents(OfferContents& acc, const OfferContents& other) {
  for (const auto& [id, n] : other.r) acc.r[id] += n;
  for (const auto& [id, n] : other.i) acc.i[id] += n;
  for (const auto& [name, n] : other.o) acc.o[name] += n;
}

std::optional<OfferContents> prize_contents(const Json& prize) {
  if (!prize.is_object()) return std::nullopt;
  OfferContents contents;
  const Json* primary = member(prize, "primary");
  const Json* secondary = member(prize, "secondary");
  if (primary || secondary) {
    if (primary) {
      if (auto part = prize_contents(*primary)) merge_contents(contents, *part);
    }
    if (secondary) {
      if (auto part = prize_contents(*secondary)) merge_contents(contents, *part);
    }
    return contents;
  }
  // One pass over the members; the parts of o are added in their fixed order below.
  const Json* resources = nullptr;
  const Json* items = nullptr;
  const Json* hero_parts = nullptr;
  const Json* heroes = nullptr;
  std::array<const Json*, COUNTED_PARTS.size()> counted{};
  for (const auto& [key, value] : prize.items()) {
    if (key == "resources")
      resources = &value;
    else if (key == "items")
      items = &value;
    else if (key == "hero_parts")
      hero_parts = &value;
    else if (key == "heroes")
      heroes = &value;
    else {
      for (std::size_t k = 0; k < COUNTED_PARTS.size(); ++k) {
        if (key == COUNTED_PARTS[k]) counted[k] = &value;
      }
    }
  }
  if (resources) counts_from_object(*resources, contents.r);
  if (items) counts_from_object(*items, contents.i);
  if (hero_parts && hero_parts->is_object()) {
    double total = 0;
    for (const auto& [key, value] : hero_parts->items()) {
      if (auto n = core::get_f64(value)) total += *n;
    }
    add_part(contents, "hero_parts", total);
  }
  if (heroes && heroes->is_array()) {
    double total = 0;
    for (const auto& hero : *heroes) {
      if (auto n = read_number(member(hero, "count"))) total += *n;
    }
    add_part(contents, "heroes", total);
  }
  for (std::size_t k = 0; k < COUNTED_PARTS.size(); ++k) {
    if (auto n = read_number(counted[k])) add_part(contents, COUNTED_PARTS[k], *n);
  }
  return contents;
}

Json counts_to_json(const std::map<std::int64_t, double>& counts) {
  Json out = Json::object();
  for (const auto& [id, n] : counts) append_member(out, std::to_string(id), json_number(n));
  return out;
}

Json contents_to_json(const OfferContents& contents) {
  Json out = Json::object();
  append_member(out, "r", counts_to_json(contents.r));
  append_member(out, "i", counts_to_json(contents.i));
  Json o = Json::object();
  for (const auto& [name, n] : contents.o) append_member(o, name, json_number(n));
  append_member(out, "o", std::move(o));
  return out;
}

std::optional<double> is_gems_only(const OfferContents& contents) {
  if (!contents.i.empty() || !contents.o.empty() || contents.r.size() != 1) return std::nullopt;
  auto it = contents.r.begin();
  if (it->first != GEMS) return std::nullopt;
  return it->second;
}

Valuation value_contents(const OfferContents& contents, double w_ideal, double w_ok, const PriceTable& table) {
  Valuation v;
  v.lines.reserve(contents.r.size() + contents.i.size() + contents.o.size());
  auto add = [&](std::string key, double n, std::optional<double> unit) {
    ValueLine line;
    line.key = std::move(key);
    line.n = n;
    if (unit) {
      line.priced = true;
      line.usd = *unit * n;
    }
    v.lines.push_back(std::move(line));
  };
  for (const auto& [id, n] : contents.r) add("r:" + std::to_string(id), n, table.resource_unit_usd(id, w_ideal, w_ok));
  for (const auto& [id, n] : contents.i) add("i:" + std::to_string(id), n, table.item_unit_usd(id, w_ideal, w_ok));
  for (const auto& [name, n] : contents.o) add(name, n, std::nullopt);
  auto sort_value = [](const ValueLine& line) { return float_order_key(line.priced ? line.usd : -1.0); };
  std::stable_sort(v.lines.begin(), v.lines.end(),
                   [&](const ValueLine& a, const ValueLine& b) { return sort_value(a) > sort_value(b); });
  for (const auto& line : v.lines) {
    if (line.priced)
      v.value_usd += line.usd;
    else
      v.partial = true;
  }
  return v;
}

std::string_view x_base_band(double x) {
  for (const auto& band : X_BASE_BANDS) {
    if (x >= band.min) return band.word;
  }
  return "poor";
}

std::string verdict_word(double ratio, const PriceTable& table) {
  for (const auto& verdict : table.verdicts) {
    if (ratio >= verdict.min) return verdict.word;
  }
  return "skip";
}

Json offer_verdict_json(const std::optional<OfferContents>& contents, std::optional<double> price,
                        const std::optional<OfferContents>& cost, const ValueContext& ctx, const PriceTable& table) {
  Json out = Json::object();
  if (!contents) {
    append_member(out, "known", false);
    append_member(out, "partial", true);
    return out;
  }
  Valuation v = value_contents(*contents, ctx.w_ideal, ctx.w_ok, table);
  append_member(out, "known", true);
  append_member(out, "partial", v.partial);
  Json lines = Json::array();
  for (const auto& line : v.lines) {
    Json row = Json::object();
    append_member(row, "k", line.key);
    append_member(row, "n", json_number(line.n));
    append_member(row, "usd", line.priced ? json_number(round_places(line.usd, 4)) : Json(nullptr));
    lines.push_back(std::move(row));
  }
  append_member(out, "lines", std::move(lines));
  append_member(out, "value_usd", json_number(round_places(v.value_usd, 2)));
  append_member(out, "value_rub", json_whole(ctx.usd_rub * v.value_usd));

  double w = 0;
  if (price && *price > 0) {
    w = *price;
  } else if (cost) {
    double cost_usd = value_contents(*cost, ctx.w_ideal, ctx.w_ok, table).value_usd;
    if (!(cost_usd > 0)) return out;
    w = cost_usd;
  } else {
    return out;
  }
  if (v.value_usd > 0) {
    double ratio = v.value_usd / w;
    append_member(out, "ratio", json_number(round_places(ratio, 2)));
    append_member(out, "verdict", verdict_word(ratio, table));
  }
  if (price && *price > 0 && ctx.gem_usd > 0 && ctx.gems_per_usd > 0) {
    double x = v.value_usd / ctx.gem_usd / ctx.gems_per_usd / *price;
    if (x > 0) {
      append_member(out, "x_base", json_number(round_places(x, 2)));
      append_member(out, "band", std::string(x_base_band(x)));
    }
  }
  return out;
}

Json price_json(bool has_price, double usd, double usd_rub) {
  if (!has_price) return nullptr;
  Json out = Json::object();
  append_member(out, "usd", json_number(usd));
  append_member(out, "rub", json_whole(usd * usd_rub));
  return out;
}

std::string offer_kind_name(std::int64_t kind) {
  if (kind >= 1 && kind <= static_cast<std::int64_t>(std::size(OFFER_KIND_NAMES)))
    return std::string(OFFER_KIND_NAMES[kind - 1]);
  return std::to_string(kind);
}

std::string format_day_secs(std::int64_t t) {
  std::int64_t days = t / 86400;
  if (t % 86400 < 0) --days;
  core::CivilDate date = core::civil_from_days(days);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(date.year), date.month, date.day);
  return buf;
}

}  // namespace qz::app::offers
