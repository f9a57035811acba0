#pragma once
// The statistics history of one game account: per UTC day the online time,
// the game's minutes-played counter, resources spent and gained, the game's
// lifetime counters at the start and end of the day and the finished fights
// of the battle meter, plus the latest copy of the game's statistics block.
// Kept in "<account key>.json" in the stats folder as compact JSON.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/store.h"

namespace qz::app::stats {

using core::Json;

// Days kept per account; older dates are dropped first.
inline constexpr std::size_t KEPT_DAYS = 400;
// The largest history file read: 400 days of counters and the game copy fit
// many times over; anything larger is not this format.
inline constexpr std::uintmax_t HISTORY_MAX_BYTES = 64u << 20;

// The previous statistics tick of the account.
struct Last {
  std::uint64_t t = 0;                      // Unix ms
  std::map<std::string, std::int64_t> res;  // resource -> stock seen
  bool operator==(const Last&) const = default;
};

// Battle meter entry: fights, wins, losses, retreats.
using Meter = std::array<std::uint32_t, 4>;

struct Day {
  std::uint64_t online_s = 0;
  double game_min = 0;                                     // one decimal
  std::map<std::string, std::array<std::int64_t, 2>> res;  // resource -> [spent, gained]
  std::map<std::string, std::int64_t> c0;                  // counters at the day's first read
  std::map<std::string, std::int64_t> c1;                  // counters at the day's latest read
  std::map<std::string, Meter> meter;                      // battle kind -> meter
  bool operator==(const Day&) const = default;
};

struct History {
  std::uint32_t v = 0;
  std::uint64_t t0 = 0;  // Unix ms of the first recording
  std::optional<Last> last;
  std::map<std::string, Day> days;  // "YYYY-MM-DD" -> day, ascending
  Json game = nullptr;              // the game's statistics block with four added keys
  std::string last_fight;           // fight key of the last finished fight handled
  bool operator==(const History&) const = default;
};

// The file's text: compact JSON, members in the format's order, map keys ascending.
std::string write_history(const History& history);

// A history from the file's text. Every member may be missing; unknown
// members are ignored; a repeated member, a wrong type, an array of the wrong
// length or a number out of its range is an error.
std::expected<History, std::string> parse_history(std::string_view text);

// The two readers behind parse_history, held to each other by the tests. The
// direct one reads the program's own files straight into the records and
// answers none for anything it is not sure of (members of other names,
// escaped strings, malformed text); the tree one reads every form and names
// the error. parse_history takes the direct answer when there is one, else
// the tree's.
namespace detail {
std::optional<History> parse_history_direct(std::string_view text);
std::expected<History, std::string> parse_history_tree(std::string_view text);
}  // namespace detail

// "<account key>.json" in the folder.
std::filesystem::path history_path(const std::filesystem::path& folder, std::string_view account_key);

// The account's history as stored. A missing file is a new history. A damaged
// file (not this format) is moved aside, so the next save cannot overwrite
// it, and also gives a new history. A file that exists but cannot be read, or
// is larger than any history, is an error (Io, TooLarge): the caller retries
// later rather than taking an empty history for the account's.
std::expected<History, core::FileError> load_stats_history(const std::filesystem::path& folder,
                                                           std::string_view account_key);

// Writes the history through "<account key>.tmp" and a rename; creates the
// folder with its parents. On failure the old file is untouched.
std::expected<void, std::string> write_history_file(const std::filesystem::path& folder, std::string_view account_key,
                                                    const History& history);

// The data root's "stats" folder; none when the data root is not known.
std::optional<std::filesystem::path> stats_dir();

// The day's entry, inserted empty when missing.
Day& stats_today(History& history, const std::string& day_key);

// Keeps at most KEPT_DAYS days, dropping the smallest date keys.
void trim_stats_days(History& history);

// A listing entry of the stats folder: its stem when the name is an account
// key (16 hexadecimal digits, either case) followed by ".json".
std::optional<std::string> account_file_stem(const std::filesystem::directory_entry& entry);

}  // namespace qz::app::stats
