#pragma once
// The drop store: per account, the boss chests the player claimed and what
// was in them, kept in "<account key>.json" in the drops folder as compact
// JSON with a fixed member order.

#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/store.h"

namespace qz::app::drops {

// Claim ids remembered per account; older ones are forgotten first.
inline constexpr std::size_t DROP_IDS_MAX = 300;
// The largest store file read. Events are kept for 400 days; a day of
// claiming every boss key brings a few dozen chests of some hundred bytes
// each, so a store stays in the low megabytes. A file past this was not
// written by the program at these caps: it is refused unread (and never
// written over), not parsed for minutes into gigabytes.
inline constexpr std::uint64_t DROP_STORE_MAX_BYTES = 64ull * 1024 * 1024;

// One poll's reading of the game's loot counters.
struct Snap {
  std::uint64_t t = 0;                         // Unix ms of the poll
  std::set<std::string> have;                  // bosses whose claims section was readable
  std::map<std::string, std::int64_t> claims;  // claim key -> claim marker
  std::map<std::string, std::uint8_t> ranks;   // claim key -> chest rank 1..4
  std::map<std::string, std::int64_t> gained;  // reward key -> the game's running counter
  std::optional<std::int64_t> gear;            // the game's last artifact id
  bool operator==(const Snap&) const = default;
};

struct Chest {
  std::string boss;                  // "clan_boss", "hydra" or "chimera"
  std::string diff;                  // difficulty name, or "d<number>" when the table has none
  std::int64_t rev = 0;              // the claim marker whose change revealed the chest
  std::optional<std::uint8_t> rank;  // 1..4 (Clan Boss)
  bool operator==(const Chest&) const = default;
};

// The chests found in one poll and the rewards measured with them.
struct Event {
  std::uint64_t t = 0;
  std::vector<Chest> chests;
  std::map<std::string, std::int64_t> loot;  // reward key -> amount
  bool seen = false;                         // the contents could be measured
  std::optional<std::string> via;            // "routine" while a routine run was in progress
  bool operator==(const Event&) const = default;
};

struct Store {
  std::uint32_t v = 0;
  std::uint64_t t0 = 0;  // Unix ms of the first recording of this account
  std::optional<std::int64_t> level;
  std::optional<Snap> last;
  std::vector<Event> events;    // oldest first
  std::deque<std::string> ids;  // claim ids already turned into chests, oldest first
  bool operator==(const Store&) const = default;
};

// The file's text: compact JSON, members in the format's order.
std::string write_drop_store(const Store& store);

// A store from the file's text. Anything that is not one strict JSON document
// of this format (wrong types, a repeated member, a chest without boss, diff
// or rev) is an error. Records may also be arrays of their values in the
// written order; members of other names are ignored.
std::expected<Store, std::string> parse_drop_store(std::string_view text);

// The two readers behind parse_drop_store, held to each other by the tests.
// The direct one reads the program's own files straight into the records and
// answers none for anything it is not sure of (records given as arrays,
// members of other names, escaped strings, malformed text); the tree one
// reads every form and names the error. parse_drop_store takes the direct
// answer when there is one, else the tree's.
namespace detail {
std::optional<Store> parse_drop_store_direct(std::string_view text);
std::expected<Store, std::string> parse_drop_store_tree(std::string_view text);
}  // namespace detail

// "<account key>.json" in `folder`. Missing, unreadable (I/O or too large)
// and damaged files are told apart: the caller decides (a missing file is an
// empty store, a damaged one is set aside, an unreadable one is retried later).
// A file that exists but cannot be read is told to the player once here.
std::filesystem::path drop_store_path(const std::filesystem::path& folder, std::string_view account_key);
std::expected<Store, core::FileError> read_drop_store(const std::filesystem::path& folder,
                                                      std::string_view account_key);

// Writes the store atomically (through "<file>.tmp" and a rename); creates
// the folder with its missing parents. On failure the old file is untouched.
std::expected<void, std::string> write_drop_store_file(const std::filesystem::path& folder,
                                                       std::string_view account_key, const Store& store);

// The data root's "drops" folder; none when the data root is not known. The
// folder is not created here.
std::optional<std::filesystem::path> drops_dir();

// Records a claim id: an id already held changes nothing; past DROP_IDS_MAX
// the oldest are forgotten.
void remember_drop_id(Store& store, std::string id);

// Removes the events whose t is below `cutoff`, keeping the order of the rest.
void prune_drop_events(std::vector<Event>& events, std::uint64_t cutoff);

// One file of the drops folder whose name is an account key (16 hexadecimal
// digits, either case) followed by ".json".
struct DropFile {
  std::string account_key;        // the stem as written
  std::uint64_t modified_ms = 0;  // last-write time, Unix ms
  std::filesystem::path path;
};

// The next such entry of a folder listing; none at the end. Entries that
// cannot be read, and entries written before 1970, are skipped.
std::optional<DropFile> next_drop_file(std::filesystem::directory_iterator& listing);

}  // namespace qz::app::drops
