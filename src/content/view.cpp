#include "src/content/view.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <vector>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/saturate.h"
#include "src/content/fights.h"
#include "src/content/keys.h"

namespace qz::app::content {

namespace {

// A stage id text as a number: optional sign, decimal digits; anything else is 0.
std::int64_t stage_number(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && text.front() == '+')) return 0;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  return n;
}

Json names_of(const char* table_member, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  const Json& table = boss_stage_table();
  const Json* names = table.is_object() ? core::find_member(table, table_member) : nullptr;
  const Json* entry = names && names->is_object() ? core::find_member(*names, *id) : nullptr;
  return entry ? *entry : Json(nullptr);
}

Json key_row(const ContentKey& key, std::int64_t n, std::uint64_t now) {
  auto reset = next_reset_at(key.reset, now);
  bool remind = false;
  std::string_view note;
  if (key.full) {
    if (key.cap && n >= *key.cap) {
      remind = true;
      note = "full";
    }
  } else {
    std::optional<std::uint64_t> window;
    switch (key.reset) {
      case ResetKind::ClanBoss:
      case ResetKind::Daily: window = REMIND_DAILY_MS; break;
      case ResetKind::Hydra: window = REMIND_WEEKLY_MS; break;
      case ResetKind::Chimera:
        if (chimera_phase(now) == "active") window = REMIND_WEEKLY_MS;
        break;
      case ResetKind::NoReset: break;
    }
    if (window && n >= 1 && reset && (*reset > now ? *reset - now : 0) <= *window) {
      remind = true;
      note = "unspent";
    }
  }
  Json row = core::object_with_room(7);
  core::append_member(row, "id", std::string(key.id));
  core::append_member(row, "value", n);
  core::append_member(row, "cap", key.cap ? Json(*key.cap) : Json(nullptr));
  core::append_member(row, "reset_at", reset ? Json(*reset) : Json(nullptr));
  core::append_member(row, "remind", remind);
  core::append_member(row, "note", std::string(note));
  if (key.id == "chimera") core::append_member(row, "phase", std::string(chimera_phase(now)));
  return row;
}

// [available, spent] of one day's key entry; sums that do not fit saturate.
std::array<std::int64_t, 2> pair_of(const KeyDay& k) { return {core::saturating_add(k[0], k[2]), k[1]}; }

Json pairs_json(const std::map<std::string, std::array<std::int64_t, 2>>& pairs) {
  Json out = core::object_with_room(pairs.size());
  for (const auto& [id, p] : pairs) core::append_member(out, id, Json::array({p[0], p[1]}));
  return out;
}

Json hits_json(const std::map<std::string, std::uint32_t>& hits) {
  Json out = core::object_with_room(hits.size());
  for (const auto& [kind, n] : hits) core::append_member(out, kind, n);
  return out;
}

}  // namespace

Json build_damage_rows(const ContentState& state, std::uint64_t now) {
  struct Row {
    std::uint64_t last_at;
    Json json;
  };
  std::vector<Row> rows;
  for (const auto& [id_text, s] : state.stages) {
    const std::int64_t id = stage_number(id_text);
    auto boss = lookup_boss_stage(s.kind, id);
    if (!boss) continue;
    auto cycle = content_cycle_start(boss->kind, now);
    Json row = core::object_with_room(14);
    core::append_member(row, "stage", id);
    core::append_member(row, "cycle", cycle && *cycle == s.cyc_start ? s.cyc_best : 0);
    core::append_member(row, "kind", boss->kind);
    Json names = core::object_with_room(2);
    core::append_member(names, "ru", boss->ru);
    core::append_member(names, "en", boss->en);
    core::append_member(row, "boss", std::move(names));
    core::append_member(row, "difficulty", s.diff ? Json(*s.diff) : Json(nullptr));
    core::append_member(row, "difficulty_names", names_of("diffs", s.diff));
    core::append_member(row, "affinity", boss->affinity ? Json(*boss->affinity) : Json(nullptr));
    core::append_member(row, "affinity_names", names_of("affs", boss->affinity));
    core::append_member(row, "best", s.best);
    core::append_member(row, "last", s.last);
    core::append_member(row, "hits", s.hits);
    core::append_member(row, "last_at", s.last_at);
    Json recent = Json::array();
    for (auto d : s.recent) recent.push_back(d);
    core::append_member(row, "recent", std::move(recent));
    rows.push_back({s.last_at, std::move(row)});
  }
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.last_at > b.last_at; });
  Json out = Json::array();
  for (auto& r : rows) out.push_back(std::move(r.json));
  return out;
}

