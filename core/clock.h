#pragma once
// The program's one clock: monotonic time for periods and ages, the wall clock
// for records, and the sleep of loops that must wait. Every rule with a time in
// it takes a Clock, so that tests run it on a fake one (tests/support/fake_clock.h).

#include <chrono>
#include <cstdint>

namespace qz::core {

using MonoTime = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime mono() = 0;        // monotonic
  virtual double wall_seconds() = 0;  // Unix seconds with a fraction; 0 before 1970
  virtual void sleep(std::chrono::milliseconds period) = 0;

  // The wall clock in whole Unix milliseconds (0 before 1970, saturating above).
  virtual std::uint64_t wall_ms();
};

// The real clocks; lives as long as the process.
Clock& system_clock();

}  // namespace qz::core
