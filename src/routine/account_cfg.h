#pragma once
// The per-account routine file acc-<ak>.json: the player's choices for the
// account (task switches and options, battle lines, skip list) and the
// routine's memory of it (today's counters, used schedule windows, idle and
// interrupted times, the pause mark).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/routine/catalog.h"

namespace qz::app::routine {

struct TaskCfg {
  std::optional<bool> on;      // absent: the catalog decides (task_is_on)
  Json opts = Json::object();  // option key -> value, in the order first stored
  bool operator==(const TaskCfg&) const = default;
};

struct LineCfg {
  std::string id;
  std::string kind;
  std::optional<std::string> target;
  std::optional<std::string> difficulty;
  bool on = false;
  LineMode mode = LineMode::Replay;
  std::uint32_t stage = 1;
  std::uint32_t max_battles = 10;
  std::uint32_t max_defeats = 3;
  std::uint32_t down_after = 0;
  std::uint32_t up_after = 0;
  std::uint32_t reserve = 0;
  std::uint32_t gems = 0;
  std::optional<std::uint8_t> start_h;
  bool operator==(const LineCfg&) const = default;
};

struct TaskDay {
  std::uint32_t runs = 0;
  std::int64_t count = 0;
  std::uint32_t verified = 0;
  std::uint32_t unverified = 0;
  std::uint32_t fails = 0;
  bool off = false;
  std::uint32_t battles = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint64_t last_t = 0;
  std::string note;
  bool operator==(const TaskDay&) const = default;
};

struct LineDay {
  std::uint32_t battles = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint32_t loss_row = 0;
  std::uint32_t down_row = 0;
  std::uint32_t win_row = 0;
  std::uint32_t stage = 0;
  std::uint32_t top = 0;
  bool done = false;
  std::string why;
  std::int64_t spent = 0;
  std::uint32_t gems = 0;
  std::uint32_t runs = 0;
  std::uint32_t fails = 0;
  std::uint64_t ms = 0;
  std::uint64_t last_t = 0;
  std::string note;
  bool operator==(const LineDay&) const = default;
};

struct DayState {
  std::string key;  // "YYYY-MM-DD"; empty in a new file
  std::uint32_t runs = 0;
  std::uint64_t ms = 0;
  std::uint32_t battles = 0;
  std::map<std::string, TaskDay> tasks;
  std::map<std::string, LineDay> lines;
  bool operator==(const DayState&) const = default;
};

struct AccountCfg {
  std::map<std::string, TaskCfg> tasks;
  std::vector<std::string> skip_list;
  DayState day;
  std::map<std::string, std::uint64_t> windows_done;
  std::uint64_t last_idle_run = 0;
  bool paused = false;
  std::optional<std::vector<LineCfg>> lines;  // absent: the catalog's default lines
  std::uint64_t interrupted = 0;
  bool operator==(const AccountCfg&) const = default;
};

// Record readers over a parsed value (an object, or an array read by
// position); the first fault's message. `read_line_cfg` is also the reader
// of the lines of a routine_set patch.
std::expected<LineCfg, std::string> read_line_cfg(const Json& value);
std::expected<AccountCfg, std::string> read_account_cfg_json(const Json& value);

// The written forms of one line, one task's and one line's day, as the
// file holds them (absent optional members left out).
Json line_json(const LineCfg& line);
Json task_day_json(const TaskDay& day);
Json line_day_json(const LineDay& day);

// The file's exact text: pretty JSON, two spaces, maps in byte order of
// their keys, absent optional members left out, no final line break.
std::string write_account_cfg(const AccountCfg& cfg);

// The account's file, or the defaults when it is missing, unreadable or
// damaged (never fails). A key that is not a routine account key reads as
// the defaults and never becomes a path.
AccountCfg read_account_cfg(const std::filesystem::path& dir, std::string_view ak);

// Writes acc-<ak>.json (through acc-<ak>.tmp and a rename) under the
// routine files' lock. A damaged file is set aside first
// ("acc-<ak>.json.bad", one log line); a file that exists but cannot be
// read is left alone and the save fails. Answers the failing step's error
// text; "неизвестный аккаунт" for a key that is not a routine account key.
// A whole-copy save: the last save wins. Writers that may race another
// (a run, the scheduler, routine_set) use update_account_cfg instead.
std::expected<void, std::string> save_account_cfg(const std::filesystem::path& dir, std::string_view ak,
                                                  const AccountCfg& cfg);

// Read-modify-write under the routine files' lock: reads acc-<ak>.json
// afresh, hands it to `change`, and saves it unless `change` answers an
// error (then nothing is written and the error is the answer). A run and
// the scheduler apply only the members they own to the fresh copy, so a
// change stored meanwhile (routine_set) is kept.
using AccountChange = std::function<std::expected<void, std::string>(AccountCfg&)>;
std::expected<void, std::string> update_account_cfg(const std::filesystem::path& dir, std::string_view ak,
                                                    const AccountChange& change);

// Helpers of the planner and runner over the records.
// The task's switch: never for a planned task; else the account's own when
// set; else on for a collect task without live_check.
bool task_is_on(const CatalogTask& task, const AccountCfg& cfg);
// Replaces the day state by an empty one keyed `today` when its key differs.
void reset_day_if_new(DayState& day, std::string_view today);
// Removes windows_done entries 259,200,000 ms or more before `now_ms`.
void prune_windows_done(AccountCfg& cfg, std::uint64_t now_ms);

}  // namespace qz::app::routine