Json build_content_view(const ContentState& state, std::uint64_t now) {
  Json keys = Json::array();
  std::int64_t reminders = 0;
  for (const ContentKey& key : content_keys()) {
    auto it = state.last_keys.find(std::string(key.id));
    if (it == state.last_keys.end()) continue;
    Json row = key_row(key, it->second, now);
    if (row["remind"].get<bool>()) ++reminders;
    keys.push_back(std::move(row));
  }
  Json out = core::object_with_room(11);
  core::append_member(out, "keys", std::move(keys));
  core::append_member(out, "damage", build_damage_rows(state, now));
  core::append_member(out, "clan", state.clan);
  core::append_member(out, "level", state.level ? Json(*state.level) : Json(nullptr));
  core::append_member(out, "read_at", state.last_t);
  core::append_member(out, "remind", reminders);
  core::append_member(out, "t0", state.t0);
  return out;
}

std::expected<Json, std::string> content_get_task(const ContentViewDeps& deps,
                                                  const std::optional<std::string>& ak_in) {
  const std::uint64_t now = deps.now_ms();
  const std::optional<std::string> ak = ak_in && core::is_account_key(*ak_in) ? ak_in : std::nullopt;
  bool live = false;
  if (deps.poll) {
    if (auto document = deps.poll()) {
      auto k = core::account_key_of(*document);
      if (k && (!ak || *ak == *k)) {
        record_content_keys(*deps.store, *k, *document, now);
        live = true;
      }
    }
  }
  auto loaded = load_content_store(*deps.store, ak);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    Json out = core::object_with_room(5);
    core::append_member(out, "ok", true);
    core::append_member(out, "empty", true);
    core::append_member(out, "keys", Json::array());
    core::append_member(out, "damage", Json::array());
    core::append_member(out, "clan", Json::object());
    return out;
  }
  const ContentState& state = (*loaded)->state;
  Json out = build_content_view(state, now);
  core::append_member(out, "ok", true);
  core::append_member(out, "ak", (*loaded)->ak);
  // Live only when the shown account is the one just recorded.
  core::append_member(out, "live", live && (!ak || *ak == (*loaded)->ak));
  core::append_member(out, "empty", state.stages.empty() && state.last_t == 0);
  return out;
}

std::expected<Json, std::string> content_history_task(const ContentViewDeps& deps,
                                                      const std::optional<std::string>& ak_in,
                                                      std::optional<std::uint64_t> days_in) {
  const std::uint64_t now = deps.now_ms();
  const std::uint64_t days = std::clamp<std::uint64_t>(days_in.value_or(HISTORY_DAYS_DEFAULT), 1, CONTENT_DAYS_MAX);
  auto loaded = load_content_store(*deps.store, ak_in);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) {
    Json out = core::object_with_room(5);
    core::append_member(out, "ok", true);
    core::append_member(out, "empty", true);
    core::append_member(out, "days", Json::array());
    core::append_member(out, "weeks", Json::array());
    core::append_member(out, "damage", Json::array());
    return out;
  }
  const ContentState& state = (*loaded)->state;
  const std::uint64_t back = (days - 1) * DAY_MS;
  const std::string start = core::format_day(now >= back ? now - back : 0);
  const std::string week_start = core::week_start_day(start);

  struct Week {
    std::map<std::string, std::array<std::int64_t, 2>> keys;
    std::map<std::string, std::uint32_t> hits;
  };
  std::map<std::string, Week> weeks;
  Json day_rows = Json::array();
  for (const auto& [date, day] : state.days) {
    std::map<std::string, std::array<std::int64_t, 2>> pairs;
    for (const auto& [id, k] : day.keys) pairs.emplace(id, pair_of(k));
    const std::string from = core::week_start_day(date);
    if (from >= week_start) {
      Week& w = weeks[from];
      for (const auto& [id, p] : pairs) {
        auto& sum = w.keys[id];
        sum[0] = core::saturating_add(sum[0], p[0]);
        sum[1] = core::saturating_add(sum[1], p[1]);
      }
      for (const auto& [kind, n] : day.hits) w.hits[kind] = core::saturating_add(w.hits[kind], n);
    }
    if (date < start) continue;
    Json row = core::object_with_room(3);
    core::append_member(row, "date", date);
    core::append_member(row, "keys", pairs_json(pairs));
    core::append_member(row, "hits", hits_json(day.hits));
    day_rows.push_back(std::move(row));
  }
  Json week_rows = Json::array();
  for (const auto& [from, w] : weeks) {
    Json row = core::object_with_room(3);
    core::append_member(row, "from", from);
    core::append_member(row, "keys", pairs_json(w.keys));
    core::append_member(row, "hits", hits_json(w.hits));
    week_rows.push_back(std::move(row));
  }
  Json out = core::object_with_room(9);
  core::append_member(out, "days", std::move(day_rows));
  core::append_member(out, "weeks", std::move(week_rows));
  core::append_member(out, "today", core::format_day(now));
  core::append_member(out, "recorded_days", state.days.size());
  core::append_member(out, "t0", state.t0);
  core::append_member(out, "ok", true);
  core::append_member(out, "ak", (*loaded)->ak);
  core::append_member(out, "damage", build_damage_rows(state, now));
  core::append_member(out, "empty", state.days.empty());
  return out;
}

}  // namespace qz::app::content
