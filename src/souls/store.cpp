#include "src/souls/store.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <span>
#include <utility>

#include "core/account_key.h"
#include "core/folders.h"
#include "core/notices.h"
#include "core/store.h"

namespace qz::app::souls {

namespace fs = std::filesystem;
using core::Json;

namespace {

// ---- writing ----
// The text is printed straight from the store: a save at the events cap costs
// one pass over the numbers, with no JSON tree built on the way.

template <typename Int>
void put_int(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <typename Key>
void put_key(std::string& out, Key key) {
  out += '"';
  put_int(out, key);
  out += "\":";
}

template <typename Map>
void put_count_map(std::string& out, const Map& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    put_key(out, key);
    put_int(out, value);
  }
  out += '}';
}

template <typename Map>
void put_array_map(std::string& out, const Map& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, values] : map) {
    if (!first) out += ',';
    first = false;
    put_key(out, key);
    out += '[';
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) out += ',';
      put_int(out, values[i]);
    }
    out += ']';
  }
  out += '}';
}

void put_event(std::string& out, const SoulEvent& e) {
  out += "{\"t\":";
  put_int(out, e.t);
  out += ",\"s\":";
  put_count_map(out, e.s);
  out += ",\"d\":[";
  for (std::size_t i = 0; i < e.d.size(); ++i) {
    if (i) out += ',';
    out += '[';
    for (std::size_t c = 0; c < e.d[i].size(); ++c) {
      if (c) out += ',';
      put_int(out, e.d[i][c]);
    }
    out += ']';
  }
  out += "],\"o\":";
  put_int(out, e.o);
  out += ",\"h\":";
  put_count_map(out, e.h);
  out += e.late ? ",\"late\":true}" : ",\"late\":false}";
}

void put_totals(std::string& out, const Totals& t) {
  out += "{\"n\":";
  put_int(out, t.n);
  out += ",\"by_stone\":";
  put_array_map(out, t.by_stone);
  out += ",\"by_rarity\":";
  put_array_map(out, t.by_rarity);
  out += ",\"by_grade\":";
  put_array_map(out, t.by_grade);
  out += ",\"wished\":";
  put_int(out, t.wished);
  out += ",\"known\":";
  put_int(out, t.known);
  out += ",\"other\":";
  put_int(out, t.other);
  out += '}';
}

void put_snap(std::string& out, const SoulsSnap& snap) {
  out += "{\"counts\":";
  put_count_map(out, snap.counts);
  out += ",\"summons\":";
  put_count_map(out, snap.summons);
  out += ",\"have\":";
  put_count_map(out, snap.have);
  out += ",\"wish\":";
  put_array_map(out, snap.wish);
  out += ",\"types\":{";
  bool first = true;
  for (const auto& [id, type] : snap.types) {
    if (!first) out += ',';
    first = false;
    put_key(out, id);
    out += '[';
    put_int(out, type.grade);
    out += ',';
    put_int(out, type.rarity);
    out += type.perfect ? ",true," : ",false,";
    put_int(out, type.hero);
    out += ']';
  }
  out += "}}";
}

// ---- reading ----

template <typename Int>
std::optional<Int> parse_decimal(std::string_view text) {
  const bool plus = !text.empty() && text.front() == '+';
  if (plus) text.remove_prefix(1);
  // One sign at most: from_chars takes a "-" of its own.
  if (text.empty() || text.front() == '+' || (plus && text.front() == '-')) return std::nullopt;
  Int v{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

}  // namespace

std::optional<std::int32_t> truncated_i32(const Json& v) {
  if (auto i = core::get_i64(v)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*i));
  if (auto u = core::get_u64(v)) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*u));
  return std::nullopt;
}

std::map<std::int32_t, std::int64_t> lenient_counts(const Json* v) {
  std::map<std::int32_t, std::int64_t> out;
  if (!v || !v->is_object()) return out;
  for (const auto& [key, value] : v->items()) {
    auto id = parse_id32(key);
    auto n = core::get_i64(value);
    if (id && n) out.insert_or_assign(*id, *n);
  }
  return out;
}

