#pragma once
// The account statistics view (the answer of account_stats): the accounts
// with a statistics file on this PC, one row per day derived from an
// account's history, sums over the last day, week, month and all time, and
// the copy of the game's statistics block.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/stats/stats_state.h"

namespace qz::app::stats {

// Date -> [battles, wins, losses] of the routine's own runs.
using RoutineBattles = std::map<std::string, std::array<std::uint32_t, 3>>;

// The routine statistics view of an account over a number of days; none when
// the routine has no statistics for it. `now_ms` is the moment the days end.
using RoutineStatsReader =
    std::function<std::optional<Json>(const std::string& account_key, unsigned days, std::uint64_t now_ms)>;

// The routine battles of a routine statistics view (its "list" of days).
RoutineBattles routine_battles_of(const Json& view);

// One row per date (dates ascending), from the history and the routine battles.
Json build_day_rows(const std::vector<std::string>& dates, const History& history, const RoutineBattles& routine);

// The sums of the rows whose date is not smaller than `from` (as texts).
Json period_of(const Json& rows, const std::string& from);

// The account keys that have a statistics file in the folder, newest first.
std::vector<std::string> stats_accounts(const std::optional<std::filesystem::path>& folder);

struct AccountStatsDeps {
  Stats* stats = nullptr;
  RoutineStatsReader routine = {};
};

// The whole answer for `ak` (none: the held account, else the newest file's)
// as its compact JSON text, written straight from the day rows' figures.
// Fails only when the chosen account's file exists but cannot be read (an
// empty history is never answered in place of a recorded one), or when a
// text of the answer (a held history's, a routine date) is not UTF-8.
std::expected<std::string, std::string> account_stats_text(const AccountStatsDeps& deps,
                                                           const std::optional<std::string>& ak, std::uint64_t now_ms);

// The same answer as a tree, made through build_day_rows and period_of (its
// texts are not checked for UTF-8 here); the text above is held to it byte
// for byte by the tests.
std::expected<Json, std::string> account_stats_task(const AccountStatsDeps& deps, const std::optional<std::string>& ak,
                                                    std::uint64_t now_ms);

}  // namespace qz::app::stats
