// The purchase history summary of one book: every payment valued, spending
// by local month and by device, the best and worst purchases, how the
// personal offers were answered, and the last 30 days' purchases against the
// change of the account's stock.

#include "src/offers/summary.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "core/account_key.h"
#include "reader/offers/payments.h"
#include "src/offers/json_util.h"

namespace qz::app::offers {

namespace fs = std::filesystem;

namespace {

// The platform and device group of a book's platform id: the reader's names,
// an unnamed id as "p" and its unsigned 32-bit value.
std::pair<std::string, std::string> book_platform_name(std::uint32_t id) {
  if (auto known = reader::known_payment_platform(id)) return {std::string(known->first), std::string(known->second)};
  return {"p" + std::to_string(id), "other"};
}

}  // namespace

std::optional<OfferContents> read_history_record(const Json* value) {
  if (!value || !value->is_object()) return std::nullopt;
  OfferContents c;
  if (const Json* r = member(*value, "r")) counts_from_object(*r, c.r);
  if (const Json* i = member(*value, "i")) counts_from_object(*i, c.i);
  if (const Json* o = member(*value, "o"); o && o->is_object()) {
    for (const auto& [name, n] : o->items()) {
      if (n.is_number()) c.o[name] += *core::get_f64(n);
    }
  }
  return c;
}

void add_money_field(Json& object, std::string_view key, double amount) {
  auto it = object.find(std::string(key));
  if (it == object.end()) {
    append_member(object, std::string(key), json_number(round_places(amount, 2)));
    return;
  }
  double old = it->is_number() ? *core::get_f64(*it) : 0.0;
  *it = json_number(round_places(old + amount, 2));
}

namespace {

struct PlatformRow {
  std::string device;
  std::int64_t n = 0;
  double usd = 0;
};

bool is_rated(const Json& purchase) {
  const Json* ratio = member(purchase, "ratio");
  const Json* refunded = member(purchase, "refunded");
  return ratio && ratio->is_number() && !(refunded && refunded->is_boolean() && refunded->get<bool>());
}

}  // namespace

Json summarize_offer_history(const Book& book, const ValueContext& base_ctx, std::int64_t tz) {
  ValueContext ctx = base_ctx;
  if (book.base_gpd) ctx.gems_per_usd = *book.base_gpd;
  const std::int64_t offset = -60 * tz;

  Json purchases = Json::array();
  std::map<std::string, Json> months;
  std::map<std::string, PlatformRow> platforms;
  double total = 0;
  std::int64_t n = 0, refunded_n = 0;

  for (auto it = book.spend.rbegin(); it != book.spend.rend(); ++it) {
    const Spend& s = *it;
    auto contents = read_history_record(&s.c);
    Json obj = offer_verdict_json(contents, s.usd, std::nullopt, ctx);
    std::string verdict;
    if (const Json* v = member(obj, "verdict"); v && v->is_string()) {
      verdict = v->get<std::string>();
    } else {
      verdict = contents ? "skip" : "unknown";
    }
    const Seen* seen = nullptr;
    if (s.m) {
      auto found = book.seen.find(*s.m);
      if (found != book.seen.end()) seen = &found->second;
    }
    append_member(obj, "t", s.t);
    append_member(obj, "usd", json_number(s.usd));
    append_member(obj, "rub", json_whole(s.usd * ctx.usd_rub));
    append_member(obj, "kind", s.kind);
    append_member(obj, "type", s.typ ? Json(offer_kind_name(static_cast<std::int32_t>(*s.typ))) : Json(nullptr));
    append_member(obj, "refunded", s.refunded);
    if (s.plat) {
      auto [platform, device] = book_platform_name(static_cast<std::uint32_t>(*s.plat));
      append_member(obj, "platform", platform);
      append_member(obj, "device", device);
      if (!s.refunded) {
        auto [row, added] = platforms.try_emplace(platform);
        if (added) row->second.device = device;
        row->second.n += 1;
        row->second.usd += s.usd;
      }
    }
    append_member(obj, "matched", s.m.has_value());
    append_member(obj, "title", seen && seen->title ? Json(*seen->title) : Json(nullptr));
    obj["verdict"] = verdict;  // may already be there: keeps its place

    if (s.refunded) {
      ++refunded_n;
    } else {
      total += s.usd;
      ++n;
      std::int64_t local = 0;
      if (__builtin_add_overflow(s.t, offset, &local)) local = s.t;
      std::string month = format_day_secs(local).substr(0, 7);
      auto [m, added] = months.try_emplace(month, Json::object());
      add_money_field(m->second, "usd", s.usd);
      add_money_field(m->second, "n", 1);
      add_money_field(m->second, verdict, 1);
      if (const Json* value = member(obj, "value_usd"); value && value->is_number()) {
        add_money_field(m->second, "value_usd", *core::get_f64(*value));
        add_money_field(m->second, "valued_usd", s.usd);
      }
    }
    purchases.push_back(std::move(obj));
  }

  Json month_list = Json::array();
  for (auto it = months.rbegin(); it != months.rend(); ++it) {
    Json m = std::move(it->second);
    const Json* usd = member(m, "usd");
    double month_usd = usd && usd->is_number() ? *core::get_f64(*usd) : 0.0;
    append_member(m, "m", it->first);
    append_member(m, "rub", json_whole(month_usd * ctx.usd_rub));
    month_list.push_back(std::move(m));
  }

  std::vector<const Json*> rated;
  for (const Json& p : purchases)
    if (is_rated(p)) rated.push_back(&p);
  stable_rank(rated, [](const Json* a, const Json* b) {
    return float_order_key(*core::get_f64((*a)["ratio"])) > float_order_key(*core::get_f64((*b)["ratio"]));
  });
  Json best = Json::array(), worst = Json::array();
  const std::size_t k = std::min<std::size_t>(3, rated.size());
  for (std::size_t i = 0; i < k; ++i) best.push_back(*rated[i]);
  for (std::size_t i = 0; i < k; ++i) worst.push_back(*rated[rated.size() - 1 - i]);

  std::set<std::string> bought;
  for (const Spend& s : book.spend)
    if (s.m) bought.insert(*s.m);
  std::int64_t offered = 0, bought_n = 0, skipped = 0, open = 0;
  for (const auto& [key, seen] : book.seen) {
    if (seen.src != "personal") continue;
    ++offered;
    if (bought.contains(key)) {
      ++bought_n;
    } else if (!seen.open || (seen.ends_t && *seen.ends_t <= ctx.now)) {
      ++skipped;
    } else {
      ++open;
    }
  }

  struct Row {
    const std::string* name;
    const PlatformRow* row;
  };
  std::vector<Row> rows;
  for (const auto& [name, row] : platforms) rows.push_back({&name, &row});
  stable_rank(rows,
              [](const Row& a, const Row& b) { return float_order_key(a.row->usd) > float_order_key(b.row->usd); });
  Json platform_list = Json::array();
  for (const Row& r : rows) {
    Json o = Json::object();
    append_member(o, "platform", *r.name);
    append_member(o, "device", r.row->device);
    append_member(o, "n", r.row->n);
    append_member(o, "usd", json_number(round_places(r.row->usd, 2)));
    append_member(o, "rub", json_whole(r.row->usd * ctx.usd_rub));
    platform_list.push_back(std::move(o));
  }

  Json totals = Json::object();
  append_member(totals, "usd", json_number(round_places(total, 2)));
  append_member(totals, "rub", json_whole(total * ctx.usd_rub));
  append_member(totals, "n", n);
  append_member(totals, "refunded", refunded_n);

  // The last 30 days: what the purchases brought against how the stock changed.
  const std::int64_t since = ctx.now - 2'592'000;
  OfferContents got;
  std::int64_t known = 0, unknown = 0;
  for (const Spend& s : book.spend) {
    if (s.t < since || s.refunded) continue;
    if (auto c = read_history_record(&s.c)) {
      ++known;
      merge_contents(got, *c);
    } else {
      ++unknown;
    }
  }
  struct Source {
    std::optional<double> bought, change;
  };
  std::map<std::string, Source> source_rows;
  for (const auto& [id, count] : got.r) source_rows["r:" + std::to_string(id)].bought = count;
  for (const auto& [id, count] : got.i) source_rows["i:" + std::to_string(id)].bought = count;
  const std::string since_day = format_day_secs(since);
  std::vector<const DaySnapshot*> window;
  for (auto it = book.daily.lower_bound(since_day); it != book.daily.end(); ++it) window.push_back(&it->second);
  if (window.size() >= 2) {
    const DaySnapshot& first = *window.front();
    for (const auto& [code, last] : *window.back()) {
      auto f = first.find(code);
      if (f != first.end()) source_rows[code].change = last - f->second;
    }
  }
  Json source_list = Json::array();
  for (const auto& [code, row] : source_rows) {
    Json o = Json::object();
    append_member(o, "k", code);
    append_member(o, "bought", row.bought ? json_number(*row.bought) : Json(nullptr));
    append_member(o, "change", row.change ? json_number(*row.change) : Json(nullptr));
    source_list.push_back(std::move(o));
  }
  Json sources = Json::object();
  append_member(sources, "days", 30);
  append_member(sources, "rows", std::move(source_list));
  append_member(sources, "purchases_known", known);
  append_member(sources, "purchases_unknown", unknown);
  append_member(sources, "snapshots", static_cast<std::int64_t>(window.size()));

  Json offers = Json::object();
  append_member(offers, "offered", offered);
  append_member(offers, "bought", bought_n);
  append_member(offers, "skipped", skipped);
  append_member(offers, "open", open);

  Json base = Json::object();
  append_member(base, "gems_per_usd", json_number(round_places(ctx.gems_per_usd, 2)));
  append_member(base, "from_catalog", ctx.from_catalog);
  append_member(base, "gem_usd", json_number(round_places(ctx.gem_usd, 4)));

  Json out = Json::object();
  append_member(out, "totals", std::move(totals));
  append_member(out, "platforms", std::move(platform_list));
  append_member(out, "months", std::move(month_list));
  append_member(out, "purchases", std::move(purchases));
  append_member(out, "best", std::move(best));
  append_member(out, "worst", std::move(worst));
  append_member(out, "offers", std::move(offers));
  append_member(out, "sources", std::move(sources));
  append_member(out, "days", static_cast<std::int64_t>(book.daily.size()));
  append_member(out, "base", std::move(base));
  append_member(out, "mode", ctx.mode);
  append_member(out, "usd_rub", json_number(ctx.usd_rub));
  return out;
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

Json offers_history(OffersLive& live, const std::optional<std::string>& ak, std::optional<std::int64_t> tz_min) {
  const OffersSettings settings = live.settings();
  auto dir = live.folder();
  if (!dir) return offers_refusal("no_store", settings);
  live.refresh_offers(false);

  std::optional<std::string> key;
  if (ak && core::is_lower_account_key(*ak)) key = *ak;
  if (!key) key = live.lock_offers_cache()->account_key;
  if (!key) key = newest_book(*dir);
  if (!key) return offers_refusal("no_history", settings);

  Book book;
  std::vector<std::string> texts;
  {
    OffersLog collect = [&texts](std::string_view text) { texts.emplace_back(text); };
    std::lock_guard history(offers_history_lock());
    book = load_history_book(*dir, *key, collect);
  }
  for (const auto& text : texts) live.log(text);

  ValueContext ctx = build_value_context(settings.mode, Json::object(), live.now_seconds());
  std::int64_t tz = tz_min ? std::clamp<std::int64_t>(*tz_min, -900, 900) : 0;
  Json summary = summarize_offer_history(book, ctx, tz);
  append_member(summary, "ok", true);
  append_member(summary, "ak", *key);
  append_member(summary, "empty", book.spend.empty() && book.seen.empty());
  append_member(summary, "settings", offers_settings_json(settings));
  return summary;
}

}  // namespace qz::app::offers
