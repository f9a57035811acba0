#pragma once
// The souls store: per account, the soul summons seen at the game's Altar of
// Souls (which stones were spent, which souls came out, for which heroes),
// the totals of batches too old to keep one by one, and the last reading of
// the game's soul counters. One file "<account key>.json" in the data root's
// "souls" folder, compact JSON with a fixed member order, and beside it
// "<account key>.json.bak", a byte copy of an earlier good store file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::souls {

// Batches kept one by one; older ones survive only in the totals.
inline constexpr std::size_t SOUL_EVENTS_MAX = 2000;
// A store file is never larger than this: 2000 batches of a ten-summon each
// and a reading of every soul type of the game stay far below it.
inline constexpr std::uint64_t SOULS_FILE_MAX_BYTES = 64ull << 20;

struct SoulType {
  std::int32_t grade = 0;  // awakening stars of the soul
  std::int32_t rarity = 0;
  std::int32_t hero = 0;  // the base hero id the soul belongs to
  bool perfect = false;   // false: a split soul
  bool operator==(const SoulType&) const = default;
};

// One reading of the game's soul counters. Every map is ordered by its key.
struct SoulsSnap {
  std::map<std::int32_t, std::int64_t> counts;             // soul type -> souls held
  std::map<std::int32_t, std::int64_t> summons;            // stone -> lifetime summons with it
  std::map<std::int32_t, std::int64_t> have;               // stone -> stones in hand
  std::map<std::int32_t, std::vector<std::int32_t>> wish;  // rarity -> hero ids
  std::map<std::int32_t, SoulType> types;                  // soul type -> what it is
  bool operator==(const SoulsSnap&) const = default;
};

struct SoulsLast {
  std::uint64_t t = 0;  // Unix ms of the reading
  SoulsSnap snap;
  bool operator==(const SoulsLast&) const = default;
};

// One row of a batch: soul type, souls, grade, rarity, perfect (1/0), hero,
// wished (1 on the wish list, 0 not, -1 the type has no type record).
using SoulDrop = std::array<std::int64_t, 7>;
enum SoulDropColumn { DROP_ID, DROP_SOULS, DROP_GRADE, DROP_RARITY, DROP_PERFECT, DROP_HERO, DROP_WISHED };

// One batch of summons found between two readings.
struct SoulEvent {
  std::uint64_t t = 0;                     // Unix ms of the reading that found it
  std::map<std::int32_t, std::int64_t> s;  // stone -> summons since the previous reading
  std::vector<SoulDrop> d;                 // souls attributed to those summons
  std::int64_t o = 0;                      // souls gained that the summons do not explain
  std::map<std::int32_t, std::int64_t> h;  // stone -> stones in hand
  bool late = false;                       // the previous reading was more than 180 s older
  bool operator==(const SoulEvent&) const = default;
};

// Totals of batches; every sum saturates (numbers come from the game).
struct Totals {
  std::int64_t n = 0;
  std::map<std::int32_t, std::array<std::int64_t, 3>> by_stone;   // summons, souls, wished souls
  std::map<std::int64_t, std::array<std::int64_t, 2>> by_rarity;  // souls, wished souls
  std::map<std::int64_t, std::array<std::int64_t, 2>> by_grade;
  std::int64_t wished = 0;
  std::int64_t known = 0;
  std::int64_t other = 0;
  bool operator==(const Totals&) const = default;
};

struct SoulsStore {
  std::uint64_t t0 = 0;           // Unix ms of the first readable reading; 0 until then
  std::int64_t used = 0;          // souls that left the collection
  std::vector<SoulEvent> events;  // oldest first, at most SOUL_EVENTS_MAX after a recording
  std::optional<SoulsLast> last;
  Totals agg;                 // of the events folded out of the list
  bool suspect_drop = false;  // one reading with a fallen soul total was ignored; never written
  bool operator==(const SoulsStore&) const = default;
};

// ---- the file format ----

