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

}  // namespace qz::app::offers
