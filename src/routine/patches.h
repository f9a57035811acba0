#pragma once
// The routine page's changes: the readers of the records a routine_set patch
// carries (schedule, battle lines, skip list), and routine_set and
// routine_line_reset themselves.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/routine/account_cfg.h"
#include "src/routine/catalog.h"
#include "src/routine/settings.h"

namespace qz::app::routine {

// Limits that routine_set applies, sent to the page as routine_get's limits.
inline constexpr std::size_t MAX_LINES = 15;
inline constexpr std::uint32_t MAX_LINE_BATTLES = 500;
inline constexpr std::uint32_t MAX_LINE_DEFEATS = 10;
inline constexpr std::uint32_t MAX_LINE_STEP = 10;  // down_after, up_after
inline constexpr std::uint32_t MAX_LINE_RESERVE = 100000;
inline constexpr std::uint32_t MAX_LINE_GEMS = 500;
inline constexpr std::size_t MAX_SKIP_LIST = 50;
// {"lines": 15, "battles": 500, "defeats": 10, "step": 10, "reserve": 100000, "gems": 500}
Json routine_limits_json();

// Readers of patch members: the members, types and defaults of the file
// readers; the first fault's message in the JSON reader's short forms.
std::expected<Schedule, std::string> schedule_from_patch(const Json& value);
std::expected<std::vector<Window>, std::string> windows_from_patch(const Json& value);  // an array
std::expected<std::vector<LineCfg>, std::string> lines_from_patch(const Json& value);   // an array
// The texts among the items, trimmed of Unicode white space, cut to 40
// code points, empty ones dropped, at most `limit`.
std::vector<std::string> string_list_from_patch(const Json& items, std::size_t limit);

// routine_set's work for one account and patch, with the routine folder and
// the loaded catalog. Every reader and check runs first, in the command's
// order and with its texts; nothing is written unless all pass. Then the
// settings (when the patch has an "settings" object) and the account's file
// are written under the routine files' lock, the account's file read afresh
// under that lock so that a run's save in between is kept. Answers the first
// failure's text.
std::expected<void, std::string> routine_set(const std::filesystem::path& dir, const RoutineCatalog& catalog,
                                             std::string_view ak, const Json& patch);

// routine_line_reset's work: brings the day state to `today`, forgets
// today's record of the line and clears the off mark and failure count of
// today's task record of the same id, under the routine files' lock.
std::expected<void, std::string> routine_line_reset(const std::filesystem::path& dir, std::string_view ak,
                                                    std::string_view line_id, std::string_view today);

}  // namespace qz::app::routine
