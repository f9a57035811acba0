#include "src/content/store.h"

#include <type_traits>
#include <utility>

#include "core/account_key.h"
#include "core/exit_list.h"
#include "core/folders.h"
#include "core/json_builder.h"
#include "core/json_cursor.h"
#include "core/json_numbers.h"
#include "core/notices.h"
#include "core/ui_log.h"

namespace qz::app::content {

namespace fs = std::filesystem;

namespace {

// ---- writing ----

Json stage_json(const Stage& s) {
  Json out = core::object_with_room(9);
  core::append_member(out, "kind", s.kind);
  core::append_member(out, "diff", s.diff ? Json(*s.diff) : Json(nullptr));
  core::append_member(out, "best", s.best);
  core::append_member(out, "last", s.last);
  core::append_member(out, "hits", s.hits);
  core::append_member(out, "last_at", s.last_at);
  Json recent = Json::array();
  for (auto d : s.recent) recent.push_back(d);
  core::append_member(out, "recent", std::move(recent));
  core::append_member(out, "cyc_start", s.cyc_start);
  core::append_member(out, "cyc_best", s.cyc_best);
  return out;
}

Json day_json(const ContentDay& day) {
  Json out = Json::object();
  if (!day.keys.empty()) core::append_member(out, "keys", core::map_object(day.keys));
  if (!day.hits.empty()) core::append_member(out, "hits", core::map_object(day.hits));
  return out;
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

// Reads member `name` of `object` into `target` with `read` when present.
template <typename T, typename Read>
std::expected<void, std::string> read_member(const Json& object, std::string_view name, T& target, Read read) {
  const Json* m = core::find_member(object, name);
  if (!m) return {};
  auto value = read(*m);
  if (!value) return Fail(value.error());
  target = std::move(*value);
  return {};
}

// Reads a member through a reader lambda; a failure ends the enclosing parse.
#define QZ_READ(object, name, target, ...)                                                      \
  do {                                                                                          \
    if (auto r_ = read_member(object, name, target, __VA_ARGS__); !r_) return Fail(r_.error()); \
  } while (false)

std::expected<Stage, std::string> parse_stage(const Json& v) {
  if (!v.is_object()) return Fail(wrong("stages"));
  Stage s;
  QZ_READ(v, "kind", s.kind, [](const Json& m) -> std::expected<std::string, std::string> {
    if (auto t = core::get_string(m)) return std::string(*t);
    return Fail(wrong("kind"));
  });
  QZ_READ(v, "diff", s.diff, [](const Json& m) -> std::expected<std::optional<std::string>, std::string> {
    if (m.is_null()) return std::nullopt;
    if (auto t = core::get_string(m)) return std::string(*t);
    return Fail(wrong("diff"));
  });
  QZ_READ(v, "best", s.best, [](const Json& m) { return number_of<std::int64_t>(m, "best"); });
  QZ_READ(v, "last", s.last, [](const Json& m) { return number_of<std::int64_t>(m, "last"); });
  QZ_READ(v, "hits", s.hits, [](const Json& m) { return number_of<std::uint32_t>(m, "hits"); });
  QZ_READ(v, "last_at", s.last_at, [](const Json& m) { return number_of<std::uint64_t>(m, "last_at"); });
  QZ_READ(v, "recent", s.recent, [](const Json& m) -> std::expected<std::deque<std::int64_t>, std::string> {
    if (!m.is_array()) return Fail(wrong("recent"));
    std::deque<std::int64_t> out;
    for (const Json& item : m) {
      auto n = number_of<std::int64_t>(item, "recent");
      if (!n) return Fail(n.error());
      out.push_back(*n);
      if (out.size() > STAGE_RECENT_MAX) out.pop_front();
    }
    return out;
  });
  QZ_READ(v, "cyc_start", s.cyc_start, [](const Json& m) { return number_of<std::uint64_t>(m, "cyc_start"); });
  QZ_READ(v, "cyc_best", s.cyc_best, [](const Json& m) { return number_of<std::int64_t>(m, "cyc_best"); });
  return s;
}

std::expected<ContentDay, std::string> parse_day(const Json& v) {
  if (!v.is_object()) return Fail(wrong("days"));
  ContentDay day;
  QZ_READ(v, "keys", day.keys, [](const Json& m) -> std::expected<std::map<std::string, KeyDay>, std::string> {
    if (!m.is_object()) return Fail(wrong("keys"));
    std::map<std::string, KeyDay> out;
    for (const auto& [key, item] : m.items()) {
      if (!item.is_array() || item.size() != 3) return Fail(wrong("keys"));
      KeyDay values{};
      for (std::size_t i = 0; i < 3; ++i) {
        auto n = number_of<std::int64_t>(item[i], "keys");
        if (!n) return Fail(n.error());
        values[i] = *n;
      }
      out.emplace(key, values);
    }
    return out;
  });
  QZ_READ(v, "hits", day.hits, [](const Json& m) { return number_map<std::uint32_t>(m, "hits"); });
  return day;
}

// ---- reading straight from the text ----
// The files the program writes (its own members, no escapes) are read
// without a tree. Whatever this reader is not sure of (members of other
// names, escapes, anything malformed) it leaves to the tree reader above,
// which decides and names the error.

using core::first_time;
using core::JsonCursor;
using core::read_map;
using core::read_record;
using core::read_whole;
using core::read_whole_map;

// An array of values read by `read`, the newest `max` kept.
template <typename T, typename Read>
bool direct_list(JsonCursor& c, std::deque<T>& out, std::size_t max, Read read) {
  if (!c.begin_array()) return false;
  while (c.item()) {
    if (!read(out.emplace_back())) return c.fail();
    if (out.size() > max) out.pop_front();
  }
  return c.ok();
}

bool direct_stage(JsonCursor& c, Stage& s) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    std::string_view text;
    if (name == "kind") {
      ok = first_time(seen, 1) && c.string(text);
      if (ok) s.kind = text;
    } else if (name == "diff") {
      ok = first_time(seen, 2);
      if (ok && !c.null_next()) {
        ok = c.string(text);
        if (ok) s.diff = std::string(text);
      }
    } else if (name == "best") {
      ok = first_time(seen, 4) && c.i64(s.best);
    } else if (name == "last") {
      ok = first_time(seen, 8) && c.i64(s.last);
    } else if (name == "hits") {
      ok = first_time(seen, 16) && read_whole(c, s.hits);
    } else if (name == "last_at") {
      ok = first_time(seen, 32) && c.u64(s.last_at);
    } else if (name == "recent") {
      ok = first_time(seen, 64) &&
           direct_list(c, s.recent, STAGE_RECENT_MAX, [&c](std::int64_t& n) { return c.i64(n); });
    } else if (name == "cyc_start") {
      ok = first_time(seen, 128) && c.u64(s.cyc_start);
    } else if (name == "cyc_best") {
      ok = first_time(seen, 256) && c.i64(s.cyc_best);
    }
    return ok;
  });
}

