#pragma once
// The clocks and the sleep of the live game link, behind one interface so
// that every rule with a time in it runs on a fake clock in the tests.

#include <chrono>
#include <cstdint>

namespace qz::app::live {

using MonoTime = std::chrono::steady_clock::time_point;

class LiveClock {
 public:
  virtual ~LiveClock() = default;
  virtual MonoTime mono() = 0;        // monotonic
  virtual double wall_seconds() = 0;  // Unix seconds with a fraction; 0 before 1970
  virtual void sleep(std::chrono::milliseconds period) = 0;

  // The wall clock in whole Unix milliseconds (0 before 1970, saturating above).
  virtual std::uint64_t wall_ms();
};

LiveClock& system_live_clock();

// Whole seconds from `from` to `to` (fraction dropped); 0 when `to` is earlier.
std::int64_t whole_seconds_between(MonoTime from, MonoTime to);

}  // namespace qz::app::live
