#pragma once
// reader.log: the game reader's own log in the logs folder of the data root.
// Each line is the UTC time of writing ("2024-05-01T10:00:00Z"), a blank, the
// text and a line feed. Once the file has reached ROTATE_BYTES it moves to
// reader.log.1 (one old generation) before the next line. Failure lines are
// passed through a repeat filter (the same text at most once per 60 s); the
// lines about a session opened or closed are written unconditionally.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/live/live_clock.h"

namespace qz::app::live {

inline constexpr std::uint64_t READER_LOG_ROTATE_BYTES = 1'048'576;
inline constexpr std::chrono::seconds READER_LOG_REPEAT{60};
// Above this many remembered texts, the ones older than the repeat period go.
inline constexpr std::size_t READER_LOG_REMEMBERED = 200;

// "YYYY-MM-DDTHH:MM:SSZ" of Unix seconds (fraction dropped; before 1970 counts as 1970).
std::string reader_log_stamp(double unix_seconds);

class ReaderLogFile {
 public:
  // `logs_dir`: the logs folder; none when the data root is unknown (nothing is written).
  ReaderLogFile(std::optional<std::filesystem::path> logs_dir, LiveClock& clock)
      : logs_dir_(std::move(logs_dir)), clock_(&clock) {}

  std::optional<std::filesystem::path> path() const;
  // Writes one line; every failure (folder, rename, open, write) is ignored.
  void append(std::string_view text);

 private:
  std::optional<std::filesystem::path> logs_dir_;
  LiveClock* clock_;
};

// When each text was last written, for the 60 s repeat rule.
class RepeatFilter {
 public:
  // True when the text may be written now (and remembers now as its time);
  // false when it was written less than 60 whole seconds ago (its time stays).
  bool admit(const std::string& text, MonoTime now);
  std::size_t size() const { return times_.size(); }

 private:
  std::unordered_map<std::string, MonoTime> times_;
};

}  // namespace qz::app::live
