#include "src/live/reader_log.h"

#include <cmath>
#include <cstdio>

#include "core/calendar.h"
#include "core/saturate.h"
#include "core/store.h"
#include "core/ui_log.h"

namespace qz::app::live {

namespace fs = std::filesystem;

std::string reader_log_stamp(double unix_seconds) {
  const std::int64_t s = unix_seconds > 0 ? core::saturate_cast<std::int64_t>(std::floor(unix_seconds)) : 0;
  const std::int64_t days = s / 86400;
  const std::int64_t rest = s % 86400;
  const core::CivilDate d = core::civil_from_days(days);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(d.year), d.month,
                d.day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                static_cast<long long>(rest % 60));
  return buf;
}

std::optional<fs::path> ReaderLogFile::path() const {
  if (!logs_dir_) return std::nullopt;
  return *logs_dir_ / "reader.log";
}

void ReaderLogFile::append(std::string_view text) {
  auto file = path();
  if (!file) return;
  std::error_code ec;
  fs::create_directories(*logs_dir_, ec);
  ec.clear();
  const auto size = fs::file_size(*file, ec);
  if (!ec && size >= READER_LOG_ROTATE_BYTES) {
    fs::path old = *file;
    old += ".1";
    fs::rename(*file, old, ec);  // replaces an older reader.log.1
  }
  std::string line = reader_log_stamp(clock_->wall_seconds());
  line.push_back(' ');
  line.append(text);
  line.push_back('\n');
  if (auto written = core::append_file(*file, line, core::Flush::No); !written) {
    core::log_diag("reader log " + file->string() + ": line not written: " + written.error());
  }
}

bool RepeatFilter::admit(const std::string& text, MonoTime now) {
  auto it = times_.find(text);
  if (it != times_.end() && whole_seconds_between(it->second, now) < READER_LOG_REPEAT.count() && now >= it->second) {
    return false;
  }
  times_.insert_or_assign(text, now);
  if (times_.size() > READER_LOG_REMEMBERED) {
    std::erase_if(times_, [&](const auto& entry) {
      return now >= entry.second && whole_seconds_between(entry.second, now) >= READER_LOG_REPEAT.count();
    });
  }
  return true;
}

}  // namespace qz::app::live
