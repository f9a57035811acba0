#include "src/stats/view.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <concepts>
#include <iterator>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/json_writer.h"
#include "core/saturate.h"
#include "core/text.h"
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

struct ModeSums {
  std::int64_t battles = 0, wins = 0, losses = 0;
};

void add(std::int64_t& to, std::int64_t n) { to = core::saturating_add(to, n); }

void add(ModeSums& to, const ModeSums& m) {
  add(to.battles, m.battles);
  add(to.wins, m.wins);
  add(to.losses, m.losses);
}

// The numeric members a day row may have, in the order they are written;
// "battles_src" and "by_mode" stand between RETREATS and SUMMONS.
enum Field : std::size_t {
  ONLINE_MIN,
  GAME_MIN,
  RESOURCES,                                              // r + "_spent", r + "_gained" for each tracked resource
  SPENT_GAME = RESOURCES + 2 * TRACKED_RESOURCES.size(),  // energy, silver, gems
  BATTLES = SPENT_GAME + 3,
  WINS,
  LOSSES,
  RETREATS,
  SUMMONS,
  HEROES_GAINED,
  DAILY_QUESTS,
  SKILL_UPS,
  XP,
  ROUTINE_BATTLES,
  ROUTINE_WINS,
  ROUTINE_LOSSES,
  FIELD_COUNT,
};
static_assert(FIELD_COUNT <= 64);

// The member names of the fields, made once.
const std::array<std::string, FIELD_COUNT>& field_names() {
  static const auto names = [] {
    std::array<std::string, FIELD_COUNT> out;
    out[ONLINE_MIN] = "online_min";
    out[GAME_MIN] = "game_min";
    for (std::size_t i = 0; i < TRACKED_RESOURCES.size(); ++i) {
      const std::string r(TRACKED_RESOURCES[i]);
      out[RESOURCES + 2 * i] = r + "_spent";
      out[RESOURCES + 2 * i + 1] = r + "_gained";
    }
    out[SPENT_GAME] = "energy_spent_game";
    out[SPENT_GAME + 1] = "silver_spent_game";
    out[SPENT_GAME + 2] = "gems_spent_game";
    const char* rest[] = {"battles",      "wins",      "losses", "retreats",        "summons",      "heroes_gained",
                          "daily_quests", "skill_ups", "xp",     "routine_battles", "routine_wins", "routine_losses"};
    for (std::size_t i = 0; i < std::size(rest); ++i) out[BATTLES + i] = rest[i];
    return out;
  }();
  return names;
}

// The tracked resources as keys of a day's "res".
const std::array<std::string, TRACKED_RESOURCES.size()>& resource_keys() {
  static const auto keys = [] {
    std::array<std::string, TRACKED_RESOURCES.size()> out;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = TRACKED_RESOURCES[i];
    return out;
  }();
  return keys;
}

enum class Source : std::uint8_t { None, Meter, Game };

std::string_view source_name(Source s) {
  switch (s) {
    case Source::Game: return "game";
    case Source::Meter: return "meter";
    case Source::None: break;
  }
  return "none";
}

// One day row as figures. Names are views into the history the row was made
// from; the fields in `has` are the row's numeric members.
struct DayRow {
  std::string_view date;
  std::array<std::int64_t, FIELD_COUNT> value{};
  std::uint64_t has = 0;
  Source src = Source::None;
  std::vector<std::pair<std::string_view, ModeSums>> modes;  // ascending names

  void set(Field f, std::int64_t n) {
    value[f] = n;
    has |= std::uint64_t{1} << f;
  }
  // Calls `f(field)` for each numeric member in [from, to), in order.
  template <typename F>
  void each(std::size_t from, std::size_t to, F f) const {
    const std::uint64_t below_to = to >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << to) - 1;
    for (std::uint64_t bits = has & below_to & ~((std::uint64_t{1} << from) - 1); bits != 0; bits &= bits - 1)
      f(static_cast<Field>(std::countr_zero(bits)));
  }
};

// The counters whose increase a row shows under a name of its own.
enum Named : std::size_t {
  N_BATTLES,
  N_SUMMONS,
  N_HEROES,
  N_DAILY_QUESTS,
  N_SKILL_UPS,
  N_XP,
  N_SPENT,
  NAMED_COUNT = N_SPENT + 3
};
constexpr std::array<std::string_view, NAMED_COUNT> NAMED_COUNTERS = {
    "battles", "summons", "heroes", "daily_quests", "skill_ups", "xp", "spent.energy", "spent.silver", "spent.gems"};