bool direct_key_day(JsonCursor& c, KeyDay& k) {
  if (!c.begin_array()) return false;
  std::size_t n = 0;
  while (c.item()) {
    if (n == k.size() || !c.i64(k[n])) return c.fail();
    ++n;
  }
  return c.ok() && n == k.size();
}

bool direct_day(JsonCursor& c, ContentDay& day) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "keys") {
      ok = first_time(seen, 1) && read_map(c, day.keys, [&c](KeyDay& k) { return direct_key_day(c, k); });
    } else if (name == "hits") {
      ok = first_time(seen, 2) && read_whole_map(c, day.hits);
    }
    return ok;
  });
}

// The clan boss values, any JSON value, are taken as the tree reader takes
// them, one level down from the document.
bool direct_clan(JsonCursor& c, Json& out) {
  std::string_view raw;
  if (!c.skip(raw)) return false;
  core::ParseOptions options;
  options.max_depth -= 1;
  auto value = core::parse_json(raw, options);
  if (!value) return c.fail();
  out = std::move(*value);
  return true;
}

std::optional<ContentState> direct_state(std::string_view text) {
  JsonCursor c(text);
  ContentState s;
  const bool read = read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "v") {
      ok = first_time(seen, 1) && read_whole(c, s.v);
    } else if (name == "t0") {
      ok = first_time(seen, 2) && c.u64(s.t0);
    } else if (name == "stages") {
      ok = first_time(seen, 4) && read_map(c, s.stages, [&c](Stage& stage) { return direct_stage(c, stage); });
    } else if (name == "days") {
      ok = first_time(seen, 8) && read_map(c, s.days, [&c](ContentDay& day) { return direct_day(c, day); });
    } else if (name == "last_t") {
      ok = first_time(seen, 16) && c.u64(s.last_t);
    } else if (name == "last_keys") {
      ok = first_time(seen, 32) && read_whole_map(c, s.last_keys);
    } else if (name == "clan") {
      ok = first_time(seen, 64) && direct_clan(c, s.clan);
    } else if (name == "level") {
      ok = first_time(seen, 128);
      if (ok && !c.null_next()) {
        std::int64_t level = 0;
        ok = c.i64(level);
        s.level = level;
      }
    } else if (name == "fights") {
      ok = first_time(seen, 256) && direct_list(c, s.fights, FIGHTS_MAX, [&c](std::string& f) {
             std::string_view text;
             if (!c.string(text)) return false;
             f = text;
             return true;
           });
    }
    return ok;
  });
  if (!read || !c.end()) return std::nullopt;
  return s;
}

