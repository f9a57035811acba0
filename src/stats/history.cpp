#include "src/stats/history.h"

#include <type_traits>
#include <utility>

#include "core/account_key.h"
#include "core/folders.h"
#include "core/json_cursor.h"
#include "core/json_numbers.h"
#include "core/json_writer.h"
#include "core/notices.h"

namespace qz::app::stats {

namespace fs = std::filesystem;

namespace {

// ---- writing ----
// Printed straight from the records (no tree is built first): the same text
// write_compact gives for the tree of the same members in the same order.

template <typename Map>
void write_number_map(core::JsonWriter& w, const Map& map) {
  w.begin_object();
  for (const auto& [key, n] : map) w.member(key, n);
  w.end_object();
}

template <typename Map>
void write_tuple_map(core::JsonWriter& w, const Map& map) {
  w.begin_object();
  for (const auto& [key, values] : map) {
    w.key(key).begin_array();
    for (const auto n : values) w.value(n);
    w.end_array();
  }
  w.end_object();
}

void write_day(core::JsonWriter& w, const Day& day) {
  w.begin_object().member("online_s", day.online_s).member("game_min", day.game_min);
  if (!day.res.empty()) write_tuple_map(w.key("res"), day.res);
  if (!day.c0.empty()) write_number_map(w.key("c0"), day.c0);
  if (!day.c1.empty()) write_number_map(w.key("c1"), day.c1);
  if (!day.meter.empty()) write_tuple_map(w.key("meter"), day.meter);
  w.end_object();
}

// ---- reading ----

using Fail = std::unexpected<std::string>;

std::string wrong(std::string_view what) { return "wrong value of \"" + std::string(what) + "\""; }

template <typename T>
std::expected<T, std::string> number_of(const Json& v, std::string_view what) {
  if (auto n = core::get_whole<T>(v)) return *n;
  return Fail(wrong(what));
}

template <typename T>
std::expected<std::map<std::string, T>, std::string> number_map(const Json& v, std::string_view what) {
  if (auto m = core::get_whole_map<T>(v)) return std::move(*m);
  return Fail(wrong(what));
}

template <typename T, std::size_t N>
std::expected<std::map<std::string, std::array<T, N>>, std::string> tuple_map(const Json& v, std::string_view what) {
  if (!v.is_object()) return Fail(wrong(what));
  std::map<std::string, std::array<T, N>> out;
  for (const auto& [key, item] : v.items()) {
    if (!item.is_array() || item.size() != N) return Fail(wrong(what));
    std::array<T, N> values{};
    for (std::size_t i = 0; i < N; ++i) {
      auto n = number_of<T>(item[i], what);
      if (!n) return Fail(n.error());
      values[i] = *n;
    }
    out.emplace(key, values);
  }
  return out;
}

std::expected<Day, std::string> parse_day(const Json& v) {
  if (!v.is_object()) return Fail(wrong("days"));
  Day day;
  if (const Json* m = core::find_member(v, "online_s")) {
    auto n = number_of<std::uint64_t>(*m, "online_s");
    if (!n) return Fail(n.error());
    day.online_s = *n;
  }
  if (const Json* m = core::find_member(v, "game_min"); m && !m->is_null()) {
    auto x = core::get_f64(*m);
    if (!x) return Fail(wrong("game_min"));
    day.game_min = *x;
  }
  if (const Json* m = core::find_member(v, "res")) {
    auto r = tuple_map<std::int64_t, 2>(*m, "res");
    if (!r) return Fail(r.error());
    day.res = std::move(*r);
  }
  for (auto [name, target] : {std::pair{"c0", &day.c0}, std::pair{"c1", &day.c1}}) {
    if (const Json* m = core::find_member(v, name)) {
      auto r = number_map<std::int64_t>(*m, name);
      if (!r) return Fail(r.error());
      *target = std::move(*r);
    }
  }
  if (const Json* m = core::find_member(v, "meter")) {
    auto r = tuple_map<std::uint32_t, 4>(*m, "meter");
    if (!r) return Fail(r.error());
    day.meter = std::move(*r);
  }
  return day;
}

// ---- reading straight from the text ----
// The files the program writes (the known members, no escapes) are read
// without a tree. Whatever this reader is not sure of (members of other
// names, escaped strings, anything malformed) it leaves to the tree reader,
// which decides and names the error.

using core::first_time;
using core::JsonCursor;
using core::read_map;
using core::read_record;
using core::read_whole;
using core::read_whole_map;

template <typename T, std::size_t N>
bool direct_tuple_map(JsonCursor& c, std::map<std::string, std::array<T, N>>& out) {
  return read_map(c, out, [&c](std::array<T, N>& values) {
    if (!c.begin_array()) return false;
    std::size_t n = 0;
    while (c.item()) {
      if (n == N || !read_whole(c, values[n])) return c.fail();
      ++n;
    }
    return c.ok() && n == N;
  });
}

bool direct_day(JsonCursor& c, Day& day) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "online_s") {
      ok = first_time(seen, 1) && c.u64(day.online_s);
    } else if (name == "game_min") {
      ok = first_time(seen, 2) && (c.null_next() || c.number(day.game_min));
    } else if (name == "res") {
      ok = first_time(seen, 4) && direct_tuple_map(c, day.res);
    } else if (name == "c0") {
      ok = first_time(seen, 8) && read_whole_map(c, day.c0);
    } else if (name == "c1") {
      ok = first_time(seen, 16) && read_whole_map(c, day.c1);
    } else if (name == "meter") {
      ok = first_time(seen, 32) && direct_tuple_map(c, day.meter);
    }
    return ok;
  });
}

