#include "core/ui_log.h"

#include <mutex>

#include "core/calendar.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/text.h"

namespace qz::core {

namespace fs = std::filesystem;

namespace {
std::mutex g_ui_log_mutex;
}

std::string ui_log_text(std::string_view line) {
  std::string out;
  out.reserve(std::min(line.size(), UI_LOG_MAX_CHARS * 4));
  std::size_t pos = 0;
  std::size_t count = 0;
  while (pos < line.size() && count < UI_LOG_MAX_CHARS) {
    // Re-encoding keeps valid text byte for byte and turns a broken byte
    // into U+FFFD, so the log never holds a stray byte.
    char32_t cp = next_code_point(line, pos);
    if (cp == U'\r' || cp == U'\n') continue;
    append_utf8(out, cp);
    ++count;
  }
  return out;
}

void append_ui_log(const fs::path& logs_dir, std::string_view line, std::uint64_t unix_ms) {
  std::string record = std::to_string(unix_ms);
  record.push_back(' ');
  record += ui_log_text(line);
  record.push_back('\n');

  std::lock_guard lock(g_ui_log_mutex);
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  fs::path file = logs_dir / "zeveru.log";
  auto size = fs::file_size(file, ec);
  if (!ec && size > UI_LOG_ROTATE_BYTES) {
    fs::rename(file, logs_dir / "zeveru.1.log", ec);
  }
  // A line that cannot be written is lost: there is no log left to tell.
  (void)append_file(file, record, Flush::No);
}

std::optional<fs::path> zeveru_log_path() {
  auto logs = app_folders().logs();
  if (!logs) return std::nullopt;
  return *logs / "zeveru.log";
}

void log_diag(std::string_view text) {
  if (auto logs = app_folders().logs()) append_ui_log(*logs, text, now_ms());
}

}  // namespace qz::core