// The file's text: compact JSON, members in the format's order. Written
// straight into the text, in one pass over the store.
std::string write_souls_store(const SoulsStore& store);
// One batch in the file's form.
std::string write_soul_event(const SoulEvent& event);
void append_souls_store(std::string& out, const SoulsStore& store);

// What reading a parsed store left out.
struct StoreLosses {
  bool events = false;             // events were malformed and left out
  std::size_t dropped_events = 0;  // how many (0 when "events" was no list at all)
  bool agg = false;                // the totals were malformed and dropped
  bool any() const { return events || agg; }
  // The player's words for what was left out.
  std::string text() const;
};

// A store from a parsed document, leniently part by part: a document that is
// not an object gives a fresh store; each malformed event is left out (the
// good ones are kept; an "events" that is not a list leaves out all) and
// malformed totals drop all totals (told in `losses`), other parts take their
// defaults.
SoulsStore souls_store_from_json(const core::Json& doc, StoreLosses* losses = nullptr);
// The same from the file's text; none when it is not one JSON document.
std::optional<SoulsStore> parse_souls_store(std::string_view text, StoreLosses* losses = nullptr);

// Lenient readers of id maps, shared with the reading of the game's counters:
// entries whose key is not an id, or whose value is not a signed 64-bit
// integer, are skipped; a value that is not an object gives an empty map.
std::map<std::int32_t, std::int64_t> lenient_counts(const core::Json* map);
// rarity -> the integer elements of the array (cut to 32 bits), an empty
// list when the value is not an array.
std::map<std::int32_t, std::vector<std::int32_t>> lenient_wish(const core::Json* map);
// Any JSON integer cut to its low 32 bits, as the game's ids are.
std::optional<std::int32_t> truncated_i32(const core::Json& v);

// A key of an id map: decimal, an optional "+" or "-", no overflow.
std::optional<std::int32_t> parse_id32(std::string_view text);
std::optional<std::int64_t> parse_id64(std::string_view text);

// ---- the folder ----

// The data root's "souls" folder; none when the data root is not known. The
// folder is not created here.
std::optional<std::filesystem::path> souls_dir();

std::filesystem::path souls_store_path(const std::filesystem::path& folder, std::string_view account_key);
std::filesystem::path souls_backup_path(const std::filesystem::path& folder, std::string_view account_key);
std::filesystem::path souls_tmp_path(const std::filesystem::path& folder, std::string_view account_key);

// How a store was loaded, for the recording, which owns the files.
struct LoadedStore {
  SoulsStore store;
  bool from_backup = false;      // the store file was damaged; the backup's content was taken
  bool store_file_good = false;  // the store file was read and parses (a byte copy of it is a good backup)
  StoreLosses losses;            // what the lenient reading left out
};

// Loads the store of an account: the store file, else (missing or not JSON)
// the backup. Neither file: a fresh store. Errors (texts): "souls read
// <path>: <reason>" when a file exists but cannot be read (the backup is then
// not tried), "souls file damaged, no readable backup" when a file was seen
// but none parses. A pure read: nothing is changed on disk; a file that
// cannot be read, or is damaged with no readable backup, is told once to the
// player (core/notices.h).
std::expected<LoadedStore, std::string> load_souls_store_detail(const std::filesystem::path& folder,
                                                                std::string_view account_key);
std::expected<SoulsStore, std::string> load_souls_store(const std::filesystem::path& folder,
                                                        std::string_view account_key);

// A folder entry named exactly 16 hexadecimal digits (either case) and
// ".json": its last-write time (Unix ms) and the stem; any other name none.
struct StemEntry {
  std::int64_t modified_ms = 0;
  std::string stem;
};
std::optional<StemEntry> json_file_stem(const std::filesystem::directory_entry& entry);

// The account keys with a store file in the folder, written last first
// (equal times keep the listing order). No folder, no keys.
std::vector<std::string> list_souls_accounts(const std::filesystem::path& folder);

}  // namespace qz::app::souls