bool direct_last(JsonCursor& c, Last& last) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "t") {
      ok = first_time(seen, 1) && c.u64(last.t);
    } else if (name == "res") {
      ok = first_time(seen, 2) && read_whole_map(c, last.res);
    }
    return ok;
  });
}

std::optional<History> direct_history(std::string_view text) {
  JsonCursor c(text);
  History h;
  const bool read = read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "v") {
      ok = first_time(seen, 1) && read_whole(c, h.v);
    } else if (name == "t0") {
      ok = first_time(seen, 2) && c.u64(h.t0);
    } else if (name == "last") {
      ok = first_time(seen, 4) && (c.null_next() || direct_last(c, h.last.emplace()));
    } else if (name == "days") {
      ok = first_time(seen, 8) && read_map(c, h.days, [&c](Day& day) { return direct_day(c, day); });
    } else if (name == "game") {
      // Any value, read by the tree reader on its own. It sits one level
      // below the document's top, so it may nest one level less.
      std::string_view raw;
      ok = first_time(seen, 16) && c.skip(raw);
      if (ok) {
        core::ParseOptions options;
        options.max_depth -= 1;
        auto game = core::parse_json(raw, std::move(options));
        ok = game.has_value();
        if (ok) h.game = std::move(*game);
      }
    } else if (name == "last_fight") {
      std::string_view fight;
      ok = first_time(seen, 32) && c.string(fight);
      if (ok) h.last_fight = fight;
    }
    return ok;
  });
  if (!read || !c.end()) return std::nullopt;
  return h;
}

}  // namespace

std::string write_history(const History& history) {
  std::string out;
  // About what a day of counters takes in the file, so that the text grows once or twice.
  out.reserve(1024 + 1536 * history.days.size());
  core::JsonWriter w(out);
  w.begin_object().member("v", history.v).member("t0", history.t0).key("last");
  if (history.last) {
    w.begin_object().member("t", history.last->t);
    write_number_map(w.key("res"), history.last->res);
    w.end_object();
  } else {
    w.value(nullptr);
  }
  w.key("days").begin_object();
  for (const auto& [key, day] : history.days) write_day(w.key(key), day);
  w.end_object().member("game", history.game);
  if (!history.last_fight.empty()) w.member("last_fight", history.last_fight);
  w.end_object();
  return out;
}

std::expected<History, std::string> parse_history(std::string_view text) {
  if (auto h = detail::parse_history_direct(text)) return std::move(*h);
  return detail::parse_history_tree(text);
}

