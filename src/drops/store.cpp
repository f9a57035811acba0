#include "src/drops/store.h"

#include <chrono>
#include <limits>
#include <span>
#include <utility>

#include "core/folders.h"
#include "core/json.h"
#include "core/json_cursor.h"
#include "core/json_writer.h"
#include "core/notices.h"
#include "core/try.h"

namespace qz::app::drops {

namespace fs = std::filesystem;
using core::Json;

namespace {

// ---- writing ----
// Straight from the records, members in the file's order.

template <typename Map>
void write_map(core::JsonWriter& w, const Map& map) {
  w.begin_object();
  for (const auto& [key, value] : map) w.member(key, value);
  w.end_object();
}

void write_snap(core::JsonWriter& w, const Snap& snap) {
  w.begin_object().member("t", snap.t).key("have").begin_array();
  for (const auto& boss : snap.have) w.value(boss);
  w.end_array().key("claims");
  write_map(w, snap.claims);
  if (!snap.ranks.empty()) {
    w.key("ranks");
    write_map(w, snap.ranks);
  }
  w.key("gained");
  write_map(w, snap.gained);
  w.member("gear", snap.gear).end_object();
}

void write_chest(core::JsonWriter& w, const Chest& chest) {
  w.begin_object().member("boss", chest.boss).member("diff", chest.diff).member("rev", chest.rev);
  if (chest.rank) w.member("rank", *chest.rank);
  w.end_object();
}

void write_event(core::JsonWriter& w, const Event& event) {
  w.begin_object().member("t", event.t).key("chests").begin_array();
  for (const auto& chest : event.chests) write_chest(w, chest);
  w.end_array().key("loot");
  write_map(w, event.loot);
  w.member("seen", event.seen);
  if (event.via) w.member("via", *event.via);
  w.end_object();
}

// ---- reading ----

using Fail = std::unexpected<std::string>;

// A record given either as an object (members by name, others ignored) or as
// an array of its values in the written order.
// Member names of each record, in the written order.
constexpr const char* STORE_FIELDS[] = {"v", "t0", "level", "last", "events", "ids"};
constexpr const char* SNAP_FIELDS[] = {"t", "have", "claims", "ranks", "gained", "gear"};
constexpr const char* EVENT_FIELDS[] = {"t", "chests", "loot", "seen", "via"};
constexpr const char* CHEST_FIELDS[] = {"boss", "diff", "rev", "rank"};

class Record {
 public:
  Record(const Json& value, std::span<const char* const> names) : value_(value), names_(names) {}

  static std::expected<Record, std::string> of(const Json& value, std::span<const char* const> names,
                                               const char* what) {
    if (!value.is_object() && !value.is_array()) return Fail(std::string(what) + ": not an object");
    return Record(value, names);
  }

  // The member's value, or null when the record does not give it.
  const Json* get(std::size_t index) const {
    if (value_.is_object()) return core::find_member(value_, names_[index]);
    return index < value_.size() ? &value_[index] : nullptr;
  }
  const char* name(std::size_t index) const { return names_[index]; }