std::optional<std::string> stem_of(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!entry.is_regular_file(ec) || ec) return std::nullopt;
  const std::string name = entry.path().filename().string();
  constexpr std::string_view ext = ".json";
  if (name.size() != 16 + ext.size() || !name.ends_with(ext)) return std::nullopt;
  std::string stem = name.substr(0, 16);
  if (!core::is_account_key(stem)) return std::nullopt;
  return stem;
}

}  // namespace

std::string write_content_state(const ContentState& state) {
  Json out = core::object_with_room(9);
  core::append_member(out, "v", state.v);
  core::append_member(out, "t0", state.t0);
  Json stages = core::object_with_room(state.stages.size());
  for (const auto& [id, stage] : state.stages) core::append_member(stages, id, stage_json(stage));
  core::append_member(out, "stages", std::move(stages));
  Json days = core::object_with_room(state.days.size());
  for (const auto& [date, day] : state.days) core::append_member(days, date, day_json(day));
  core::append_member(out, "days", std::move(days));
  core::append_member(out, "last_t", state.last_t);
  core::append_member(out, "last_keys", core::map_object(state.last_keys));
  core::append_member(out, "clan", state.clan);
  core::append_member(out, "level", state.level ? Json(*state.level) : Json(nullptr));
  if (!state.fights.empty()) {
    Json fights = Json::array();
    for (const auto& f : state.fights) fights.push_back(f);
    core::append_member(out, "fights", std::move(fights));
  }
  return core::write_compact(out);
}

namespace detail {

std::optional<ContentState> parse_content_state_direct(std::string_view text) { return direct_state(text); }

std::expected<ContentState, std::string> parse_content_state_tree(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc) return Fail(doc.error().text());
  if (!doc->is_object()) return Fail("not an object");
  ContentState s;
  const Json& d = *doc;
  QZ_READ(d, "v", s.v, [](const Json& m) { return number_of<std::uint32_t>(m, "v"); });
  QZ_READ(d, "t0", s.t0, [](const Json& m) { return number_of<std::uint64_t>(m, "t0"); });
  QZ_READ(d, "stages", s.stages, [](const Json& m) -> std::expected<std::map<std::string, Stage>, std::string> {
    if (!m.is_object()) return Fail(wrong("stages"));
    std::map<std::string, Stage> out;
    for (const auto& [id, item] : m.items()) {
      auto stage = parse_stage(item);
      if (!stage) return Fail("stage " + id + ": " + stage.error());
      out.emplace(id, std::move(*stage));
    }
    return out;
  });
  QZ_READ(d, "days", s.days, [](const Json& m) -> std::expected<std::map<std::string, ContentDay>, std::string> {
    if (!m.is_object()) return Fail(wrong("days"));
    std::map<std::string, ContentDay> out;
    for (const auto& [date, item] : m.items()) {
      auto day = parse_day(item);
      if (!day) return Fail("day " + date + ": " + day.error());
      out.emplace(date, std::move(*day));
    }
    return out;
  });
  QZ_READ(d, "last_t", s.last_t, [](const Json& m) { return number_of<std::uint64_t>(m, "last_t"); });
  QZ_READ(d, "last_keys", s.last_keys, [](const Json& m) { return number_map<std::int64_t>(m, "last_keys"); });
  if (const Json* m = core::find_member(d, "clan")) s.clan = *m;
  QZ_READ(d, "level", s.level, [](const Json& m) -> std::expected<std::optional<std::int64_t>, std::string> {
    if (m.is_null()) return std::nullopt;
    return number_of<std::int64_t>(m, "level");
  });
  QZ_READ(d, "fights", s.fights, [](const Json& m) -> std::expected<std::deque<std::string>, std::string> {
    if (!m.is_array()) return Fail(wrong("fights"));
    std::deque<std::string> out;
    for (const Json& item : m) {
      auto t = core::get_string(item);
      if (!t) return Fail(wrong("fights"));
      out.emplace_back(*t);
      if (out.size() > FIGHTS_MAX) out.pop_front();
    }
    return out;
  });
  return s;
}

}  // namespace detail

