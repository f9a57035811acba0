#include "src/content/view.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <vector>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/json_writer.h"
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

// The {"ru", "en"} names of a difficulty or affinity id in the boss table, or null.
const Json* names_of(const char* table_member, const std::optional<std::string>& id) {
  if (!id) return nullptr;
  const Json& table = boss_stage_table();
  const Json* names = table.is_object() ? core::find_member(table, table_member) : nullptr;
  return names && names->is_object() ? core::find_member(*names, *id) : nullptr;
}

void write_names(core::JsonWriter& w, const Json* names) {
  if (names)
    w.value(*names);
  else
    w.value(nullptr);
}

// The damage rows, newest hit first; equal times keep the stages' order.
void write_damage_rows(core::JsonWriter& w, const ContentState& state, std::uint64_t now) {
  struct Row {
    std::int64_t id;
    const Stage* stage;
    BossStage boss;
  };
  std::vector<Row> rows;
  for (const auto& [id_text, s] : state.stages) {
    const std::int64_t id = stage_number(id_text);
    auto boss = lookup_boss_stage(s.kind, id);
    if (!boss) continue;
    rows.push_back({id, &s, std::move(*boss)});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return a.stage->last_at > b.stage->last_at; });
  w.begin_array();
  for (const Row& r : rows) {
    const Stage& s = *r.stage;
    auto cycle = content_cycle_start(r.boss.kind, now);
    w.begin_object().member("stage", r.id).member("cycle", cycle && *cycle == s.cyc_start ? s.cyc_best : 0);
    w.member("kind", r.boss.kind).key("boss").begin_object().member("ru", r.boss.ru).member("en", r.boss.en);
    w.end_object().member("difficulty", s.diff).key("difficulty_names");
    write_names(w, names_of("diffs", s.diff));
    w.member("affinity", r.boss.affinity).key("affinity_names");
    write_names(w, names_of("affs", r.boss.affinity));
    w.member("best", s.best).member("last", s.last).member("hits", s.hits).member("last_at", s.last_at);
    w.key("recent").begin_array();
    for (auto d : s.recent) w.value(d);
    w.end_array().end_object();
  }
  w.end_array();
}

// The row of a key with `n` in stock at `now`; counts a due reminder.
void write_key_row(core::JsonWriter& w, const ContentKey& key, std::int64_t n, std::uint64_t now,
                   std::int64_t& reminders) {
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
  if (remind) ++reminders;
  w.begin_object().member("id", key.id).member("value", n).member("cap", key.cap).member("reset_at", reset);
  w.member("remind", remind).member("note", note);
  if (key.id == "chimera") w.member("phase", chimera_phase(now));
  w.end_object();
}

// [available, spent] of one day's key entry; sums that do not fit saturate.
std::array<std::int64_t, 2> pair_of(const KeyDay& k) { return {core::saturating_add(k[0], k[2]), k[1]}; }

void write_pair(core::JsonWriter& w, const std::array<std::int64_t, 2>& p) {
  w.begin_array().value(p[0]).value(p[1]).end_array();
}

// The sums of one week: key id -> [available, spent] and kind -> fights,
// both in ascending order of their names (views into the state).
struct WeekSums {
  std::vector<std::pair<std::string_view, std::array<std::int64_t, 2>>> keys;
  std::vector<std::pair<std::string_view, std::uint32_t>> hits;

  template <typename T>
  static T& at(std::vector<std::pair<std::string_view, T>>& list, std::string_view name) {
    auto it = std::lower_bound(list.begin(), list.end(), name,
                               [](const auto& entry, std::string_view n) { return entry.first < n; });
    if (it == list.end() || it->first != name) it = list.insert(it, {name, T{}});
    return it->second;
  }
  void add(const ContentDay& day) {
    for (const auto& [id, k] : day.keys) {
      auto& sum = at(keys, id);
      const auto p = pair_of(k);
      sum[0] = core::saturating_add(sum[0], p[0]);
      sum[1] = core::saturating_add(sum[1], p[1]);
    }
    for (const auto& [kind, n] : day.hits) {
      auto& sum = at(hits, kind);
      sum = core::saturating_add(sum, n);
    }
  }
  void write(core::JsonWriter& w, std::string_view from) const {
    w.begin_object().member("from", from).key("keys").begin_object();
    for (const auto& [id, p] : keys) {
      w.key(id);
      write_pair(w, p);
    }
    w.end_object().key("hits").begin_object();
    for (const auto& [kind, n] : hits) w.member(kind, n);
    w.end_object().end_object();
  }
};

