#include "src/stats/view.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/saturate.h"
#include "src/stats/recording.h"

namespace qz::app::stats {

namespace fs = std::filesystem;

namespace {

// "YYYY-MM-DD" as a day number; none for a text that is not three numbers.
std::optional<std::int64_t> day_number(std::string_view date) {
  std::int64_t parts[3];
  const char* p = date.data();
  const char* end = date.data() + date.size();
  for (int i = 0; i < 3; ++i) {
    auto [next, ec] = std::from_chars(p, end, parts[i]);
    if (ec != std::errc() || next == p) return std::nullopt;
    p = next;
    if (i < 2) {
      if (p == end || *p != '-') return std::nullopt;
      ++p;
    }
  }
  if (p != end) return std::nullopt;
  return core::days_from_civil(parts[0], parts[1], parts[2]);
}

struct Mode {
  std::int64_t battles = 0, wins = 0, losses = 0;
};

template <typename Modes>
Json modes_json(const Modes& modes) {
  Json out = core::object_with_room(modes.size());
  for (const auto& [name, m] : modes) {
    Json item = core::object_with_room(3);
    core::append_member(item, "battles", m.battles);
    core::append_member(item, "wins", m.wins);
    core::append_member(item, "losses", m.losses);
    core::append_member(out, std::string(name), std::move(item));
  }
  return out;
}

void add(std::int64_t& to, std::int64_t n) { to = core::saturating_add(to, n); }

// The member names of a row's resource figures, made once.
struct ResourceNames {
  std::string name, spent, gained;
};
const std::array<ResourceNames, TRACKED_RESOURCES.size()>& resource_names() {
  static const auto names = [] {
    std::array<ResourceNames, TRACKED_RESOURCES.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) {
      const std::string r(TRACKED_RESOURCES[i]);
      out[i] = {r, r + "_spent", r + "_gained"};
    }
    return out;
  }();
  return names;
}

Json day_row(const std::string& date, const Day* day, const Day* prev, bool prev_is_yesterday,
             const RoutineBattles& routine) {
  static const Day EMPTY;
  const Day& d = day ? *day : EMPTY;
  // The counters that rose since the baseline, in key order: both maps are
  // sorted by key, so one walk through both finds every pair.
  std::vector<std::pair<std::string_view, std::int64_t>> inc;
  if (day) {
    const auto& base = prev && prev_is_yesterday && !prev->c1.empty() ? prev->c1 : d.c0;
    inc.reserve(d.c1.size());
    auto b = base.begin();
    for (const auto& [key, value] : d.c1) {
      while (b != base.end() && b->first < key) ++b;
      if (b == base.end()) break;
      if (b->first != key) continue;
      auto diff = core::checked_sub(value, b->second);
      if (diff && *diff > 0) inc.emplace_back(key, *diff);
    }
  }
  auto find_increase = [&inc](std::string_view key) {
    auto it = std::lower_bound(inc.begin(), inc.end(), key,
                               [](const auto& item, std::string_view k) { return item.first < k; });
    return it != inc.end() && it->first == key ? it : inc.end();
  };
  auto increase = [&](std::string_view key) -> std::int64_t {
    auto it = find_increase(key);
    return it == inc.end() ? 0 : it->second;
  };

  std::map<std::string_view, Mode, std::less<>> modes;
  for (const auto& [key, value] : inc) {
    if (!key.starts_with("b.")) continue;
    auto second = key.find('.', 2);
    if (second == std::string_view::npos) continue;
    auto third_end = key.find('.', second + 1);
    const std::string_view mode = key.substr(2, second - 2);
    const std::string_view sub =
        key.substr(second + 1, third_end == std::string_view::npos ? std::string_view::npos : third_end - second - 1);
    Mode& m = modes[mode];
    add(m.battles, value);
    if (sub == "win") add(m.wins, value);
    if (sub == "loss") add(m.losses, value);
  }
  std::string_view src = "game";
  if (modes.empty()) {
    for (const auto& [kind, m] : d.meter) modes[kind] = Mode{m[0], m[1], m[2]};
    src = d.meter.empty() ? "none" : "meter";
  }
  Mode total;
  for (const auto& [_, m] : modes) {
    add(total.battles, m.battles);
    add(total.wins, m.wins);
    add(total.losses, m.losses);
  }
  if (src == "game") {
    if (auto it = find_increase("battles"); it != inc.end()) total.battles = std::max(total.battles, it->second);
  }
  std::int64_t retreats = 0;
  for (const auto& [_, m] : d.meter) add(retreats, m[3]);

  Json row = core::object_with_room(40);
  core::append_member(row, "date", date);
  core::append_member(row, "online_min", d.online_s / 60);
  core::append_member(row, "game_min", core::saturate_round<std::int64_t>(d.game_min));
  if (!d.res.empty()) {
    for (const auto& names : resource_names()) {
      auto it = d.res.find(names.name);
      if (it == d.res.end()) continue;
      core::append_member(row, names.spent, it->second[0]);
      core::append_member(row, names.gained, it->second[1]);
    }
  }
  static constexpr std::pair<std::string_view, const char*> SPENT_IN_GAME[] = {
      {"spent.energy", "energy_spent_game"}, {"spent.silver", "silver_spent_game"}, {"spent.gems", "gems_spent_game"}};
  for (const auto& [counter, name] : SPENT_IN_GAME) {
    if (auto it = find_increase(counter); it != inc.end()) core::append_member(row, name, it->second);
  }
  core::append_member(row, "battles", total.battles);
  core::append_member(row, "wins", total.wins);
  core::append_member(row, "losses", total.losses);
  core::append_member(row, "retreats", retreats);
  core::append_member(row, "battles_src", std::string(src));
  core::append_member(row, "by_mode", modes_json(modes));
  core::append_member(row, "summons", increase("summons"));
  core::append_member(row, "heroes_gained", increase("heroes"));
  core::append_member(row, "daily_quests", increase("daily_quests"));
  core::append_member(row, "skill_ups", increase("skill_ups"));
  core::append_member(row, "xp", increase("xp"));
  if (auto it = routine.find(date); it != routine.end()) {
    core::append_member(row, "routine_battles", it->second[0]);
    core::append_member(row, "routine_wins", it->second[1]);
    core::append_member(row, "routine_losses", it->second[2]);
  }
  return row;
}

}  // namespace

