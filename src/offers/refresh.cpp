#include "src/offers/refresh.h"

#include <cmath>
#include <exception>
#include <limits>
#include <system_error>
#include <utility>

#include "core/account_key.h"
#include "core/folders.h"
#include "core/ui_log.h"
#include "src/offers/catalog.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace fs = std::filesystem;

std::int64_t whole_seconds(double t) {
  if (std::isnan(t)) return 0;
  if (t >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (t <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(t);
}

namespace {

bool has_error_member(const Json& probe, std::string_view part) {
  const Json* p = member(probe, part);
  return p && p->is_object() && member(*p, "error");
}

const Json* text_member(const Json& v, std::string_view key) {
  const Json* m = member(v, key);
  return m && m->is_string() ? m : nullptr;
}

std::int64_t cents(double usd) {
  double c = std::round(usd * 100.0);  // halves away from zero
  return whole_seconds(c);
}

bool has_any(const std::optional<OfferContents>& c) { return c && !c->empty(); }

}  // namespace

void record_seen_offers(Book& book, const Json& probe, const ValueContext& ctx, std::int64_t now) {
  std::vector<Json> entries = evaluate_catalog(probe, ctx);
  for (auto& [key, seen] : book.seen) seen.open = false;
  for (const Json& entry : entries) {
    const Json* key_value = text_member(entry, "key");
    if (!key_value) continue;
    const std::string& key = key_value->get_ref<const std::string&>();
    const Json* src_value = text_member(entry, "src");
    std::string src = src_value ? src_value->get<std::string>() : std::string();
    std::optional<double> usd;
    if (const Json* price = member(entry, "price"); price && price->is_object())
      usd = read_number(member(*price, "usd"));
    const Json* avail = member(entry, "available");
    const bool available = avail && avail->is_boolean() && avail->get<bool>();
    if (src == "shop" && !(available && usd)) continue;

    std::int64_t first = now;
    if (auto given = read_integer(member(entry, "given_t")); given && *given >= 1 && *given < now) first = *given;

    auto [it, added] = book.seen.try_emplace(key);
    Seen& s = it->second;
    if (added) {
      s.src = src;
      const Json* kind = text_member(entry, "type");
      s.kind = kind ? kind->get<std::string>() : std::string();
      s.promo = read_integer(member(entry, "promo")).value_or(0);
      s.usd = usd;
      s.first_t = first;
      s.last_t = available ? now : first;
      s.open = available;
    }
    if (const Json* title = text_member(entry, "title")) s.title = title->get<std::string>();
    if (usd) s.usd = usd;
    if (const Json* c = member(entry, "contents"); c && c->is_object()) s.c = *c;
    if (auto ends = read_integer(member(entry, "ends_t"))) s.ends_t = ends;
    s.first_t = std::min(s.first_t, first);
    if (available) {
      s.last_t = now;
      s.open = true;
    }
  }
  if (ctx.from_catalog) book.base_gpd = ctx.gems_per_usd;
}

void record_payments(Book& book, const Json& probe) {
  const Json* payments = member(probe, "payments");
  const Json* list = payments ? member(*payments, "list") : nullptr;
  if (!list || !list->is_array()) return;
  for (const Json& p : *list) {
    auto t = read_integer(member(p, "t"));
    auto usd = read_number(member(p, "usd"));
    if (!t || !usd) continue;
    const Json* kind_value = text_member(p, "kind");
    std::string kind = kind_value ? kind_value->get<std::string>() : std::string("other");
    std::optional<std::int64_t> promo = read_integer(member(p, "promo_offer_id"));
    if (promo && *promo <= 0) promo.reset();
    std::optional<std::int64_t> typ = read_integer(member(p, "type"));
    const Json* refunded_value = member(p, "refunded");
    const bool refunded = refunded_value && refunded_value->is_boolean() && refunded_value->get<bool>();
    std::optional<std::int64_t> plat = read_integer(member(p, "platform"));

    std::optional<OfferContents> c;
    if (const Json* prize = member(p, "prize")) {
      auto direct = prize_contents(*prize);
      if (has_any(direct)) c = std::move(direct);
    }
    if (!c) {
      OfferContents sum;
      if (const Json* inbox = member(p, "inbox"); inbox && inbox->is_array()) {
        for (const Json& item : *inbox) {
          if (read_integer(member(item, "type")) != 4) continue;
          const Json* prize = member(item, "prize");
          if (!prize) continue;
          if (auto part = prize_contents(*prize)) merge_contents(sum, *part);
        }
      }
      if (!sum.empty()) c = std::move(sum);
    }
    Json c_json = c ? contents_to_json(*c) : Json(nullptr);

    const std::int64_t id_cents = cents(*usd);
    Spend* match = nullptr;
    for (Spend& s : book.spend) {
      if (s.t == *t && cents(s.usd) == id_cents && s.promo == promo) {
        match = &s;
        break;
      }
    }
    if (match) {
      match->refunded = refunded;
      if (c) match->c = std::move(c_json);
      if (plat) match->plat = plat;
      continue;
    }
    Spend s;
    s.t = *t;
    s.usd = *usd;
    s.kind = std::move(kind);
    s.promo = promo;
    s.typ = typ;
    s.refunded = refunded;
    s.c = std::move(c_json);
    s.plat = plat;
    book.spend.push_back(std::move(s));
  }
}

void link_payments(Book& book) {
  for (Spend& s : book.spend) {
    if (!s.promo) continue;
    if (!s.m) {
      const std::string id = std::to_string(*s.promo);
      std::vector<std::string> keys;
      if (s.kind == "offer") {
        keys = {"p:" + id};
      } else if (s.kind == "static_offer") {
        keys = {"c:" + id};
      } else {
        keys = {"p:" + id, "c:" + id};
      }
      for (auto& k : keys) {
        if (book.seen.contains(k)) {
          s.m = std::move(k);
          break;
        }
      }
    }
    if (s.c.is_null() && s.m) {
      auto it = book.seen.find(*s.m);
      if (it != book.seen.end() && !it->second.c.is_null()) s.c = it->second.c;
    }
  }
  if (book.spend.size() >= 2) {
    std::stable_sort(book.spend.begin(), book.spend.end(), [](const Spend& a, const Spend& b) { return a.t < b.t; });
  }
}

OffersLive::OffersLive(OffersLiveDeps deps)
    : source_(std::move(deps.source)),
      clock_(deps.clock ? deps.clock : &live::system_live_clock()),
      folder_(deps.folder ? std::move(deps.folder) : FolderSource([] { return offers_dir(); })),
      log_(deps.log ? std::move(deps.log) : OffersLog(log_to_diagnostics)) {}

std::int64_t OffersLive::now_seconds() { return whole_seconds(clock_->wall_seconds()); }

void OffersLive::refresh_offers(bool force) {
  try {
    {
      auto cache = lock_offers_cache();
      if (cache->last_refresh) {
        const std::int64_t since = live::whole_seconds_between(*cache->last_refresh, clock_->mono());
        if (since < (force ? REFRESH_FORCED_SECONDS : REFRESH_SECONDS)) return;
      }
    }

    std::optional<Json> counters;
    std::optional<ShopRead> shop;
    if (source_) {
      counters = source_->poll_counters();
      double wall = clock_->wall_seconds();
      shop = source_->read_shop(wall > 0 ? wall : 0.0);
    }
    const std::int64_t now = now_seconds();

    // The account of the shop read is the one its own session read named;
    // without a shop read the counters poll may still tell the account.
    std::optional<std::string> key;
    if (shop) {
      key = shop->account_key;
      if (key && !core::is_lower_account_key(*key)) key.reset();
    } else if (counters) {
      key = offers_account_key(&*counters);
    }
    // The counters document feeds the day's snapshot only when it is of the
    // same account.
    const Json* counters_doc = counters && key && offers_account_key(&*counters) == key ? &*counters : nullptr;

    std::vector<std::string> texts;
    if (shop && key) {
      if (auto dir = folder_()) {
        OffersLog collect = [&texts](std::string_view text) { texts.emplace_back(text); };
        std::lock_guard history(offers_history_lock());
        Book book = load_history_book(*dir, *key, collect);
        const Json* catalog = member(shop->probe, "catalog");
        ValueContext ctx = build_value_context("mid", catalog ? *catalog : Json(nullptr), now);
        if (!has_error_member(shop->probe, "catalog") && !has_error_member(shop->probe, "offers")) {
          record_seen_offers(book, shop->probe, ctx, now);
        }
        const Json* payments = member(shop->probe, "payments");
        const Json* list = payments ? member(*payments, "list") : nullptr;
        if (list && list->is_array() && !has_error_member(shop->probe, "payments")) {
          record_payments(book, shop->probe);
          link_payments(book);
        }
        // The box store's lock is taken briefly inside the history lock.
        std::optional<Json> box = source_->box_summary();
        record_daily_snapshot(book, *key, box ? &*box : nullptr, counters_doc, now);
        trim_history_book(book);
        (void)save_history_book(*dir, *key, book, collect);
      }
    }
    for (const auto& text : texts) log_(text);

    auto cache = lock_offers_cache();
    if (key) cache->account_key = key;
    cache->probe = shop ? std::optional<Json>(std::move(shop->probe)) : std::nullopt;
    cache->last_refresh = clock_->mono();
    cache->read_at = now;
  } catch (const std::exception& e) {
    core::log_diag(std::string("offers refresh failed: ") + e.what());
  }
}

OffersSettings OffersLive::settings() {
  auto dir = folder_();
  return load_offers_settings(dir ? std::optional(*dir) : std::nullopt);
}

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

namespace {

Json base_json(const ValueContext& ctx) {
  Json base = Json::object();
  append_member(base, "gems_per_usd", json_number(round_places(ctx.gems_per_usd, 2)));
  append_member(base, "from_catalog", ctx.from_catalog);
  append_member(base, "gem_usd", json_number(round_places(ctx.gem_usd, 4)));
  return base;
}

Json refusal(std::string_view reason, const OffersSettings& settings) {
  Json out = Json::object();
  append_member(out, "ok", false);
  append_member(out, "reason", std::string(reason));
  append_member(out, "settings", offers_settings_json(settings));
  return out;
}

}  // namespace

Json OffersLive::offers_list_task(bool force) {
  const OffersSettings settings = this->settings();
  refresh_offers(force);
  auto cache = lock_offers_cache();
  if (!cache->probe) return refusal("no_data", settings);
  const Json& probe = *cache->probe;
  const Json* catalog = member(probe, "catalog");
  ValueContext ctx = build_value_context(settings.mode, catalog ? *catalog : Json(nullptr), now_seconds());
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

bool OffersLive::offers_forget(std::string_view ak) {
  auto dir = folder_();
  if (!dir) return false;
  std::lock_guard history(offers_history_lock());
  if (!core::is_lower_account_key(ak)) return false;
  std::error_code ec;
  return fs::remove(*dir / (std::string(ak) + ".json"), ec) && !ec;
}

namespace {

// The history file written last, by the rule of the purchases page: the
// latest write time, the greater key on equal times.
std::optional<std::string> newest_book(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<std::string> best;
  fs::file_time_type best_t{};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    if (p.extension() != ".json") continue;
    std::string stem = p.stem().string();
    if (!core::is_lower_account_key(stem)) continue;
    std::error_code tec;
    auto t = fs::last_write_time(p, tec);
    if (tec) continue;
    if (!best || t > best_t || (t == best_t && stem > *best)) {
      best = std::move(stem);
      best_t = t;
    }
  }
  return best;
}

}  // namespace

Json OffersLive::offers_history_task(const std::optional<std::string>& ak, std::optional<std::int64_t> tz_min) {
  const OffersSettings settings = this->settings();
  auto dir = folder_();
  if (!dir) return refusal("no_store", settings);
  refresh_offers(false);

  std::optional<std::string> key;
  if (ak && core::is_lower_account_key(*ak)) key = *ak;
  if (!key) key = lock_offers_cache()->account_key;
  if (!key) key = newest_book(*dir);
  if (!key) return refusal("no_history", settings);

  Book book;
  std::vector<std::string> texts;
  {
    OffersLog collect = [&texts](std::string_view text) { texts.emplace_back(text); };
    std::lock_guard history(offers_history_lock());
    book = load_history_book(*dir, *key, collect);
  }
  for (const auto& text : texts) log_(text);

  ValueContext ctx = build_value_context(settings.mode, Json::object(), now_seconds());
  std::int64_t tz = tz_min ? std::clamp<std::int64_t>(*tz_min, -900, 900) : 0;
  Json summary = summarize_offer_history(book, ctx, tz);
  append_member(summary, "ok", true);
  append_member(summary, "ak", *key);
  append_member(summary, "empty", book.spend.empty() && book.seen.empty());
  append_member(summary, "settings", offers_settings_json(settings));
  return summary;
}

}  // namespace qz::app::offers