std::map<std::int32_t, std::vector<std::int32_t>> lenient_wish(const Json* v) {
  std::map<std::int32_t, std::vector<std::int32_t>> out;
  if (!v || !v->is_object()) return out;
  for (const auto& [key, value] : v->items()) {
    auto rarity = parse_id32(key);
    if (!rarity) continue;
    std::vector<std::int32_t> heroes;
    if (value.is_array()) {
      for (const auto& h : value)
        if (auto id = truncated_i32(h)) heroes.push_back(*id);
    }
    out.insert_or_assign(*rarity, std::move(heroes));
  }
  return out;
}

namespace {

std::map<std::int32_t, SoulType> lenient_stored_types(const Json* v) {
  std::map<std::int32_t, SoulType> out;
  if (!v || !v->is_object()) return out;
  for (const auto& [key, value] : v->items()) {
    auto id = parse_id32(key);
    if (!id || !value.is_array()) continue;
    auto at = [&](std::size_t i) -> std::int32_t {
      if (i >= value.size()) return 0;
      return truncated_i32(value[i]).value_or(0);
    };
    SoulType t;
    t.grade = at(0);
    t.rarity = at(1);
    t.hero = at(3);
    t.perfect = value.size() > 2 && value[2].is_boolean() && value[2].get<bool>();
    out.insert_or_assign(*id, t);
  }
  return out;
}

// Strict id -> count map of an event: any bad key or value is an error.
bool strict_counts(const Json& v, std::map<std::int32_t, std::int64_t>& out) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    auto id = parse_id32(key);
    auto n = core::get_i64(value);
    if (!id || !n) return false;
    out.insert_or_assign(*id, *n);
  }
  return true;
}

std::optional<SoulEvent> strict_event(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  SoulEvent e;
  for (const auto& [key, value] : v.items()) {
    if (key == "t") {
      auto t = core::get_u64(value);
      if (!t) return std::nullopt;
      e.t = *t;
    } else if (key == "s") {
      if (!strict_counts(value, e.s)) return std::nullopt;
    } else if (key == "h") {
      if (!strict_counts(value, e.h)) return std::nullopt;
    } else if (key == "o") {
      auto o = core::get_i64(value);
      if (!o) return std::nullopt;
      e.o = *o;
    } else if (key == "late") {
      if (!value.is_boolean()) return std::nullopt;
      e.late = value.get<bool>();
    } else if (key == "d") {
      if (!value.is_array()) return std::nullopt;
      for (const auto& row : value) {
        if (!row.is_array() || row.size() != 7) return std::nullopt;
        SoulDrop drop{};
        for (std::size_t c = 0; c < 7; ++c) {
          auto n = core::get_i64(row[c]);
          if (!n) return std::nullopt;
          drop[c] = *n;
        }
        e.d.push_back(drop);
      }
    }
  }
  return e;
}

template <typename Key, std::size_t N>
bool strict_array_map(const Json& v, std::map<Key, std::array<std::int64_t, N>>& out) {
  if (!v.is_object()) return false;
  for (const auto& [key, value] : v.items()) {
    std::optional<Key> k;
    if constexpr (sizeof(Key) == 4)
      k = parse_id32(key);
    else
      k = parse_id64(key);
    if (!k || !value.is_array() || value.size() != N) return false;
    std::array<std::int64_t, N> numbers{};
    for (std::size_t i = 0; i < N; ++i) {
      auto n = core::get_i64(value[i]);
      if (!n) return false;
      numbers[i] = *n;
    }
    out.insert_or_assign(*k, numbers);
  }
  return true;
}

std::optional<Totals> strict_totals(const Json& v) {
  if (!v.is_object()) return std::nullopt;
  Totals t;
  for (const auto& [key, value] : v.items()) {
    bool ok = true;
    if (key == "n" || key == "wished" || key == "known" || key == "other") {
      auto n = core::get_i64(value);
      ok = n.has_value();
      if (ok) (key == "n" ? t.n : key == "wished" ? t.wished : key == "known" ? t.known : t.other) = *n;
    } else if (key == "by_stone") {
      ok = strict_array_map(value, t.by_stone);
    } else if (key == "by_rarity") {
      ok = strict_array_map(value, t.by_rarity);
    } else if (key == "by_grade") {
      ok = strict_array_map(value, t.by_grade);
    }
    if (!ok) return std::nullopt;
  }
  return t;
}

bool under(std::span<const std::string> path, std::string_view part) { return !path.empty() && path[0] == part; }