// Makes the day rows one after another, reusing its buffers.
class RowMaker {
 public:
  const DayRow& make(const std::string& date, const Day* day, const Day* prev, bool prev_is_yesterday,
                     const RoutineBattles& routine);

 private:
  DayRow row_;
};

const DayRow& RowMaker::make(const std::string& date, const Day* day, const Day* prev, bool prev_is_yesterday,
                             const RoutineBattles& routine) {
  static const Day EMPTY;
  const Day& d = day ? *day : EMPTY;
  DayRow& row = row_;
  row.date = date;
  row.has = 0;
  row.modes.clear();
  // The counters that rose since the baseline, in key order: both maps are
  // sorted by key, so one walk through both finds every pair. Each increase
  // goes to its battle mode or its named figure as it is found.
  std::array<std::int64_t, NAMED_COUNT> named{};
  bool sorted = true;
  auto counted = [&](std::string_view key, std::int64_t value) {
    if (!key.starts_with("b.")) {
      for (std::size_t i = 0; i < NAMED_COUNT; ++i) {
        if (key == NAMED_COUNTERS[i]) {
          named[i] = value;
          break;
        }
      }
      return;
    }
    // Battles by mode from the counters "b.<mode>.<sub>…". The keys of one
    // mode share the prefix "b.<mode>." and so follow each other.
    auto second = key.find('.', 2);
    if (second == std::string_view::npos) return;
    auto third_end = key.find('.', second + 1);
    const std::string_view mode = key.substr(2, second - 2);
    const std::string_view sub =
        key.substr(second + 1, third_end == std::string_view::npos ? std::string_view::npos : third_end - second - 1);
    if (row.modes.empty() || row.modes.back().first != mode) {
      if (!row.modes.empty() && mode < row.modes.back().first) sorted = false;
      row.modes.emplace_back(mode, ModeSums{});
    }
    ModeSums& m = row.modes.back().second;
    add(m.battles, value);
    if (sub == "win") add(m.wins, value);
    if (sub == "loss") add(m.losses, value);
  };
  if (day) {
    const auto& base = prev && prev_is_yesterday && !prev->c1.empty() ? prev->c1 : d.c0;
    auto b = base.begin();
    int order = 0;
    for (const auto& [key, value] : d.c1) {
      while (b != base.end() && (order = b->first.compare(key)) < 0) ++b;
      if (b == base.end()) break;
      if (order != 0) continue;
      auto diff = core::checked_sub(value, b->second);
      if (diff && *diff > 0) counted(key, *diff);
    }
  }
  // Mode "a" follows "a-b" in key order ('-' sorts before '.').
  if (!sorted)
    std::sort(row.modes.begin(), row.modes.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  row.src = Source::Game;
  if (row.modes.empty()) {
    for (const auto& [kind, m] : d.meter) row.modes.emplace_back(kind, ModeSums{m[0], m[1], m[2]});
    row.src = d.meter.empty() ? Source::None : Source::Meter;
  }
  ModeSums total;
  for (const auto& [_, m] : row.modes) add(total, m);
  if (row.src == Source::Game) total.battles = std::max(total.battles, named[N_BATTLES]);
  std::int64_t retreats = 0;
  for (const auto& [_, m] : d.meter) add(retreats, m[3]);

  // online_s / 60 always fits.
  row.set(ONLINE_MIN, static_cast<std::int64_t>(d.online_s / 60));
  row.set(GAME_MIN, core::saturate_round<std::int64_t>(d.game_min));
  if (!d.res.empty()) {
    for (std::size_t i = 0; i < TRACKED_RESOURCES.size(); ++i) {
      auto it = d.res.find(resource_keys()[i]);
      if (it == d.res.end()) continue;
      row.set(static_cast<Field>(RESOURCES + 2 * i), it->second[0]);
      row.set(static_cast<Field>(RESOURCES + 2 * i + 1), it->second[1]);
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (named[N_SPENT + i] > 0) row.set(static_cast<Field>(SPENT_GAME + i), named[N_SPENT + i]);
  }
  row.set(BATTLES, total.battles);
  row.set(WINS, total.wins);
  row.set(LOSSES, total.losses);
  row.set(RETREATS, retreats);
  row.set(SUMMONS, named[N_SUMMONS]);
  row.set(HEROES_GAINED, named[N_HEROES]);
  row.set(DAILY_QUESTS, named[N_DAILY_QUESTS]);
  row.set(SKILL_UPS, named[N_SKILL_UPS]);
  row.set(XP, named[N_XP]);
  if (auto it = routine.find(date); it != routine.end()) {
    row.set(ROUTINE_BATTLES, it->second[0]);
    row.set(ROUTINE_WINS, it->second[1]);
    row.set(ROUTINE_LOSSES, it->second[2]);
  }
  return row;
}

// Calls `f(row)` for each date (ascending) with its row.
template <typename F>
void for_each_day_row(const std::vector<std::string>& dates, const History& history, const RoutineBattles& routine,
                      F f) {
  RowMaker maker;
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
    f(maker.make(date, day, prev, prev_is_yesterday, routine));
  }
}

// ---- the rows as a tree ----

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

Json row_json(const DayRow& row) {
  const auto& names = field_names();
  Json out = core::object_with_room(40);
  core::append_member(out, "date", std::string(row.date));
  row.each(0, SUMMONS, [&](Field f) { core::append_member(out, names[f], row.value[f]); });
  core::append_member(out, "battles_src", std::string(source_name(row.src)));
  core::append_member(out, "by_mode", modes_json(row.modes));
  row.each(SUMMONS, FIELD_COUNT, [&](Field f) { core::append_member(out, names[f], row.value[f]); });
  return out;
}

// ---- the rows as text ----
// Appended straight to the answer's text: the same text the JSON writer
// gives (which is write_compact's), with the members' fixed names, commas
// and colons written as prepared pieces. The names need no escapes.

// "," + the field's name as a JSON string + ":", made once.
const std::array<std::string, FIELD_COUNT>& field_members() {
  static const auto members = [] {
    std::array<std::string, FIELD_COUNT> out;
    for (std::size_t f = 0; f < FIELD_COUNT; ++f) out[f] = ",\"" + field_names()[f] + "\":";
    return out;
  }();
  return members;
}

template <std::integral T>
void put_number(std::string& out, T n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

template <typename Modes>
void put_modes(std::string& out, const Modes& modes) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, m] : modes) {
    if (!first) out.push_back(',');
    first = false;
    core::append_json_string(out, name);
    out += ":{\"battles\":";
    put_number(out, m.battles);
    out += ",\"wins\":";
    put_number(out, m.wins);
    out += ",\"losses\":";
    put_number(out, m.losses);
    out.push_back('}');
  }
  out.push_back('}');
}

