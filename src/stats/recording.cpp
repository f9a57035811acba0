#include "src/stats/recording.h"

#include <atomic>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/saturate.h"
#include "core/ui_log.h"

namespace qz::app::stats {

namespace {

class NoContent final : public ContentReceiver {
 public:
  void record_content_keys(const std::string&, const Json&, std::uint64_t) override {}
  void record_boss_fight(const std::string&, const Json&, std::uint64_t) override {}
};

class ForwardingContent final : public ContentReceiver {
 public:
  void record_content_keys(const std::string& ak, const Json& counters, std::uint64_t now_ms) override {
    if (ContentReceiver* to = installed.load()) to->record_content_keys(ak, counters, now_ms);
  }
  void record_boss_fight(const std::string& ak, const Json& report, std::uint64_t now_ms) override {
    if (ContentReceiver* to = installed.load()) to->record_boss_fight(ak, report, now_ms);
  }
  std::atomic<ContentReceiver*> installed{nullptr};
};

ForwardingContent& forwarding_content() {
  static ForwardingContent forwarding;
  return forwarding;
}

// The value at a path of members; none when a step is missing or no object.
const Json* at(const Json& root, std::initializer_list<std::string_view> path) {
  const Json* v = &root;
  for (auto key : path) {
    if (!v->is_object()) return nullptr;
    v = core::find_member(*v, key);
    if (!v) return nullptr;
  }
  return v;
}

// A counter: an integer from 0 to 2^63 - 1; floats and negatives are not counters.
std::optional<std::int64_t> counter_value(const Json* v) {
  if (!v) return std::nullopt;
  auto n = core::get_i64(*v);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

bool usable_part(const Json* part) { return part && part->is_object() && !core::find_member(*part, "error"); }

// The summoned object's total: integers inside each member object (floats and
// unsigned values beyond the signed range count 0, negatives with their sign).
std::optional<std::int64_t> summons_total(const Json& document) {
  const Json* summoned = core::find_member(document, "summoned");
  if (!summoned || !summoned->is_object() || summoned->empty() || core::find_member(*summoned, "error"))
    return std::nullopt;
  std::int64_t total = 0;
  for (const auto& [_, group] : summoned->items()) {
    if (!group.is_object()) continue;
    for (const auto& [__, value] : group.items()) {
      if (auto n = core::get_i64(value)) total = core::saturating_add(total, *n);
    }
  }
  if (total < 0) return std::nullopt;
  return total;
}

void add_u32(std::uint32_t& to, std::uint32_t n) { to = core::saturating_add(to, n); }

}  // namespace

ContentReceiver& no_content_receiver() {
  static NoContent none;
  return none;
}

ContentReceiver& program_content_receiver() { return forwarding_content(); }

void install_program_content_receiver(ContentReceiver* receiver) { forwarding_content().installed.store(receiver); }

std::map<std::string, std::int64_t> counters_snapshot(const Json& document) {
  std::map<std::string, std::int64_t> out;
  if (!document.is_object()) return out;
  auto put = [&out](std::string key, const Json* v) {
    if (auto n = counter_value(v)) out.insert_or_assign(std::move(key), *n);
  };
  const Json* stats = core::find_member(document, "stats");
  if (stats && stats->is_object()) {
    put("battles", at(*stats, {"battles", "total"}));
    if (const Json* areas = at(*stats, {"battles", "by_area"}); areas && areas->is_object()) {
      for (const auto& [area, subs] : areas->items()) {
        if (!subs.is_object()) continue;
        for (const auto& [sub, value] : subs.items()) put("b." + area + "." + sub, &value);
      }
    }
    for (std::string_view r : {"energy", "silver", "gems"}) {
      put("gained." + std::string(r), at(*stats, {"resources", "gained", r}));
      put("spent." + std::string(r), at(*stats, {"resources", "spent", r}));
    }
    put("daily_quests", at(*stats, {"quests", "daily_done"}));
    put("skill_ups", at(*stats, {"heroes", "skill_ups"}));
    put("rank6", at(*stats, {"heroes", "rank_ups", "6"}));
    put("xp", at(*stats, {"account", "xp"}));
  }
  if (auto s = summons_total(document)) out.insert_or_assign("summons", *s);
  put("heroes", at(document, {"heroes", "count"}));
  return out;
}

std::map<std::string, std::int64_t> resource_stocks(const Json& document) {
  std::map<std::string, std::int64_t> out;
  const Json* resources = document.is_object() ? core::find_member(document, "resources") : nullptr;
  if (!usable_part(resources)) return out;
  for (auto name : TRACKED_RESOURCES) {
    const Json* v = core::find_member(*resources, name);
    if (!v) continue;
    if (auto n = core::get_i64(*v)) out.emplace(std::string(name), *n);
  }
  return out;
}

void record_counters(History& history, const Json& document, std::uint64_t now_ms) {
  if (history.t0 == 0) history.t0 = now_ms;
  history.v = 1;
  const std::string today = core::format_day(now_ms);
  const std::string yesterday = core::format_day(now_ms >= 86'400'000 ? now_ms - 86'400'000 : 0);
  const bool had_yesterday = history.days.contains(yesterday);

  auto res_now = resource_stocks(document);
  auto snapshot = counters_snapshot(document);
  std::optional<Last> prev = std::exchange(history.last, std::nullopt);
  Day& day = stats_today(history, today);

  if (prev) {
    const std::uint64_t gap = now_ms > prev->t ? now_ms - prev->t : 0;
    if (gap >= 1 && gap <= ONLINE_GAP_MAX_MS)
      day.online_s = core::saturating_add<std::uint64_t>(day.online_s, gap / 1000);
    if (gap <= RESOURCE_GAP_MAX_MS) {
      for (const auto& [name, now_value] : res_now) {
        auto old = prev->res.find(name);
        if (old == prev->res.end() || old->second == now_value) continue;
        // Stocks come from the game: a difference beyond the signed range saturates.
        const bool spent = now_value < old->second;
        auto diff = spent ? core::checked_sub(old->second, now_value) : core::checked_sub(now_value, old->second);
        std::int64_t amount = diff.value_or(std::numeric_limits<std::int64_t>::max());
        auto& entry = day.res[name];
        entry[spent ? 0 : 1] = core::saturating_add(entry[spent ? 0 : 1], amount);
      }
      std::erase_if(day.res, [](const auto& e) { return e.second[0] == 0 && e.second[1] == 0; });
    }
  }

  if (const Json* minutes = at(document, {"playtime", "minutes_today"}); minutes && minutes->is_number()) {
    const double x = *core::get_f64(*minutes);
    if (std::isfinite(x) && x >= 0 && x <= 1440 && x > day.game_min) day.game_min = std::round(x * 10) / 10;
  }

  if (!snapshot.empty()) {
    if (!had_yesterday && day.c1.empty()) day.c0 = snapshot;
    day.c1 = std::move(snapshot);
  }

  Last last{.t = now_ms, .res = {}};
  if (!res_now.empty()) {
    last.res = std::move(res_now);
  } else if (prev) {
    last.res = std::move(prev->res);
  }
  history.last = std::move(last);

  if (const Json* stats = at(document, {"stats"}); usable_part(stats)) {
    Json game = *stats;
    if (const Json* level = at(document, {"account", "level"})) game["level"] = *level;
    if (const Json* heroes = at(document, {"heroes", "count"})) game["heroes_count"] = *heroes;
    if (!history.days.empty()) {
      const auto& c1 = history.days.rbegin()->second.c1;
      if (auto s = c1.find("summons"); s != c1.end()) game["summons"] = s->second;
    }
    game["read_at"] = now_ms;
    history.game = std::move(game);
  }
  trim_stats_days(history);
}

std::string meter_kind(std::string_view kind) {
  if (kind == "tag_arena") return "arena3x3";
  return std::string(kind);
}

void count_finished_fight(Stats& stats, ContentReceiver& content, const Fight& fight, MonoTime mono) {
  if (!core::is_account_key(fight.account_key)) return;
  const Json* key = fight.report.is_object() ? core::find_member(fight.report, "battle_key") : nullptr;
  const Json* kind = fight.report.is_object() ? core::find_member(fight.report, "kind") : nullptr;
  if (!key || !key->is_string() || !kind || !kind->is_string()) return;

  auto locked = stats.lock();
  if (auto selected = select_account_stats(locked, fight.account_key, mono); !selected) {
    // The account's file cannot be read now: the meter misses this fight,
    // the boss content still gets it.
    content.record_boss_fight(fight.account_key, fight.report, fight.now_ms);
    return;
  }
  History& history = *locked->history;
  if (fight.counted_before || history.last_fight != fight.fight_key) {
    Meter& m =
        stats_today(history, core::format_day(fight.now_ms)).meter[meter_kind(kind->get_ref<const std::string&>())];
    add_u32(m[0], 1);
    const Json* result = core::find_member(fight.report, "result");
    auto text = result ? core::get_string(*result) : std::nullopt;
    if (text == "win") {
      add_u32(m[1], 1);
    } else if (text == "loss" || text == "limit") {
      add_u32(m[2], 1);
    } else if (text == "retreat") {
      add_u32(m[3], 1);
    }
  }
  history.last_fight = fight.fight_key;
  locked->dirty = true;
  (void)save_stats_history(locked, mono);
  content.record_boss_fight(fight.account_key, fight.report, fight.now_ms);
}

TickOutcome stats_tick(Stats& stats, ContentReceiver& content, const std::function<std::optional<Json>()>& poll,
                       std::uint64_t now_ms, MonoTime mono) {
  TickOutcome out;
  std::optional<Json> document = poll();
  if (!document) return out;
  out.read = true;
  auto locked = stats.lock();
  auto ak = core::account_key_of(*document);
  if (!ak) return out;
  if (!select_account_stats(locked, *ak, mono)) return out;  // retried on the next tick
  record_counters(*locked->history, *document, now_ms);
  locked->dirty = true;
  out.recorded = true;
  content.record_content_keys(*ak, *document, now_ms);
  if (!locked->saved_at || mono - *locked->saved_at >= SAVE_EVERY) (void)save_stats_history(locked, mono);
  return out;
}

}  // namespace qz::app::stats