 private:
  const Json& value_;
  std::span<const char* const> names_;
};

std::string wrong(const Record& r, std::size_t i) { return std::string("wrong type of \"") + r.name(i) + "\""; }

std::expected<std::uint64_t, std::string> read_u64(const Record& r, std::size_t i) {
  const Json* v = r.get(i);
  if (!v) return 0;
  auto n = core::get_u64(*v);
  if (!n) return Fail(wrong(r, i));
  return *n;
}

std::expected<std::optional<std::int64_t>, std::string> read_opt_i64(const Record& r, std::size_t i) {
  const Json* v = r.get(i);
  if (!v || v->is_null()) return std::optional<std::int64_t>{};
  auto n = core::get_i64(*v);
  if (!n) return Fail(wrong(r, i));
  return n;
}

std::expected<std::map<std::string, std::int64_t>, std::string> read_i64_map(const Record& r, std::size_t i) {
  std::map<std::string, std::int64_t> out;
  const Json* v = r.get(i);
  if (!v) return out;
  if (!v->is_object()) return Fail(wrong(r, i));
  for (const auto& [key, value] : v->items()) {
    auto n = core::get_i64(value);
    if (!n) return Fail(wrong(r, i));
    out.emplace_hint(out.end(), key, *n);
  }
  return out;
}

std::expected<Snap, std::string> read_snap(const Json& value) {
  QZ_TRY(r, Record::of(value, SNAP_FIELDS, "last"));
  Snap snap;
  QZ_TRY(t, read_u64(r, 0));
  snap.t = t;
  if (const Json* have = r.get(1)) {
    if (!have->is_array()) return Fail(wrong(r, 1));
    for (const Json& boss : *have) {
      if (!boss.is_string()) return Fail(wrong(r, 1));
      snap.have.insert(boss.get<std::string>());
    }
  }
  QZ_TRY(claims, read_i64_map(r, 2));
  snap.claims = std::move(claims);
  if (const Json* ranks = r.get(3)) {
    if (!ranks->is_object()) return Fail(wrong(r, 3));
    for (const auto& [key, rank] : ranks->items()) {
      auto n = core::get_u64(rank);
      if (!n || *n > std::numeric_limits<std::uint8_t>::max()) return Fail(wrong(r, 3));
      snap.ranks.emplace_hint(snap.ranks.end(), key, static_cast<std::uint8_t>(*n));
    }
  }
  QZ_TRY(gained, read_i64_map(r, 4));
  snap.gained = std::move(gained);
  QZ_TRY(gear, read_opt_i64(r, 5));
  snap.gear = gear;
  return snap;
}

std::expected<std::string, std::string> read_required_string(const Record& r, std::size_t i) {
  const Json* v = r.get(i);
  if (!v) return Fail(std::string("chest without \"") + r.name(i) + "\"");
  if (!v->is_string()) return Fail(wrong(r, i));
  return v->get<std::string>();
}

std::expected<Chest, std::string> read_chest(const Json& value) {
  QZ_TRY(r, Record::of(value, CHEST_FIELDS, "chest"));
  Chest chest;
  QZ_TRY(boss, read_required_string(r, 0));
  QZ_TRY(diff, read_required_string(r, 1));
  chest.boss = std::move(boss);
  chest.diff = std::move(diff);
  const Json* rev = r.get(2);
  if (!rev) return Fail(std::string("chest without \"rev\""));
  auto n = core::get_i64(*rev);
  if (!n) return Fail(wrong(r, 2));
  chest.rev = *n;
  if (const Json* rank = r.get(3); rank && !rank->is_null()) {
    auto k = core::get_u64(*rank);
    if (!k || *k > std::numeric_limits<std::uint8_t>::max()) return Fail(wrong(r, 3));
    chest.rank = static_cast<std::uint8_t>(*k);
  }
  return chest;
}

std::expected<Event, std::string> read_event(const Json& value) {
  QZ_TRY(r, Record::of(value, EVENT_FIELDS, "event"));
  Event event;
  QZ_TRY(t, read_u64(r, 0));
  event.t = t;
  if (const Json* chests = r.get(1)) {
    if (!chests->is_array()) return Fail(wrong(r, 1));
    event.chests.reserve(chests->size());
    for (const Json& item : *chests) {
      QZ_TRY(chest, read_chest(item));
      event.chests.push_back(std::move(chest));
    }
  }
  QZ_TRY(loot, read_i64_map(r, 2));
  event.loot = std::move(loot);
  if (const Json* seen = r.get(3)) {
    auto b = core::get_bool(*seen);
    if (!b) return Fail(wrong(r, 3));
    event.seen = *b;
  }
  if (const Json* via = r.get(4); via && !via->is_null()) {
    if (!via->is_string()) return Fail(wrong(r, 4));
    event.via = via->get<std::string>();
  }
  return event;
}

std::expected<Store, std::string> read_store(const Json& value) {
  QZ_TRY(r, Record::of(value, STORE_FIELDS, "store"));
  Store store;
  QZ_TRY(v, read_u64(r, 0));
  if (v > std::numeric_limits<std::uint32_t>::max()) return Fail(wrong(r, 0));
  store.v = static_cast<std::uint32_t>(v);
  QZ_TRY(t0, read_u64(r, 1));
  store.t0 = t0;
  QZ_TRY(level, read_opt_i64(r, 2));
  store.level = level;
  if (const Json* last = r.get(3); last && !last->is_null()) {
    QZ_TRY(snap, read_snap(*last));
    store.last = std::move(snap);
  }
  if (const Json* events = r.get(4)) {
    if (!events->is_array()) return Fail(wrong(r, 4));
    store.events.reserve(events->size());
    for (const Json& item : *events) {
      QZ_TRY(event, read_event(item));
      store.events.push_back(std::move(event));
    }
  }
  if (const Json* ids = r.get(5)) {
    if (!ids->is_array()) return Fail(wrong(r, 5));
    for (const Json& id : *ids) {
      if (!id.is_string()) return Fail(wrong(r, 5));
      store.ids.push_back(id.get<std::string>());
    }
  }
  return store;
}

// ---- reading straight from the text ----
// The files the program writes (objects with the known members, no escapes)
// are read without a tree. Whatever this reader is not sure of (records
// given as arrays, other members, escapes, anything malformed) it leaves to
// the tree reader above, which decides and names the error.

using core::first_time;
using core::JsonCursor;
using core::read_map;
using core::read_record;
using core::read_whole;
using core::read_whole_map;

bool direct_opt_i64(JsonCursor& c, std::optional<std::int64_t>& out) {
  if (c.null_next()) return true;
  std::int64_t n = 0;
  if (!c.i64(n)) return false;
  out = n;
  return true;
}

bool direct_snap(JsonCursor& c, Snap& snap) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "t") {
      ok = first_time(seen, 1) && c.u64(snap.t);
    } else if (name == "have") {
      ok = first_time(seen, 2) && c.begin_array();
      while (ok && c.item()) {
        std::string_view boss;
        ok = c.string(boss);
        if (ok) snap.have.emplace(boss);
      }
      ok = ok && c.ok();
    } else if (name == "claims") {
      ok = first_time(seen, 4) && read_whole_map(c, snap.claims);
    } else if (name == "ranks") {
      ok = first_time(seen, 8) && read_whole_map(c, snap.ranks);
    } else if (name == "gained") {
      ok = first_time(seen, 16) && read_whole_map(c, snap.gained);
    } else if (name == "gear") {
      ok = first_time(seen, 32) && direct_opt_i64(c, snap.gear);
    }
    return ok;
  });
}