void put_row(std::string& out, const DayRow& row) {
  const auto& members = field_members();
  out += "{\"date\":";
  core::append_json_string(out, row.date);
  row.each(0, SUMMONS, [&](Field f) {
    out += members[f];
    put_number(out, row.value[f]);
  });
  out += ",\"battles_src\":\"";
  out += source_name(row.src);
  out += "\",\"by_mode\":";
  put_modes(out, row.modes);
  row.each(SUMMONS, FIELD_COUNT, [&](Field f) {
    out += members[f];
    put_number(out, row.value[f]);
  });
  out.push_back('}');
}

// The sums of one period, taken row by row as the rows are made: the same
// figures period_of takes from the rows' tree.
class PeriodSums {
 public:
  explicit PeriodSums(std::string from) : from_(std::move(from)) {}

  void add_row(const DayRow& row) {
    if (row.date < from_) return;
    ++days_;
    row.each(0, FIELD_COUNT, [&](Field f) {
      const std::uint64_t bit = std::uint64_t{1} << f;
      if (met_ & bit) {
        add(sum_[f], row.value[f]);
      } else {
        met_ |= bit;
        order_.push_back(f);
        sum_[f] = row.value[f];
      }
    });
    if (row.value[ONLINE_MIN] >= 1 || row.value[GAME_MIN] >= 1) ++active_;
    if (row.src == Source::Game) game_ = true;
    if (row.src == Source::Meter) meter_ = true;
    for (const auto& [name, m] : row.modes) add(modes_[name], m);
  }

