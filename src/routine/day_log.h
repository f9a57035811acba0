#pragma once
// The routine's day logs: one JSON object per line, one file per UTC date
// ("routine-YYYY-MM-DD.jsonl" in the logs folder beside the routine folder),
// kept for today and the 13 dates before and at most 64 MiB in all.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::routine {

using core::Json;

inline constexpr std::uint64_t DAY_MS = 86'400'000;
// Today and the 13 dates before: older day logs and statistics days go.
inline constexpr std::uint64_t KEEP_SPAN_MS = 13 * DAY_MS;
inline constexpr std::uint64_t DAY_LOGS_MAX_BYTES = 64ull * 1024 * 1024;
// routine_log's answer: at most this many records, 80 when no limit is given.
inline constexpr std::uint64_t LOG_LIMIT_MAX = 400;
inline constexpr std::uint64_t LOG_LIMIT_DEFAULT = 80;

// The parent of the routine folder joined with "logs" (the routine folder's
// own "logs" when it has no parent).
std::filesystem::path routine_logs_dir(const std::filesystem::path& routine_folder);
// The day log of the UTC date of `unix_ms`.
std::filesystem::path routine_log_path(const std::filesystem::path& routine_folder, std::uint64_t unix_ms);

struct DayLogFile {
  std::string day;  // the text between "routine-" and ".jsonl"
  std::filesystem::path path;
  std::uint64_t size = 0;
};
// A directory entry named "routine-" ... ".jsonl" and longer than 13 characters.
std::optional<DayLogFile> parse_log_file_name(const std::filesystem::directory_entry& entry);

// The cut-off day: day logs (and statistics days) before it are removed.
std::string keep_from_day(std::uint64_t now_ms);

// Removes the day logs of dates before keep_from_day(now), then the oldest
// while all together are above 64 MiB. Other files are never touched.
void prune_day_logs(const std::filesystem::path& logs_dir, std::uint64_t now_ms);

// Appends each record as one compact line to the day log of `now_ms`
// through the store helper; a record that cannot be written is skipped, and
// the failure logged.
void append_day_log(const std::filesystem::path& routine_folder, std::uint64_t now_ms,
                    const std::vector<Json>& records);

// routine_log's reading: the day logs of yesterday and today (UTC) read as a
// stream, their lines that parse as objects whose "ak" is `ak`, the last
// `limit` of them in file order. Lines over a sane length are passed over
// unread, so a huge or damaged file costs time, not memory.
std::vector<Json> read_day_log_tail(const std::filesystem::path& routine_folder, std::string_view ak,
                                    std::uint64_t now_ms, std::uint64_t limit);

}  // namespace qz::app::routine