std::expected<ContentState, std::string> parse_content_state(std::string_view text) {
  if (auto state = detail::parse_content_state_direct(text)) return std::move(*state);
  return detail::parse_content_state_tree(text);
}

#undef QZ_READ

fs::path content_store_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".json");
}

std::expected<ContentState, core::FileError> read_content_store(const fs::path& folder, std::string_view account_key,
                                                                OnDamage on_damage, fs::path* set_aside) {
  const fs::path path = content_store_path(folder, account_key);
  auto bytes = core::read_file(path, CONTENT_STORE_MAX_BYTES);
  if (!bytes) {
    if (bytes.error().problem == core::FileProblem::Missing) return ContentState{};
    // Unreadable now, or larger than any store: left where it is, never
    // written over, and told once.
    core::tell_unreadable(path, "content store: " + bytes.error().message);
    return std::unexpected(bytes.error());
  }
  auto parsed = parse_content_state(*bytes);
  if (parsed) return std::move(*parsed);
  if (on_damage == OnDamage::Ignore) return ContentState{};
  // Damaged: kept aside (and told), so that the fresh state's first save writes beside it.
  auto moved = core::move_aside_damaged(path, "content store: " + parsed.error());
  if (!moved) {
    return std::unexpected(
        core::FileError{core::FileProblem::Io, "cannot set aside the damaged " + path.string() + ": " + moved.error()});
  }
  if (set_aside) *set_aside = *moved;
  return ContentState{};
}

std::expected<void, std::string> write_content_store(const fs::path& folder, std::string_view account_key,
                                                     const ContentState& state) {
  return core::write_file_atomic(content_store_path(folder, account_key), folder / (std::string(account_key) + ".tmp"),
                                 write_content_state(state));
}

std::optional<fs::path> content_dir() { return core::app_folders().sub("content"); }

void trim_content_history(ContentState& state) {
  while (state.days.size() > CONTENT_DAYS_MAX) state.days.erase(state.days.begin());
}

ContentDay& content_today(ContentState& state, const std::string& day_key) { return state.days[day_key]; }

ContentStore::ContentStore(ContentEnv env) : env_(std::move(env)) {
  if (!env_.folder) env_.folder = [] { return content_dir(); };
  if (!env_.clock) env_.clock = &core::system_clock();
  if (!env_.error_line) env_.error_line = [](std::string_view line) { core::log_diag(line); };
}

ContentStore& process_content() {
  static ContentStore* store = new ContentStore();  // never destroyed: background threads may use it at exit
  // An orderly exit writes what the store has not written yet (a fight of
  // the last minutes, keys read since the last periodic save).
  static core::ExitList::Registration flush = core::exit_list().add_store("content", [] {
    auto locked = store->lock();
    if (locked->dirty || !locked->unsaved.empty()) (void)save_content(locked);
  });
  return *store;
}