// Parses the store's text. A member given twice inside the events or the
// totals makes that part malformed (reported through `dup_events` and
// `dup_agg`); elsewhere the later member wins.
std::optional<Json> parse_store_text(std::string_view text, bool& dup_events, bool& dup_agg) {
  dup_events = dup_agg = false;
  auto strict = core::parse_json(text);
  if (strict) return std::move(*strict);
  if (!strict.error().message.starts_with("duplicate key")) return std::nullopt;
  auto with_rule = [&](std::string_view strict_part) {
    core::ParseOptions o;
    o.duplicates_at = [strict_part](std::span<const std::string> path) {
      return !strict_part.empty() && under(path, strict_part) ? core::DuplicateKeys::Error
                                                              : core::DuplicateKeys::KeepLast;
    };
    return core::parse_json(text, o);
  };
  auto lenient = with_rule("");
  if (!lenient) return std::nullopt;
  dup_events = !with_rule("events");
  dup_agg = !with_rule("agg");
  return std::move(*lenient);
}

std::string file_error_text(const fs::path& path, const core::FileError& e) {
  return "souls read " + path.string() + ": " + e.message;
}

}  // namespace

std::optional<std::int32_t> parse_id32(std::string_view text) { return parse_decimal<std::int32_t>(text); }
std::optional<std::int64_t> parse_id64(std::string_view text) { return parse_decimal<std::int64_t>(text); }

void append_souls_store(std::string& out, const SoulsStore& store) {
  out += "{\"v\":1,\"t0\":";
  put_int(out, store.t0);
  out += ",\"used\":";
  put_int(out, store.used);
  out += ",\"events\":[";
  for (std::size_t i = 0; i < store.events.size(); ++i) {
    if (i) out += ',';
    put_event(out, store.events[i]);
  }
  out += "],\"agg\":";
  put_totals(out, store.agg);
  out += ",\"last\":";
  if (!store.last) {
    out += "null";
  } else {
    out += "{\"t\":";
    put_int(out, store.last->t);
    out += ",\"snap\":";
    put_snap(out, store.last->snap);
    out += '}';
  }
  out += '}';
}

std::string write_soul_event(const SoulEvent& event) {
  std::string out;
  put_event(out, event);
  return out;
}

std::string write_souls_store(const SoulsStore& store) {
  std::string out;
  // About 120 bytes per batch; one allocation for the usual store.
  out.reserve(512 + store.events.size() * 128);
  append_souls_store(out, store);
  return out;
}

std::string StoreLosses::text() const {
  std::string out;
  if (events)
    out = dropped_events > 0 ? std::to_string(dropped_events) + " malformed souls batches left out, the others kept"
                             : "the souls batches were not a list and were left out";
  if (agg) out += std::string(out.empty() ? "" : "; ") + "malformed souls totals left out";
  return out;
}

SoulsStore souls_store_from_json(const Json& doc, StoreLosses* losses) {
  SoulsStore s;
  StoreLosses lost;
  if (!doc.is_object()) {
    if (losses) *losses = lost;
    return s;
  }
  if (const Json* t0 = core::find_member(doc, "t0")) s.t0 = core::get_u64(*t0).value_or(0);
  if (const Json* used = core::find_member(doc, "used")) s.used = core::get_i64(*used).value_or(0);
  if (const Json* events = core::find_member(doc, "events")) {
    // A malformed batch is left out alone: every good one is kept, so that
    // one bad row never empties the history (nor, at the next save, the file).
    if (events->is_array()) {
      s.events.reserve(events->size());
      for (const auto& e : *events) {
        if (auto event = strict_event(e))
          s.events.push_back(std::move(*event));
        else
          ++lost.dropped_events;
      }
      lost.events = lost.dropped_events > 0;
    } else {
      lost.events = true;
    }
  }
  if (const Json* last = core::find_member(doc, "last"); last && last->is_object()) {
    const Json* t = core::find_member(*last, "t");
    if (auto tv = t ? core::get_u64(*t) : std::nullopt) {
      SoulsLast l;
      l.t = *tv;
      const Json* snap = core::find_member(*last, "snap");
      if (snap && snap->is_object()) {
        l.snap.counts = lenient_counts(core::find_member(*snap, "counts"));
        l.snap.summons = lenient_counts(core::find_member(*snap, "summons"));
        l.snap.have = lenient_counts(core::find_member(*snap, "have"));
        l.snap.wish = lenient_wish(core::find_member(*snap, "wish"));
        l.snap.types = lenient_stored_types(core::find_member(*snap, "types"));
      }
      s.last = std::move(l);
    }
  }
  if (const Json* agg = core::find_member(doc, "agg")) {
    if (auto t = strict_totals(*agg))
      s.agg = std::move(*t);
    else
      lost.agg = true;
  }
  if (losses) *losses = lost;
  return s;
}

