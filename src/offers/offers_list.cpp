#include "src/offers/offers_list.h"

#include "src/offers/catalog.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace {

Json base_json(const ValueContext& ctx) {
  Json base = Json::object();
  append_member(base, "gems_per_usd", json_number(round_places(ctx.gems_per_usd, 2)));
  append_member(base, "from_catalog", ctx.from_catalog);
  append_member(base, "gem_usd", json_number(round_places(ctx.gem_usd, 4)));
  return base;
}

}  // namespace

bool is_listed_offer(const Json& entry, bool show_all) {
  auto is_true = [&](std::string_view key) {
    const Json* v = member(entry, key);
    return v && v->is_boolean() && v->get<bool>();
  };
  if (!is_true("available")) return false;
  if (show_all) return true;
  const Json* price = member(entry, "price");
  return (price && !price->is_null()) || is_true("free") || is_true("steps_priced");
}

RankKey offers_rank_key(std::string_view scale, const Json& entry) {
  auto num = [&](std::string_view key) -> std::optional<double> {
    const Json* v = member(entry, key);
    if (!v || !v->is_number()) return std::nullopt;
    return core::get_f64(*v);
  };
  auto is_true = [&](std::string_view key) {
    const Json* v = member(entry, key);
    return v && v->is_boolean() && v->get<bool>();
  };
  const bool base = scale == "base";
  if (is_true("free")) return {4, 0};
  if (base) {
    if (auto x = num("x_base")) return {0, -*x};
    if (auto r = num("ratio")) return {1, -*r};
  } else if (auto r = num("ratio")) {
    return {0, -*r};
  }
  if (is_true("known")) return {2, 0};
  return {3, 0};
}

Json offers_list(OffersLive& live, bool force) {
  const OffersSettings settings = live.settings();
  live.refresh_offers(force);
  auto cache = live.lock_offers_cache();
  if (!cache->probe) return offers_refusal("no_data", settings);
  const Json& probe = *cache->probe;
  const Json* catalog = member(probe, "catalog");
  ValueContext ctx = build_value_context(settings.mode, catalog ? *catalog : Json(nullptr), live.now_seconds());
  std::vector<Json> all = evaluate_catalog(probe, ctx);

  std::vector<Json> listed;
  std::int64_t available = 0, partial = 0;
  for (const Json& entry : all) {
    const Json* a = member(entry, "available");
    if (a && a->is_boolean() && a->get<bool>()) ++available;
    if (!is_listed_offer(entry, settings.ingame)) continue;
    const Json* p = member(entry, "partial");
    if (p && p->is_boolean() && p->get<bool>()) ++partial;
    listed.push_back(entry);
  }
  const std::string scale = settings.scale == "base" ? "base" : "calc";
  struct Ranked {
    RankKey key;
    Json entry;
  };
  std::vector<Ranked> ranked;
  ranked.reserve(listed.size());
  for (auto& e : listed) ranked.push_back({offers_rank_key(scale, e), std::move(e)});
  stable_rank(ranked, [](const Ranked& a, const Ranked& b) {
    if (a.key.klass != b.key.klass) return a.key.klass < b.key.klass;
    return float_order_key(a.key.value) < float_order_key(b.key.value);
  });
  Json entries = Json::array();
  for (auto& r : ranked) entries.push_back(std::move(r.entry));

  Json out = Json::object();
  append_member(out, "ok", true);
  append_member(out, "ak", cache->account_key ? Json(*cache->account_key) : Json(nullptr));
  append_member(out, "read_at", cache->read_at);
  append_member(out, "mode", ctx.mode);
  append_member(out, "base", base_json(ctx));
  append_member(out, "usd_rub", json_number(ctx.usd_rub));
  append_member(out, "entries", std::move(entries));
  Json counts = Json::object();
  append_member(counts, "all", static_cast<std::int64_t>(all.size()));
  append_member(counts, "available", available);
  append_member(counts, "partial", partial);
  append_member(out, "counts", std::move(counts));
  append_member(out, "settings", offers_settings_json(settings));
  Json errors = Json::object();
  append_member(errors, "catalog", has_error_member(probe, "catalog"));
  append_member(errors, "offers", has_error_member(probe, "offers"));
  append_member(out, "errors", std::move(errors));
  return out;
}

}  // namespace qz::app::offers