RoutineBattles routine_battles_of(const Json& view) {
  RoutineBattles out;
  const Json* list = view.is_object() ? core::find_member(view, "list") : nullptr;
  if (!list || !list->is_array()) return out;
  // A non-negative integer counts with its low 32 bits, anything else 0; sums wrap.
  auto low32 = [](const Json* v) -> std::uint32_t {
    if (!v) return 0;
    if (auto n = core::get_u64(*v)) return static_cast<std::uint32_t>(*n);
    return 0;
  };
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    const Json* key = core::find_member(item, "key");
    const Json* lines = core::find_member(item, "lines");
    if (!key || !key->is_string() || !lines || !lines->is_object()) continue;
    std::array<std::uint32_t, 3> sums{};
    for (const auto& [_, line] : lines->items()) {
      if (!line.is_object()) continue;
      sums[0] += low32(core::find_member(line, "battles"));
      sums[1] += low32(core::find_member(line, "wins"));
      sums[2] += low32(core::find_member(line, "losses"));
    }
    if (sums[0] != 0) out.insert_or_assign(key->get<std::string>(), sums);
  }
  return out;
}

Json build_day_rows(const std::vector<std::string>& dates, const History& history, const RoutineBattles& routine) {
  Json rows = Json::array();
  auto next_day = history.days.begin();
  const Day* prev = nullptr;  // the greatest history day before the date
  const std::string* prev_key = nullptr;
  for (const auto& date : dates) {
    while (next_day != history.days.end() && next_day->first < date) {
      prev = &next_day->second;
      prev_key = &next_day->first;
      ++next_day;
    }
    const Day* day = next_day != history.days.end() && next_day->first == date ? &next_day->second : nullptr;
    bool prev_is_yesterday = false;
    if (prev) {
      auto d = day_number(date);
      auto p = day_number(*prev_key);
      prev_is_yesterday = d && p && *p == *d - 1;
    }
    rows.push_back(day_row(date, day, prev, prev_is_yesterday, routine));
  }
  return rows;
}

Json period_of(const Json& rows, const std::string& from) {
  std::vector<std::pair<std::string, std::int64_t>> sums;
  std::int64_t days = 0, active = 0;
  std::set<std::string> sources;
  std::map<std::string, Mode> modes;
  for (const Json& row : rows) {
    const Json* date = core::find_member(row, "date");
    if (!date || !date->is_string() || date->get_ref<const std::string&>() < from) continue;
    ++days;
    for (const auto& [key, value] : row.items()) {
      if (key == "date" || key == "battles_src" || key == "by_mode" || !value.is_number()) continue;
      const std::int64_t n = core::get_i64(value).value_or(0);
      auto it = std::find_if(sums.begin(), sums.end(), [&key](const auto& s) { return s.first == key; });
      if (it == sums.end()) {
        sums.emplace_back(key, n);
      } else {
        add(it->second, n);
      }
    }
    auto field = [&row](const char* key) -> std::int64_t {
      const Json* v = core::find_member(row, key);
      return v ? core::get_i64(*v).value_or(0) : 0;
    };
    if (field("online_min") >= 1 || field("game_min") >= 1) ++active;
    if (const Json* src = core::find_member(row, "battles_src"); src && src->is_string() && *src != "none")
      sources.insert(src->get<std::string>());
    if (const Json* by = core::find_member(row, "by_mode"); by && by->is_object()) {
      for (const auto& [name, m] : by->items()) {
        if (!m.is_object()) continue;
        auto count = [&m](const char* key) -> std::int64_t {
          const Json* v = core::find_member(m, key);
          return v ? core::get_i64(*v).value_or(0) : 0;
        };
        Mode& into = modes[name];
        add(into.battles, count("battles"));
        add(into.wins, count("wins"));
        add(into.losses, count("losses"));
      }
    }
  }
  Json out = core::object_with_room(sums.size() + 4);
  for (auto& [key, sum] : sums) core::append_member(out, std::move(key), sum);
  core::append_member(out, "days", days);
  core::append_member(out, "active_days", active);
  Json src = Json::array();
  for (const auto& s : sources) src.push_back(s);
  core::append_member(out, "battles_src", std::move(src));
  core::append_member(out, "by_mode", modes_json(modes));
  return out;
}