std::optional<SoulsStore> parse_souls_store(std::string_view text, StoreLosses* losses) {
  bool dup_events = false, dup_agg = false;
  auto doc = parse_store_text(text, dup_events, dup_agg);
  if (!doc) return std::nullopt;
  if (dup_events && doc->is_object() && doc->contains("events")) (*doc)["events"] = Json(nullptr);
  if (dup_agg && doc->is_object() && doc->contains("agg")) (*doc)["agg"] = Json(nullptr);
  return souls_store_from_json(*doc, losses);
}

std::optional<fs::path> souls_dir() { return core::app_folders().sub("souls"); }

fs::path souls_store_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".json");
}
fs::path souls_backup_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".json.bak");
}
fs::path souls_tmp_path(const fs::path& folder, std::string_view account_key) {
  return folder / (std::string(account_key) + ".tmp");
}

std::expected<LoadedStore, std::string> load_souls_store_detail(const fs::path& folder, std::string_view account_key) {
  bool damaged_seen = false;
  fs::path first_damaged;
  const fs::path candidates[] = {souls_store_path(folder, account_key), souls_backup_path(folder, account_key)};
  for (int i = 0; i < 2; ++i) {
    // A file larger than any store can be is refused unread, like one that
    // cannot be read: neither is ever overwritten.
    auto bytes = core::read_file(candidates[i], SOULS_FILE_MAX_BYTES);
    if (!bytes) {
      if (bytes.error().problem == core::FileProblem::Missing) continue;
      core::tell_unreadable(candidates[i], bytes.error().message);
      return std::unexpected(file_error_text(candidates[i], bytes.error()));
    }
    LoadedStore loaded;
    auto store = parse_souls_store(*bytes, &loaded.losses);
    if (!store) {
      if (!damaged_seen) first_damaged = candidates[i];
      damaged_seen = true;
      continue;
    }
    loaded.store = std::move(*store);
    loaded.from_backup = i == 1;
    loaded.store_file_good = i == 0;
    return loaded;
  }
  if (damaged_seen) {
    // Nothing is recorded for the account while it stays so: the player hears of it once.
    core::tell_damaged_in_place(first_damaged, "souls file damaged, no readable backup");
    return std::unexpected(std::string("souls file damaged, no readable backup"));
  }
  return LoadedStore{};
}

std::expected<SoulsStore, std::string> load_souls_store(const fs::path& folder, std::string_view account_key) {
  auto loaded = load_souls_store_detail(folder, account_key);
  if (!loaded) return std::unexpected(loaded.error());
  return std::move(loaded->store);
}

std::optional<StemEntry> json_file_stem(const fs::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  if (name.size() != 21 || !name.ends_with(".json")) return std::nullopt;
  std::string stem = name.substr(0, 16);
  if (!core::is_account_key(stem)) return std::nullopt;
  std::error_code ec;
  const auto written = entry.last_write_time(ec);
  if (ec) return std::nullopt;
  const auto system = fs::file_time_type::clock::to_sys(written);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(system.time_since_epoch()).count();
  return StemEntry{static_cast<std::int64_t>(ms), std::move(stem)};
}

std::vector<std::string> list_souls_accounts(const fs::path& folder) {
  std::vector<StemEntry> found;
  std::error_code ec;
  fs::directory_iterator listing(folder, ec);
  const fs::directory_iterator end;
  for (; !ec && listing != end; listing.increment(ec)) {
    if (auto stem = json_file_stem(*listing)) found.push_back(std::move(*stem));
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const StemEntry& a, const StemEntry& b) { return a.modified_ms > b.modified_ms; });
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& f : found) out.push_back(std::move(f.stem));
  return out;
}

}  // namespace qz::app::souls
