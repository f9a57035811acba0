#pragma once
// The tests' clock: time moves only when the test (or a sleep) moves it;
// every sleep is recorded. Reading and moving it are safe across threads (a
// periodic worker reads it while the test moves it).

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/clock.h"

namespace qz::test {

class FakeClock final : public core::Clock {
 public:
  explicit FakeClock(double wall = 1'714'557'600.0) { set_wall(wall); }
  core::MonoTime mono() override { return core::MonoTime(std::chrono::milliseconds(mono_ms_.load())); }
  double wall_seconds() override {
    const std::int64_t ms = wall_ms_.load();
    return ms < 0 ? 0.0 : static_cast<double>(ms) / 1000.0;
  }
  std::uint64_t wall_ms() override {
    const std::int64_t ms = wall_ms_.load();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }
  // Recorded, then the time moves on by the period (the test's thread only).
  void sleep(std::chrono::milliseconds period) override {
    sleeps.push_back(period);
    advance(period);
  }
  void advance(std::chrono::milliseconds d) {
    mono_ms_ += d.count();
    wall_ms_ += d.count();
  }
  void set_wall(double wall) { wall_ms_ = static_cast<std::int64_t>(std::llround(wall * 1000.0)); }

  std::vector<std::chrono::milliseconds> sleeps;

 private:
  std::atomic<std::int64_t> mono_ms_{std::chrono::milliseconds(std::chrono::hours(1000)).count()};
  std::atomic<std::int64_t> wall_ms_{0};
};

}  // namespace qz::test
