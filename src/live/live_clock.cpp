#include "src/live/live_clock.h"

#include <thread>

#include "core/calendar.h"
#include "core/saturate.h"

namespace qz::app::live {

std::uint64_t LiveClock::wall_ms() {
  const double s = wall_seconds();
  if (!(s > 0)) return 0;
  return core::saturate_cast<std::uint64_t>(s * 1000.0);
}

namespace {

class SystemClock final : public LiveClock {
 public:
  MonoTime mono() override { return std::chrono::steady_clock::now(); }
  double wall_seconds() override { return core::now_seconds(); }
  void sleep(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

}  // namespace

LiveClock& system_live_clock() {
  static SystemClock* clock = new SystemClock();  // lives as long as the process
  return *clock;
}

std::int64_t whole_seconds_between(MonoTime from, MonoTime to) {
  if (to <= from) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
}

}  // namespace qz::app::live
