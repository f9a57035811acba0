#pragma once
// The routine statistics of an account, stats-<ak>.json: what the routine's
// real runs did, day by day, for the last 14 UTC days.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::app::routine {

using core::Json;

struct StatLine {
  std::uint32_t runs = 0;
  std::uint32_t battles = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint64_t ms = 0;
  std::int64_t spent = 0;
  std::uint32_t gems = 0;
  bool operator==(const StatLine&) const = default;
};

struct StatTask {
  std::uint32_t runs = 0;
  std::int64_t count = 0;
  std::uint32_t verified = 0;
  bool operator==(const StatTask&) const = default;
};

struct StatDay {
  std::uint32_t runs = 0;
  std::uint64_t ms = 0;
  std::uint32_t taps = 0;
  std::map<std::string, StatLine> lines;
  std::map<std::string, StatTask> tasks;
  std::map<std::string, std::array<std::int64_t, 2>> res;  // name -> [out, in]
  bool operator==(const StatDay&) const = default;
};

struct Stats {
  std::map<std::string, StatDay> days;  // by day key "YYYY-MM-DD"
  bool operator==(const Stats&) const = default;
};

// Days kept: the run's day and the 13 before it.
inline constexpr unsigned STATS_KEPT_DAYS = 14;

std::expected<Stats, std::string> read_stats_json(const Json& value);
// The file's exact text (pretty JSON, maps in byte order, no final break).
std::string write_stats(const Stats& stats);
Json stat_day_json(const StatDay& day);

// The account's statistics, or empty ones when the file is missing,
// unreadable or damaged (never fails; a key that is not a routine account
// key reads as empty).
Stats read_stats_file(const std::filesystem::path& dir, std::string_view ak);

// Drops every day whose key is below the UTC date 13 days before `now_ms`.
void prune_stats(Stats& stats, std::uint64_t now_ms);

// Read-modify-write of stats-<ak>.json under the routine files' lock: reads
// it afresh, hands it to `change`, prunes the days for `now_ms` and saves
// (through stats-<ak>.tmp and a rename; a damaged file set aside first; an
// unreadable one left alone and the save failed). Never for "nomem".
using StatsChange = std::function<void(Stats&)>;
std::expected<void, std::string> update_stats_file(const std::filesystem::path& dir, std::string_view ak,
                                                   std::uint64_t now_ms, const StatsChange& change);

// The statistics view: {days (clamped 1..14), list (stored days from the
// first day of the range on, newest first, each the day's written form and
// "key"), total (the sums), kept_days 14}.
Json build_stats_view(const Stats& stats, std::uint64_t now_ms, std::optional<std::uint64_t> days);

// routine_stats' answer: the view of the account's file, or none without a
// routine folder, for a key that is not a routine account key, or "nomem".
std::optional<Json> read_routine_stats(const std::optional<std::filesystem::path>& dir, std::string_view ak,
                                       std::optional<std::uint64_t> days, std::uint64_t now_ms);

}  // namespace qz::app::routine
