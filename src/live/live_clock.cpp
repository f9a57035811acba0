#include "src/live/live_clock.h"

namespace qz::app::live {

std::int64_t whole_seconds_between(MonoTime from, MonoTime to) {
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace qz::app::live
