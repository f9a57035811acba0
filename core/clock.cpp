#include "core/clock.h"

#include <thread>

#include "core/calendar.h"
#include "core/saturate.h"

namespace qz::core {

std::uint64_t Clock::wall_ms() {
  const double s = wall_seconds();
  if (!(s > 0)) return 0;
  return saturate_cast<std::uint64_t>(s * 1000.0);
}

namespace {

class SystemClock final : public Clock {
 public:
  MonoTime mono() override { return std::chrono::steady_clock::now(); }
  double wall_seconds() override { return now_seconds(); }
  void sleep(std::chrono::milliseconds period) override { std::this_thread::sleep_for(period); }
};

}  // namespace

Clock& system_clock() {
  static SystemClock* clock = new SystemClock();  // never destroyed: workers may outlive statics
  return *clock;
}

}  // namespace qz::core