std::vector<std::string> stats_accounts(const std::optional<fs::path>& folder) {
  std::vector<std::pair<fs::file_time_type, std::string>> found;
  if (folder) {
    std::error_code ec;
    fs::directory_iterator it(*folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      auto stem = account_file_stem(*it);
      if (!stem) continue;
      std::error_code tec;
      auto t = it->last_write_time(tec);
      if (tec) continue;
      found.emplace_back(t, std::move(*stem));
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second < b.second;
  });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& [_, stem] : found) out.push_back(std::move(stem));
  return out;
}

std::expected<Json, std::string> account_stats_task(const AccountStatsDeps& deps, const std::optional<std::string>& ak,
                                                    std::uint64_t now_ms) {
  const std::string today = core::format_day(now_ms);
  const auto folder = deps.stats->folder();
  std::vector<std::string> accounts = stats_accounts(folder);
  Json accounts_json = Json::array();
  for (const auto& a : accounts) accounts_json.push_back(a);

  std::optional<std::string> chosen;
  std::optional<History> history;
  bool recording = false;
  const bool valid_arg = ak && core::is_account_key(*ak);
  {
    auto locked = deps.stats->lock();
    if (locked->history && locked->account && (!ak || *ak == *locked->account)) {
      chosen = locked->account;
      history = *locked->history;
      recording = true;
    } else if (valid_arg) {
      // Changes of an account switched away from that are not on disk yet.
      if (auto kept = locked->unsaved.find(*ak); kept != locked->unsaved.end()) {
        chosen = ak;
        history = kept->second;
      }
    }
  }
  if (!chosen) {
    if (valid_arg) {
      chosen = ak;
    } else if (!accounts.empty()) {
      chosen = accounts.front();
    } else {
      Json out = Json::object();
      core::append_member(out, "ok", true);
      core::append_member(out, "ak", nullptr);
      core::append_member(out, "empty", true);
      core::append_member(out, "accounts", std::move(accounts_json));
      return out;
    }
    if (folder) {
      auto loaded = load_stats_history(*folder, *chosen);
      if (!loaded) return std::unexpected("статистика аккаунта не прочитана: " + loaded.error().message);
      history = std::move(*loaded);
    } else {
      history.emplace();
    }
  }

  RoutineBattles routine;
  if (deps.routine) {
    if (auto view = deps.routine(*chosen, 14, now_ms)) routine = routine_battles_of(*view);
  }

  std::vector<std::string> dates;
  dates.reserve(history->days.size() + routine.size() + 1);
  for (const auto& [key, _] : history->days) dates.push_back(key);
  if (!history->days.contains(today)) dates.push_back(today);
  for (const auto& [key, _] : routine)
    if (!history->days.contains(key) && key != today) dates.push_back(key);
  std::sort(dates.begin(), dates.end());

  Json rows = build_day_rows(dates, *history, routine);
  Json periods = Json::object();
  core::append_member(periods, "day", period_of(rows, today));
  core::append_member(periods, "week",
                      period_of(rows, core::format_day(now_ms > 518'400'000 ? now_ms - 518'400'000 : 0)));
  core::append_member(periods, "month",
                      period_of(rows, core::format_day(now_ms > 2'505'600'000 ? now_ms - 2'505'600'000 : 0)));
  core::append_member(periods, "all", period_of(rows, ""));

  Json out = core::object_with_room(12);
  core::append_member(out, "t0", history->t0);
  core::append_member(out, "kept_days", KEPT_DAYS);
  core::append_member(out, "recorded_days", history->days.size());
  core::append_member(out, "game", std::move(history->game));
  core::append_member(out, "days", std::move(rows));
  core::append_member(out, "periods", std::move(periods));
  core::append_member(out, "day_key", today);
  core::append_member(out, "ok", true);
  core::append_member(out, "ak", *chosen);
  core::append_member(out, "recording", recording);
  core::append_member(out, "empty", history->days.empty());
  core::append_member(out, "accounts", std::move(accounts_json));
  return out;
}

}  // namespace qz::app::stats