  void put(std::string& out) const {
    const auto& members = field_members();
    out.push_back('{');
    // The first member without its comma.
    bool first = true;
    for (Field f : order_) {
      out += std::string_view(members[f]).substr(first ? 1 : 0);
      first = false;
      put_number(out, sum_[f]);
    }
    out += first ? "\"days\":" : ",\"days\":";
    put_number(out, days_);
    out += ",\"active_days\":";
    put_number(out, active_);
    out += game_ && meter_ ? ",\"battles_src\":[\"game\",\"meter\"]"
           : game_         ? ",\"battles_src\":[\"game\"]"
           : meter_        ? ",\"battles_src\":[\"meter\"]"
                           : ",\"battles_src\":[]";
    out += ",\"by_mode\":";
    put_modes(out, modes_);
    out.push_back('}');
  }

 private:
  std::string from_;
  std::array<std::int64_t, FIELD_COUNT> sum_{};
  std::uint64_t met_ = 0;
  std::vector<Field> order_;  // the fields in the order first met
  std::int64_t days_ = 0, active_ = 0;
  bool game_ = false, meter_ = false;
  std::map<std::string_view, ModeSums> modes_;
};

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
  for_each_day_row(dates, history, routine, [&rows](const DayRow& row) { rows.push_back(row_json(row)); });
  return rows;
}

