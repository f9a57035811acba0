#include "src/live/counters_poll.h"

#include <exception>

#include "core/ui_log.h"
#include "src/drops/recording.h"

namespace qz::app::live {

std::optional<Json> CountersPoll::update_drops() {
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
    return document;
  } catch (const std::exception& e) {
    core::log_diag(std::string("counters poll failed: ") + e.what());
    return std::nullopt;
  }
}

std::optional<Json> update_drops() {
  static CountersPoll* poll = new CountersPoll(reader_bridge(), [](const Json& document) {
    drops::update_drops(document);  // logs its own failures
  });
  return poll->update_drops();
}

}  // namespace qz::app::live
