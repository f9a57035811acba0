#include "src/live/counters_poll.h"

#include <exception>

#include "core/ui_log.h"
#include "src/drops/recording.h"

namespace qz::app::live {

std::optional<Json> CountersPoll::poll() {
  try {
    auto guard = bridge_->lock();
    auto document = guard.read_counters_section();
    if (!document) return std::nullopt;
    if (record_) {
      try {
        record_(*document);
      } catch (const std::exception& e) {
        // The document is still good for every other reader of the poll.
        core::log_diag(std::string("drop recording failed: ") + e.what());
      }
    }
    {
      std::lock_guard lock(last_mutex_);
      last_ = *document;
      last_at_ = clock_->mono();
      ++reads_;
    }
    return document;
  } catch (const std::exception& e) {
    core::log_diag(std::string("counters poll failed: ") + e.what());
    return std::nullopt;
  }
}

std::optional<Json> CountersPoll::recent(std::chrono::milliseconds max_age) {
  {
    std::lock_guard lock(last_mutex_);
    if (last_ && clock_->mono() - last_at_ <= max_age) return last_;
  }
  return poll();
}

std::uint64_t CountersPoll::reads() const {
  std::lock_guard lock(last_mutex_);
  return reads_;
}

namespace {

CountersPoll& program_poll() {
  static CountersPoll* poll = new CountersPoll(reader_bridge(), [](const Json& document) {
    drops::record_poll(document);  // logs its own failures
  });
  return *poll;
}

}  // namespace

std::optional<Json> poll_counters() { return program_poll().poll(); }

std::optional<Json> recent_counters() { return program_poll().recent(COUNTERS_REUSE_AGE); }

}  // namespace qz::app::live