bool direct_chest(JsonCursor& c, Chest& chest) {
  // boss, diff and rev are required.
  return read_record(
      c,
      [&](std::string_view name, unsigned& seen) {
        bool ok = false;
        std::string_view text;
        if (name == "boss") {
          ok = first_time(seen, 1) && c.string(text);
          if (ok) chest.boss = text;
        } else if (name == "diff") {
          ok = first_time(seen, 2) && c.string(text);
          if (ok) chest.diff = text;
        } else if (name == "rev") {
          ok = first_time(seen, 4) && c.i64(chest.rev);
        } else if (name == "rank") {
          ok = first_time(seen, 8);
          if (ok && !c.null_next()) {
            std::uint8_t rank = 0;
            ok = read_whole(c, rank);
            chest.rank = rank;
          }
        }
        return ok;
      },
      7);
}

bool direct_event(JsonCursor& c, Event& event) {
  return read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "t") {
      ok = first_time(seen, 1) && c.u64(event.t);
    } else if (name == "chests") {
      ok = first_time(seen, 2) && c.begin_array();
      while (ok && c.item()) ok = direct_chest(c, event.chests.emplace_back());
      ok = ok && c.ok();
    } else if (name == "loot") {
      ok = first_time(seen, 4) && read_whole_map(c, event.loot);
    } else if (name == "seen") {
      ok = first_time(seen, 8) && c.boolean(event.seen);
    } else if (name == "via") {
      ok = first_time(seen, 16);
      std::string_view via;
      if (ok && !c.null_next()) {
        ok = c.string(via);
        event.via = std::string(via);
      }
    }
    return ok;
  });
}

std::optional<Store> direct_store(std::string_view text) {
  JsonCursor c(text);
  Store store;
  const bool read = read_record(c, [&](std::string_view name, unsigned& seen) {
    bool ok = false;
    if (name == "v") {
      std::uint64_t v = 0;
      ok = first_time(seen, 1) && c.u64(v) && v <= std::numeric_limits<std::uint32_t>::max();
      store.v = static_cast<std::uint32_t>(v);
    } else if (name == "t0") {
      ok = first_time(seen, 2) && c.u64(store.t0);
    } else if (name == "level") {
      ok = first_time(seen, 4) && direct_opt_i64(c, store.level);
    } else if (name == "last") {
      ok = first_time(seen, 8);
      if (ok && !c.null_next()) ok = direct_snap(c, store.last.emplace());
    } else if (name == "events") {
      ok = first_time(seen, 16) && c.begin_array();
      while (ok && c.item()) ok = direct_event(c, store.events.emplace_back());
      ok = ok && c.ok();
    } else if (name == "ids") {
      ok = first_time(seen, 32) && c.begin_array();
      while (ok && c.item()) {
        std::string_view id;
        ok = c.string(id);
        if (ok) store.ids.emplace_back(id);
      }
      ok = ok && c.ok();
    }
    return ok;
  });
  if (!read || !c.end()) return std::nullopt;
  return store;
}