// The members "keys" … "t0" of content_get, into the object being written.
void write_view_members(core::JsonWriter& w, const ContentState& state, std::uint64_t now) {
  std::int64_t reminders = 0;
  w.key("keys").begin_array();
  for (const ContentKey& key : content_keys()) {
    auto it = state.last_keys.find(std::string(key.id));
    if (it == state.last_keys.end()) continue;
    write_key_row(w, key, it->second, now, reminders);
  }
  w.end_array();
  w.key("damage");
  write_damage_rows(w, state, now);
  w.member("clan", state.clan).member("level", state.level).member("read_at", state.last_t);
  w.member("remind", reminders).member("t0", state.t0);
}

}  // namespace

Json build_content_view(const ContentState& state, std::uint64_t now) {
  std::string text;
  core::JsonWriter w(text);
  w.begin_object();
  write_view_members(w, state, now);
  w.end_object();
  auto view = core::parse_json(text);
  return view ? std::move(*view) : Json(nullptr);
}

std::expected<std::string, std::string> content_get_task(const ContentViewDeps& deps,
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
  if (!*loaded) return std::string(R"({"ok":true,"empty":true,"keys":[],"damage":[],"clan":{}})");
  const ContentState& state = (*loaded)->state;
  std::string text;
  core::JsonWriter w(text);
  w.begin_object();
  write_view_members(w, state, now);
  w.member("ok", true).member("ak", (*loaded)->ak);
  // Live only when the shown account is the one just recorded.
  w.member("live", live && (!ak || *ak == (*loaded)->ak));
  w.member("empty", state.stages.empty() && state.last_t == 0);
  w.end_object();
  return text;
}

std::expected<std::string, std::string> content_history_task(const ContentViewDeps& deps,
                                                             const std::optional<std::string>& ak_in,
                                                             std::optional<std::uint64_t> days_in) {
  const std::uint64_t now = deps.now_ms();
  const std::uint64_t days = std::clamp<std::uint64_t>(days_in.value_or(HISTORY_DAYS_DEFAULT), 1, CONTENT_DAYS_MAX);
  auto loaded = load_content_store(*deps.store, ak_in);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return std::string(R"({"ok":true,"empty":true,"days":[],"weeks":[],"damage":[]})");
  const ContentState& state = (*loaded)->state;
  const std::uint64_t back = (days - 1) * DAY_MS;
  const std::string start = core::format_day(now >= back ? now - back : 0);
  const std::string week_start = core::week_start_day(start);

  // Every stored day of a week from the window's first one counts in its
  // week, also the days before the window.
  std::map<std::string, WeekSums> weeks;
  std::string text;
  core::JsonWriter w(text);
  w.begin_object().key("days").begin_array();
  for (const auto& [date, day] : state.days) {
    std::string from = core::week_start_day(date);
    if (from >= week_start) weeks[std::move(from)].add(day);
    if (date < start) continue;
    w.begin_object().member("date", date).key("keys").begin_object();
    for (const auto& [id, k] : day.keys) {
      w.key(id);
      write_pair(w, pair_of(k));
    }
    w.end_object().key("hits").begin_object();
    for (const auto& [kind, n] : day.hits) w.member(kind, n);
    w.end_object().end_object();
  }
  w.end_array().key("weeks").begin_array();
  for (const auto& [from, sums] : weeks) sums.write(w, from);
  w.end_array();
  w.member("today", core::format_day(now)).member("recorded_days", state.days.size()).member("t0", state.t0);
  w.member("ok", true).member("ak", (*loaded)->ak).key("damage");
  write_damage_rows(w, state, now);
  w.member("empty", state.days.empty());
  w.end_object();
  return text;
}

}  // namespace qz::app::content
