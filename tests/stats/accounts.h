#pragma once
// What the statistics tests share: two account keys with an account hash
// each, and a start time on the monotonic clock.

#include <chrono>
#include <string>

namespace qz::app::stats::fixtures {

inline const std::string AK = "0123456789abcdef";
inline const std::string AK2 = "fedcba9876543210";
inline const std::string HASH = AK + std::string(48, '0');
inline const std::string HASH2 = AK2 + std::string(48, '1');
inline const std::chrono::steady_clock::time_point T0 =
    std::chrono::steady_clock::time_point{} + std::chrono::hours(1000);

}  // namespace qz::app::stats::fixtures
