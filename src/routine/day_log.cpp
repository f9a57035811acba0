#include "src/routine/day_log.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>
#include <system_error>

#include "core/calendar.h"

namespace qz::app::routine {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view PREFIX = "routine-";
constexpr std::string_view SUFFIX = ".jsonl";
// A record is a few hundred bytes; a longer line is not one of ours.
constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

// Calls `line` with each line of the file (a trailing carriage return
// dropped), reading in blocks; lines longer than MAX_LINE_BYTES are skipped.
template <typename Fn>
void for_each_line(const fs::path& path, Fn&& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  std::string current;
  bool too_long = false;
  std::string block(64 * 1024, '\0');
  auto finish = [&] {
    if (!too_long) {
      if (!current.empty() && current.back() == '\r') current.pop_back();
      line(std::string_view(current));
    }
    current.clear();
    too_long = false;
  };
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    std::size_t start = 0;
    while (start < got) {
      const auto* nl = static_cast<const char*>(std::memchr(block.data() + start, '\n', got - start));
      const std::size_t end = nl ? static_cast<std::size_t>(nl - block.data()) : got;
      if (!too_long) {
        if (current.size() + (end - start) > MAX_LINE_BYTES) {
          too_long = true;
          current.clear();
        } else {
          current.append(block.data() + start, end - start);
        }
      }
      if (!nl) break;
      finish();
      start = end + 1;
    }
  }
  if (!current.empty() || too_long) finish();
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
  for (const auto& record : records) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (!out) continue;
    out << core::write_compact(record) << '\n';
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