bool is_hex_key(std::string_view stem) {
  if (stem.size() != 16) return false;
  for (char c : stem) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

}  // namespace

std::string write_drop_store(const Store& store) {
  std::string out;
  // About what an event takes in the file, so that the text grows once or twice.
  out.reserve(256 + 160 * store.events.size() + 32 * store.ids.size());
  core::JsonWriter w(out);
  w.begin_object().member("v", store.v).member("t0", store.t0).member("level", store.level).key("last");
  if (store.last)
    write_snap(w, *store.last);
  else
    w.value(nullptr);
  w.key("events").begin_array();
  for (const auto& event : store.events) write_event(w, event);
  w.end_array().key("ids").begin_array();
  for (const auto& id : store.ids) w.value(id);
  w.end_array().end_object();
  return out;
}

namespace detail {

std::optional<Store> parse_drop_store_direct(std::string_view text) { return direct_store(text); }

std::expected<Store, std::string> parse_drop_store_tree(std::string_view text) {
  auto parsed = core::parse_json(text);
  if (!parsed) return Fail(parsed.error().text());
  return read_store(*parsed);
}

}  // namespace detail

std::expected<Store, std::string> parse_drop_store(std::string_view text) {
  if (auto store = detail::parse_drop_store_direct(text)) return std::move(*store);
  return detail::parse_drop_store_tree(text);
}

fs::path drop_store_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".json");
}

std::expected<Store, core::FileError> read_drop_store(const fs::path& folder, std::string_view account_key) {
  const fs::path path = drop_store_path(folder, account_key);
  auto bytes = core::read_file(path, DROP_STORE_MAX_BYTES);
  if (!bytes) {
    // Left where it is, never written over, and told once.
    if (bytes.error().problem != core::FileProblem::Missing)
      core::tell_unreadable(path, "drops store: " + bytes.error().message);
    return std::unexpected(bytes.error());
  }
  auto store = parse_drop_store(*bytes);
  if (!store) return std::unexpected(core::FileError{core::FileProblem::Damaged, store.error()});
  return std::move(*store);
}

std::expected<void, std::string> write_drop_store_file(const fs::path& folder, std::string_view account_key,
                                                       const Store& store) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(ec.message());
  // Written to "<account key>.tmp" beside the store, flushed, then renamed
  // over it: a crash at any point leaves the old or the new file whole.
  return core::write_file_atomic(drop_store_path(folder, account_key), folder / (std::string(account_key) + ".tmp"),
                                 write_drop_store(store));
}

std::optional<fs::path> drops_dir() { return core::app_folders().sub("drops"); }

void remember_drop_id(Store& store, std::string id) {
  for (const auto& held : store.ids)
    if (held == id) return;
  store.ids.push_back(std::move(id));
  while (store.ids.size() > DROP_IDS_MAX) store.ids.pop_front();
}

void prune_drop_events(std::vector<Event>& events, std::uint64_t cutoff) {
  std::erase_if(events, [cutoff](const Event& e) { return e.t < cutoff; });
}

std::optional<DropFile> next_drop_file(fs::directory_iterator& listing) {
  const fs::directory_iterator end;
  std::error_code ec;
  for (; listing != end; listing.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::directory_entry& entry = *listing;
    const std::string name = entry.path().filename().string();
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    const std::string stem = name.substr(0, name.size() - 5);
    if (!is_hex_key(stem)) continue;
    std::error_code tec;
    const auto written = entry.last_write_time(tec);
    if (tec) continue;
    const auto system = fs::file_time_type::clock::to_sys(written);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
    if (ms < 0) continue;
    DropFile file{stem, static_cast<std::uint64_t>(ms), entry.path()};
    listing.increment(ec);
    if (ec) listing = end;
    return file;
  }
  return std::nullopt;
}

}  // namespace qz::app::drops
