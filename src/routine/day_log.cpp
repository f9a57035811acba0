#include "src/routine/day_log.h"

#include <algorithm>
#include <deque>
#include <system_error>

#include "core/calendar.h"
#include "core/notices.h"
#include "core/store.h"
#include "core/ui_log.h"

namespace qz::app::routine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "routine-";
constexpr std::string_view SUFFIX = ".jsonl";
// A record is a few hundred bytes; a longer line is not one of ours.
constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

// Calls `line` with each line of the file (a trailing carriage return
// dropped); lines longer than MAX_LINE_BYTES are skipped. The file is read
// as every store is, bounded by what the day logs may hold together: a file
// that is missing reads as no lines; one that cannot be read (not a plain
// file, or larger than all day logs may be) is told once and read as none.
template <typename Fn>
void for_each_line(const fs::path& path, Fn&& line) {
  auto bytes = core::read_file(path, DAY_LOGS_MAX_BYTES);
  if (!bytes) {
    if (bytes.error().problem != core::FileProblem::Missing)
      core::tell_unreadable(path, "routine day log: " + bytes.error().message);
    return;
  }
  std::string_view rest(*bytes);
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view current = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (current.size() > MAX_LINE_BYTES) continue;
    if (!current.empty() && current.back() == '\r') current.remove_suffix(1);
    line(current);
  }
}

}  // namespace

fs::path routine_logs_dir(const fs::path& routine_folder) {
  const fs::path parent = routine_folder.parent_path();
  if (parent.empty() || parent == routine_folder) return routine_folder / "logs";
  return parent / "logs";
}

fs::path routine_log_path(const fs::path& routine_folder, std::uint64_t unix_ms) {
  return routine_logs_dir(routine_folder) / (std::string(PREFIX) + core::format_day(unix_ms) + std::string(SUFFIX));
}

std::optional<DayLogFile> parse_log_file_name(const fs::directory_entry& entry) {
  const std::u8string raw = entry.path().filename().u8string();
  const std::string name(raw.begin(), raw.end());
  if (name.size() <= 13) return std::nullopt;
  if (!name.starts_with(PREFIX) || !name.ends_with(SUFFIX)) return std::nullopt;
  DayLogFile file;
  file.day = name.substr(PREFIX.size(), name.size() - PREFIX.size() - SUFFIX.size());
  file.path = entry.path();
  std::error_code ec;
  const auto size = entry.file_size(ec);
  file.size = ec ? 0 : size;
  return file;
}

std::string keep_from_day(std::uint64_t now_ms) {
  return core::format_day(now_ms >= KEEP_SPAN_MS ? now_ms - KEEP_SPAN_MS : 0);
}

void prune_day_logs(const fs::path& logs_dir, std::uint64_t now_ms) {
  std::error_code ec;
  fs::directory_iterator it(logs_dir, ec);
  if (ec) return;
  std::vector<DayLogFile> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (!it->is_regular_file(ec)) continue;
    if (auto f = parse_log_file_name(*it)) files.push_back(std::move(*f));
  }
  std::ranges::sort(files, {}, &DayLogFile::day);
  std::uint64_t total = 0;
  for (const auto& f : files) total += f.size;
  const std::string cutoff = keep_from_day(now_ms);
  for (const auto& f : files) {
    if (f.day >= cutoff && total <= DAY_LOGS_MAX_BYTES) continue;
    if (fs::remove(f.path, ec) && !ec) total -= std::min(total, f.size);
  }
}

void append_day_log(const fs::path& routine_folder, std::uint64_t now_ms, const std::vector<Json>& records) {
  const fs::path path = routine_log_path(routine_folder, now_ms);
  std::string failure;
  std::size_t failed = 0;
  for (const auto& record : records) {
    std::string line = core::write_compact(record);
    line.push_back('\n');
    if (auto written = core::append_file(path, line); !written) {
      ++failed;
      failure = written.error();
    }
  }
  if (failed > 0) {
    core::log_diag("routine day log " + path.string() + ": " + std::to_string(failed) + " of " +
                   std::to_string(records.size()) + " records not written: " + failure);
  }
}

std::vector<Json> read_day_log_tail(const fs::path& routine_folder, std::string_view ak, std::uint64_t now_ms,
                                    std::uint64_t limit) {
  limit = std::min(limit, LOG_LIMIT_MAX);
  std::deque<Json> kept;
  if (limit == 0) return {};
  const std::uint64_t yesterday = now_ms >= DAY_MS ? now_ms - DAY_MS : 0;
  std::vector<fs::path> files{routine_log_path(routine_folder, yesterday)};
  if (core::format_day(yesterday) != core::format_day(now_ms))
    files.push_back(routine_log_path(routine_folder, now_ms));
  for (const auto& path : files) {
    for_each_line(path, [&](std::string_view line) {
      auto value = core::parse_json(line);
      if (!value || !value->is_object()) return;
      const Json* key = core::find_member(*value, "ak");
      if (!key || !key->is_string() || key->get_ref<const std::string&>() != ak) return;
      kept.push_back(std::move(*value));
      if (kept.size() > limit) kept.pop_front();
    });
  }
  return {std::make_move_iterator(kept.begin()), std::make_move_iterator(kept.end())};
}

}  // namespace qz::app::routine