Json period_of(const Json& rows, const std::string& from) {
  std::vector<std::pair<std::string, std::int64_t>> sums;
  std::int64_t days = 0, active = 0;
  std::set<std::string> sources;
  std::map<std::string, ModeSums> modes;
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
        ModeSums& into = modes[name];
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

namespace {

// The account a call shows and its history.
struct Chosen {
  std::vector<std::string> accounts;  // with a statistics file, newest first
  std::optional<std::string> ak;      // none: no account to show
  History history;
  bool recording = false;
  bool from_memory = false;  // the history is the state's, not read from its file
};

std::expected<Chosen, std::string> choose_account(const AccountStatsDeps& deps, const std::optional<std::string>& ak) {
  Chosen out;
  const auto folder = deps.stats->folder();
  out.accounts = stats_accounts(folder);
  const bool valid_arg = ak && core::is_account_key(*ak);
  {
    auto locked = deps.stats->lock();
    if (locked->history && locked->account && (!ak || *ak == *locked->account)) {
      out.ak = locked->account;
      out.history = *locked->history;
      out.recording = true;
      out.from_memory = true;
    } else if (valid_arg) {
      // Changes of an account switched away from that are not on disk yet.
      if (auto kept = locked->unsaved.find(*ak); kept != locked->unsaved.end()) {
        out.ak = ak;
        out.history = kept->second;
        out.from_memory = true;
      }
    }
  }
  if (out.ak) return out;
  if (valid_arg) {
    out.ak = ak;
  } else if (!out.accounts.empty()) {
    out.ak = out.accounts.front();
  } else {
    return out;
  }
  if (folder) {
    auto loaded = load_stats_history(*folder, *out.ak);
    if (!loaded) return std::unexpected("статистика аккаунта не прочитана: " + loaded.error().message);
    out.history = std::move(*loaded);
  }
  return out;
}

// What the rows and periods are made from.
struct Days {
  std::string today;
  RoutineBattles routine;
  std::vector<std::string> dates;          // ascending
  std::array<std::string, 4> period_from;  // day, week, month, all
};

Days days_of(const AccountStatsDeps& deps, const Chosen& chosen, std::uint64_t now_ms) {
  Days out;
  out.today = core::format_day(now_ms);
  if (deps.routine) {
    if (auto view = deps.routine(*chosen.ak, 14, now_ms)) out.routine = routine_battles_of(*view);
  }
  const auto& days = chosen.history.days;
  out.dates.reserve(days.size() + out.routine.size() + 1);
  for (const auto& [key, _] : days) out.dates.push_back(key);
  if (!days.contains(out.today)) out.dates.push_back(out.today);
  for (const auto& [key, _] : out.routine)
    if (!days.contains(key) && key != out.today) out.dates.push_back(key);
  std::sort(out.dates.begin(), out.dates.end());
  out.period_from = {out.today, core::format_day(now_ms > 518'400'000 ? now_ms - 518'400'000 : 0),
                     core::format_day(now_ms > 2'505'600'000 ? now_ms - 2'505'600'000 : 0), ""};
  return out;
}

constexpr const char* PERIOD_NAMES[] = {"day", "week", "month", "all"};

}  // namespace

std::expected<Json, std::string> account_stats_task(const AccountStatsDeps& deps, const std::optional<std::string>& ak,
                                                    std::uint64_t now_ms) {
  auto chosen = choose_account(deps, ak);
  if (!chosen) return std::unexpected(chosen.error());
  Json accounts_json = Json::array();
  for (const auto& a : chosen->accounts) accounts_json.push_back(a);
  if (!chosen->ak) {
    Json out = Json::object();
    core::append_member(out, "ok", true);
    core::append_member(out, "ak", nullptr);
    core::append_member(out, "empty", true);
    core::append_member(out, "accounts", std::move(accounts_json));
    return out;
  }
  const Days days = days_of(deps, *chosen, now_ms);
  History& history = chosen->history;
  Json rows = build_day_rows(days.dates, history, days.routine);
  Json periods = Json::object();
  for (std::size_t i = 0; i < std::size(PERIOD_NAMES); ++i)
    core::append_member(periods, PERIOD_NAMES[i], period_of(rows, days.period_from[i]));

  Json out = core::object_with_room(12);
  core::append_member(out, "t0", history.t0);
  core::append_member(out, "kept_days", KEPT_DAYS);
  core::append_member(out, "recorded_days", history.days.size());
  core::append_member(out, "game", std::move(history.game));
  core::append_member(out, "days", std::move(rows));
  core::append_member(out, "periods", std::move(periods));
  core::append_member(out, "day_key", days.today);
  core::append_member(out, "ok", true);
  core::append_member(out, "ak", *chosen->ak);
  core::append_member(out, "recording", chosen->recording);
  core::append_member(out, "empty", history.days.empty());
  core::append_member(out, "accounts", std::move(accounts_json));
  return out;
}

std::expected<std::string, std::string> account_stats_text(const AccountStatsDeps& deps,
                                                           const std::optional<std::string>& ak, std::uint64_t now_ms) {
  auto chosen = choose_account(deps, ak);
  if (!chosen) return std::unexpected(chosen.error());
  std::string text;
  auto put_accounts = [&] {
    text += ",\"accounts\":[";
    for (std::size_t i = 0; i < chosen->accounts.size(); ++i) {
      if (i > 0) text.push_back(',');
      core::append_json_string(text, chosen->accounts[i]);
    }
    text += "]}";
  };
  if (!chosen->ak) {
    text = R"({"ok":true,"ak":null,"empty":true)";
    put_accounts();
    return text;
  }
  const Days days = days_of(deps, *chosen, now_ms);
  const History& history = chosen->history;
  // About what a row takes, so that the text grows once or twice.
  text.reserve(4096 + 640 * days.dates.size());
  text += "{\"t0\":";
  put_number(text, history.t0);
  text += ",\"kept_days\":";
  put_number(text, KEPT_DAYS);
  text += ",\"recorded_days\":";
  put_number(text, history.days.size());
  text += ",\"game\":";
  core::append_compact(text, history.game);
  text += ",\"days\":[";
  std::vector<PeriodSums> periods;
  for (const auto& from : days.period_from) periods.emplace_back(from);
  bool first = true;
  for_each_day_row(days.dates, history, days.routine, [&](const DayRow& row) {
    if (!first) text.push_back(',');
    first = false;
    put_row(text, row);
    for (auto& p : periods) p.add_row(row);
  });
  text += "],\"periods\":{";
  for (std::size_t i = 0; i < periods.size(); ++i) {
    if (i > 0) text.push_back(',');
    core::append_json_string(text, PERIOD_NAMES[i]);
    text.push_back(':');
    periods[i].put(text);
  }
  text += "},\"day_key\":";
  core::append_json_string(text, days.today);
  text += ",\"ok\":true,\"ak\":";
  core::append_json_string(text, *chosen->ak);
  text += chosen->recording ? ",\"recording\":true" : ",\"recording\":false";
  text += history.days.empty() ? ",\"empty\":true" : ",\"empty\":false";
  put_accounts();
  // As for every answer written from a tree: no text that is not UTF-8. The
  // texts come from the history, whose file reader refuses anything else,
  // and the routine's dates; only a history held in memory or a routine date
  // may need the whole text checked.
  const bool unchecked = chosen->from_memory || std::ranges::any_of(days.routine, [](const auto& entry) {
                           return !core::is_valid_utf8(entry.first);
                         });
  if (unchecked && !core::is_valid_utf8(text)) return std::unexpected("invalid UTF-8 in a string of the answer");
  return text;
}

}  // namespace qz::app::stats