std::expected<void, std::string> save_content(ContentStore::Guard& locked) {
  ContentStoreState& s = locked.state();
  ContentStore& store = locked.store();
  auto folder = store.folder();
  if (!folder) return std::unexpected(std::string("no data directory"));
  std::optional<std::string> failure;
  for (auto it = s.unsaved.begin(); it != s.unsaved.end();) {
    if (auto w = write_content_store(*folder, it->first, it->second); !w) {
      if (!failure) failure = w.error();
      ++it;
    } else {
      it = s.unsaved.erase(it);
    }
  }
  if (s.state && s.ak && s.dirty) {
    if (auto w = write_content_store(*folder, *s.ak, *s.state); !w) {
      if (!failure) failure = w.error();
    } else {
      s.dirty = false;
      s.last_save = store.clock().mono();
    }
  }
  if (!failure) {
    s.last_error.reset();
    return {};
  }
  s.last_fail = store.clock().mono();
  if (s.last_error != *failure) store.error_line("content: save failed: " + *failure);
  s.last_error = *failure;
  return std::unexpected(*failure);
}

std::expected<void, std::string> select_account_content(ContentStore::Guard& locked, const std::string& account_key) {
  ContentStoreState& s = locked.state();
  if (s.state && s.ak == account_key) return {};
  if (s.state && s.ak) {
    (void)save_content(locked);
    // A failed save keeps the changes until a later one goes through.
    if (s.dirty) s.unsaved.insert_or_assign(*s.ak, std::move(*s.state));
  }
  s.state.reset();
  s.ak.reset();
  s.dirty = false;
  if (auto kept = s.unsaved.find(account_key); kept != s.unsaved.end()) {
    s.state = std::move(kept->second);
    s.unsaved.erase(kept);
    s.ak = account_key;
    s.dirty = true;
    return {};
  }
  ContentState state;
  if (auto folder = locked.store().folder()) {
    auto loaded = read_content_store(*folder, account_key, OnDamage::SetAside);
    if (!loaded) {
      if (s.last_load_error != loaded.error().message) locked.store().error_line("content: " + loaded.error().message);
      s.last_load_error = loaded.error().message;
      return std::unexpected(loaded.error().message);
    }
    state = std::move(*loaded);
  }
  s.last_load_error.reset();
  s.state = std::move(state);
  s.ak = account_key;
  return {};
}

std::expected<std::optional<LoadedContent>, std::string> load_content_store(ContentStore& store,
                                                                            const std::optional<std::string>& ak_in) {
  const std::optional<std::string> ak = ak_in && core::is_account_key(*ak_in) ? ak_in : std::nullopt;
  std::optional<LoadedContent> held;
  std::optional<ContentState> waiting;
  {
    auto locked = store.lock();
    if (locked->state && locked->ak && (!ak || *ak == *locked->ak)) held = LoadedContent{*locked->ak, *locked->state};
    if (ak && !held) {
      if (auto it = locked->unsaved.find(*ak); it != locked->unsaved.end()) waiting = it->second;
    }
  }
  if (held) return held;
  if (waiting) return LoadedContent{*ak, std::move(*waiting)};
  auto folder = store.folder();
  if (!folder) return std::optional<LoadedContent>{};
  std::string chosen;
  if (ak) {
    chosen = *ak;
  } else {
    std::error_code ec;
    fs::directory_iterator listing(*folder, ec);
    if (ec) return std::optional<LoadedContent>{};
    std::optional<fs::file_time_type> newest;
    for (; listing != fs::directory_iterator(); listing.increment(ec)) {
      if (ec) break;
      auto stem = stem_of(*listing);
      if (!stem) continue;
      auto t = listing->last_write_time(ec);
      if (ec) {
        ec.clear();
        continue;
      }
      // On equal times the one listed first stays.
      if (!newest || t > *newest) {
        newest = t;
        chosen = *stem;
      }
    }
    if (chosen.empty()) return std::optional<LoadedContent>{};
  }
  // A damaged file is set aside at this first read and the read answers so
  // (never an empty success); the files are the recording's, so under its lock.
  fs::path kept;
  auto locked = store.lock();
  if (locked->state && locked->ak == chosen) return LoadedContent{chosen, *locked->state};
  auto state = read_content_store(*folder, chosen, OnDamage::SetAside, &kept);
  if (!state) return std::unexpected("content: " + state.error().message);
  if (!kept.empty())
    return std::unexpected("content: the store of " + chosen + " was damaged and is kept as " +
                           kept.filename().string() + "; it starts afresh");
  return LoadedContent{chosen, std::move(*state)};
}

}  // namespace qz::app::content
