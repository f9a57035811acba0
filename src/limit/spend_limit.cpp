#include "src/limit/spend_limit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/notices.h"
#include "core/saturate.h"
#include "core/store.h"
#include "src/offers/history.h"
#include "src/offers/json_util.h"

namespace qz::app::limit {

namespace fs = std::filesystem;
using offers::append_member;
using offers::json_number;
using offers::json_whole;

namespace {

constexpr std::int64_t DAY = 86400;
// Nine short members: anything larger is not a limit file (set aside).
constexpr std::uint64_t LIMIT_MAX_BYTES = 64 * 1024;

std::int64_t clamp_i64(__int128 v) {
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

__int128 floor_div(__int128 a, __int128 b) {
  __int128 q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Rounded to cents, halves away from zero.
double cents(double x) { return std::round(x * 100) / 100; }

}  // namespace

Limit default_spend_limit() { return Limit{}; }

std::string spend_limit_text(const Limit& l) {
  Json o = Json::object();
  append_member(o, "on", l.on);
  append_member(o, "amount", json_number(l.amount));
  append_member(o, "currency", l.currency);
  append_member(o, "period", l.period);
  append_member(o, "near_pct", l.near_pct);
  append_member(o, "always", l.always);
  append_member(o, "hidden_until", l.hidden_until ? Json(*l.hidden_until) : Json(nullptr));
  append_member(o, "hidden_state", l.hidden_state ? Json(*l.hidden_state) : Json(nullptr));
  append_member(o, "tz_min", l.tz_min);
  return core::write_compact(o);
}

std::optional<Limit> parse_spend_limit(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  Limit l;
  for (const auto& [name, value] : doc->items()) {
    if (name == "on" || name == "always") {
      auto b = core::get_bool(value);
      if (!b) return std::nullopt;
      (name == "on" ? l.on : l.always) = *b;
    } else if (name == "amount") {
      auto a = core::get_f64(value);
      if (!a) return std::nullopt;
      l.amount = *a;
    } else if (name == "currency" || name == "period") {
      auto s = core::get_string(value);
      if (!s) return std::nullopt;
      (name == "currency" ? l.currency : l.period) = std::string(*s);
    } else if (name == "near_pct") {
      auto n = core::get_u64(value);
      if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
      l.near_pct = static_cast<std::uint32_t>(*n);
    } else if (name == "hidden_until") {
      if (value.is_null()) {
        l.hidden_until.reset();
      } else {
        auto t = core::get_i64(value);
        if (!t) return std::nullopt;
        l.hidden_until = *t;
      }
    } else if (name == "hidden_state") {
      if (value.is_null()) {
        l.hidden_state.reset();
      } else {
        auto s = core::get_string(value);
        if (!s) return std::nullopt;
        l.hidden_state = std::string(*s);
      }
    } else if (name == "tz_min") {
      auto t = core::get_i64(value);
      if (!t) return std::nullopt;
      l.tz_min = *t;
    }
  }
  return l;
}

LoadedLimit load_spend_limit(const fs::path& folder) {
  LoadedLimit out;
  auto bytes = core::read_file(folder / SPEND_LIMIT_FILE, LIMIT_MAX_BYTES);
  if (!bytes) {
    out.damaged = bytes.error().problem != core::FileProblem::Missing;
    if (out.damaged) core::tell_unreadable(folder / SPEND_LIMIT_FILE, "spending limit: " + bytes.error().message);
    return out;
  }
  if (auto parsed = parse_spend_limit(*bytes)) {
    out.limit = std::move(*parsed);
  } else {
    out.damaged = true;
    core::tell_damaged_in_place(folder / SPEND_LIMIT_FILE, "not a valid limit file");
  }
  return out;
}

std::expected<void, std::string> save_spend_limit(const fs::path& folder, const Limit& limit, bool damaged) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path path = folder / SPEND_LIMIT_FILE;
  // A file the reader could not use may be a hand edit: keep it beside.
  if (damaged && fs::exists(path, ec)) {
    auto kept = core::move_aside_damaged(path, "not a valid limit file");
    if (!kept) return std::unexpected(kept.error());
  }
  return core::write_file_atomic(path, folder / SPEND_LIMIT_TMP, spend_limit_text(limit));
}

std::mutex& spend_limit_lock() {
  static std::mutex lock;
  return lock;
}

PeriodWindow spend_period_window(std::int64_t now, std::string_view period, std::int64_t tz_min) {
  const __int128 off = static_cast<__int128>(tz_min) * 60;
  const __int128 d = floor_div(static_cast<__int128>(now) - off, DAY);
  __int128 start = d;
  __int128 end = d + 1;
  if (period == "week") {
    __int128 r = (d + 3) % 7;
    if (r < 0) r += 7;
    start = d - r;
    end = start + 7;
  } else if (period != "day") {
    // Day numbers this far out are beyond any clock: the month of the nearest end.
    auto civil = core::civil_from_days(clamp_i64(d));
    start = core::days_from_civil(civil.year, civil.month, 1);
    end = civil.month == 12 ? core::days_from_civil(core::saturating_add<std::int64_t>(civil.year, 1), 1, 1)
                            : core::days_from_civil(civil.year, civil.month + 1, 1);
  }
  return {clamp_i64(start * DAY + off), clamp_i64(end * DAY + off)};
}

std::optional<SpendPairs> parse_book_spend(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc || !doc->is_object()) return std::nullopt;
  SpendPairs pairs;
  const Json* spend = core::find_member(*doc, "spend");
  if (!spend) return pairs;
  if (!spend->is_array()) return std::nullopt;
  for (const auto& entry : *spend) {
    if (!entry.is_object()) return std::nullopt;
    const Json* t = core::find_member(entry, "t");
    const Json* usd = core::find_member(entry, "usd");
    if (!t || !usd) return std::nullopt;
    auto when = core::get_i64(*t);
    auto price = core::get_f64(*usd);
    if (!when || !price) return std::nullopt;
    bool refunded = false;
    if (const Json* r = core::find_member(entry, "refunded")) {
      auto b = core::get_bool(*r);
      if (!b) return std::nullopt;
      refunded = *b;
    }
    if (!refunded) pairs.push_back({*when, *price});
  }
  return pairs;
}

SpendPairs HistoryBookCache::sum_period_spend(const fs::path& folder) {
  SpendPairs out;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return out;
  std::lock_guard lock(mutex_);
  std::set<fs::path> seen;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    if (path.extension() != ".json" || !core::is_lower_account_key(path.stem().string())) continue;
    std::error_code stat_ec;
    auto mtime = fs::last_write_time(path, stat_ec);
    if (stat_ec) continue;
    auto size = fs::file_size(path, stat_ec);
    if (stat_ec) continue;
    seen.insert(path);
    auto found = entries_.find(path);
    if (found == entries_.end() || found->second.mtime != mtime || found->second.size != size) {
      ++reads_;
      Entry entry{mtime, size, {}};
      if (auto bytes = core::read_file(path, offers::BOOK_MAX_BYTES)) {
        if (auto pairs = parse_book_spend(*bytes)) entry.pairs = std::move(*pairs);
      }
      found = entries_.insert_or_assign(path, std::move(entry)).first;
    }
    out.insert(out.end(), found->second.pairs.begin(), found->second.pairs.end());
  }
  // Books removed (an account forgotten) leave the cache with them.
  std::erase_if(entries_, [&](const auto& e) { return e.first.parent_path() == folder && !seen.contains(e.first); });
  return out;
}

