#pragma once
// A clock for the live game link's tests: time moves only when the test (or
// a sleep) moves it; every sleep is recorded.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "src/live/live_clock.h"

namespace qz::test {

class FakeClock final : public app::live::LiveClock {
 public:
  explicit FakeClock(double wall = 1'714'557'600.0) { set_wall(wall); }
  app::live::MonoTime mono() override { return mono_; }
  double wall_seconds() override { return wall_ms_ < 0 ? 0.0 : static_cast<double>(wall_ms_) / 1000.0; }
  std::uint64_t wall_ms() override { return wall_ms_ < 0 ? 0 : static_cast<std::uint64_t>(wall_ms_); }
  void sleep(std::chrono::milliseconds period) override {
    sleeps.push_back(period);
    advance(period);
  }
  void advance(std::chrono::milliseconds d) {
    mono_ += d;
    wall_ms_ += d.count();
  }
  void set_wall(double wall) { wall_ms_ = static_cast<std::int64_t>(std::llround(wall * 1000.0)); }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  app::live::MonoTime mono_{std::chrono::hours(1000)};
  std::int64_t wall_ms_ = 0;
};

}  // namespace qz::test