namespace detail {

std::optional<History> parse_history_direct(std::string_view text) { return direct_history(text); }

std::expected<History, std::string> parse_history_tree(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc) return Fail(doc.error().text());
  if (!doc->is_object()) return Fail("not an object");
  History h;
  if (const Json* m = core::find_member(*doc, "v")) {
    auto n = number_of<std::uint32_t>(*m, "v");
    if (!n) return Fail(n.error());
    h.v = *n;
  }
  if (const Json* m = core::find_member(*doc, "t0")) {
    auto n = number_of<std::uint64_t>(*m, "t0");
    if (!n) return Fail(n.error());
    h.t0 = *n;
  }
  if (const Json* m = core::find_member(*doc, "last"); m && !m->is_null()) {
    if (!m->is_object()) return Fail(wrong("last"));
    Last last;
    if (const Json* t = core::find_member(*m, "t")) {
      auto n = number_of<std::uint64_t>(*t, "last.t");
      if (!n) return Fail(n.error());
      last.t = *n;
    }
    if (const Json* r = core::find_member(*m, "res")) {
      auto res = number_map<std::int64_t>(*r, "last.res");
      if (!res) return Fail(res.error());
      last.res = std::move(*res);
    }
    h.last = std::move(last);
  }
  if (const Json* m = core::find_member(*doc, "days")) {
    if (!m->is_object()) return Fail(wrong("days"));
    for (const auto& [key, value] : m->items()) {
      auto day = parse_day(value);
      if (!day) return Fail("day " + key + ": " + day.error());
      h.days.emplace(key, std::move(*day));
    }
  }
  if (const Json* m = core::find_member(*doc, "game")) h.game = *m;
  if (const Json* m = core::find_member(*doc, "last_fight")) {
    auto s = core::get_string(*m);
    if (!s) return Fail(wrong("last_fight"));
    h.last_fight = std::string(*s);
  }
  return h;
}

}  // namespace detail

fs::path history_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".json");
}

std::expected<History, core::FileError> load_stats_history(const fs::path& folder, std::string_view account_key) {
  const fs::path path = history_path(folder, account_key);
  auto bytes = core::read_file(path, HISTORY_MAX_BYTES);
  if (!bytes) {
    if (bytes.error().problem == core::FileProblem::Missing) return History{};
    // Unreadable, or larger than any history: left where it is, never
    // written over, and told once.
    core::tell_unreadable(path, "statistics history: " + bytes.error().message);
    return std::unexpected(bytes.error());
  }
  auto parsed = parse_history(*bytes);
  if (parsed) return std::move(*parsed);
  // Damaged: kept aside, so that the new history's first save writes beside it.
  auto moved = core::move_aside_damaged(path, "statistics history: " + parsed.error());
  if (!moved) {
    // It stays where it is, and no save may replace it: an I/O problem for the caller.
    return std::unexpected(
        core::FileError{core::FileProblem::Io, "cannot set aside the damaged " + path.string() + ": " + moved.error()});
  }
  return History{};
}

std::expected<void, std::string> write_history_file(const fs::path& folder, std::string_view account_key,
                                                    const History& history) {
  const fs::path path = history_path(folder, account_key);
  return core::write_file_atomic(path, folder / (std::string(account_key) + ".tmp"), write_history(history));
}

std::optional<fs::path> stats_dir() { return core::app_folders().sub("stats"); }

Day& stats_today(History& history, const std::string& day_key) { return history.days[day_key]; }

void trim_stats_days(History& history) {
  while (history.days.size() > KEPT_DAYS) history.days.erase(history.days.begin());
}

std::optional<std::string> account_file_stem(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  const std::string name = entry.path().filename().string();
  constexpr std::string_view ext = ".json";
  if (name.size() != 16 + ext.size() || !name.ends_with(ext)) return std::nullopt;
  std::string stem = name.substr(0, 16);
  if (!core::is_account_key(stem)) return std::nullopt;
  return stem;
}

}  // namespace qz::app::stats