std::uint64_t HistoryBookCache::reads() const {
  std::lock_guard lock(mutex_);
  return reads_;
}

HistoryBookCache& history_book_cache() {
  static HistoryBookCache cache;
  return cache;
}

double effective_amount(const Limit& limit) {
  return std::isfinite(limit.amount) && limit.amount >= 0 ? limit.amount : DEFAULT_AMOUNT;
}

std::int64_t effective_tz_min(const Limit& limit) { return std::clamp(limit.tz_min, TZ_MIN_LOWEST, TZ_MIN_HIGHEST); }

Json spend_status(const Limit& limit, const SpendPairs& pairs, double usd_rub, std::int64_t now) {
  const std::int64_t tz = effective_tz_min(limit);
  const PeriodWindow w = spend_period_window(now, limit.period, tz);
  double usd = 0;
  for (const auto& p : pairs) {
    if (p.t >= w.start && p.t < w.end) usd += p.usd;
  }
  const bool rub = limit.currency == "rub";
  const double spent = rub ? std::round(usd * usd_rub) : cents(usd);
  const double amount = effective_amount(limit);
  const double left = cents(std::max(amount - spent, 0.0));
  const double over_by = cents(std::max(spent - amount, 0.0));
  const double pct = amount > 0 ? std::round(spent / amount * 100) : 0.0;
  std::string state = "off";
  if (limit.on && amount > 0) {
    if (spent + 0.005 >= amount)
      state = "over";
    else if (spent >= limit.near_pct * amount / 100)
      state = "near";
    else
      state = "ok";
  }
  const bool hidden = limit.hidden_until && now < *limit.hidden_until &&
                      !(limit.hidden_state && *limit.hidden_state == "near" && state == "over");

  Json o = Json::object();
  append_member(o, "on", limit.on);
  append_member(o, "amount", json_number(amount));
  append_member(o, "currency", limit.currency);
  append_member(o, "period", limit.period);
  append_member(o, "near_pct", limit.near_pct);
  append_member(o, "always", limit.always);
  append_member(o, "period_start", w.start);
  append_member(o, "reset_at", w.end);
  append_member(o, "spent", rub ? json_whole(spent) : json_number(spent));
  append_member(o, "left", json_number(left));
  append_member(o, "over_by", json_number(over_by));
  append_member(o, "pct", json_whole(pct));
  append_member(o, "state", state);
  append_member(o, "hidden_until", hidden ? Json(*limit.hidden_until) : Json(nullptr));
  append_member(o, "usd_rub", json_number(usd_rub));
  append_member(o, "tz_min", tz);
  append_member(o, "now", now);
  return o;
}

Json spend_status_off() {
  Json o = Json::object();
  append_member(o, "state", "off");
  append_member(o, "on", false);
  return o;
}

}  // namespace qz::app::limit
