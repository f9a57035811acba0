#pragma once
// The account key and the clock readings the routine's tests share (their
// sources compile as one unit, so each name is defined once, here).

#include <cstdint>

namespace qz::app::routine::test_times {

inline constexpr const char* AK = "0123456789abcdef";
inline constexpr std::uint64_t MIN = 60'000;
inline constexpr std::uint64_t HOUR = 60 * MIN;
inline constexpr std::uint64_t DAY = 24 * HOUR;
inline constexpr std::uint64_t MAY1 = 1'714'521'600'000;  // 2024-05-01 00:00:00 UTC, a Wednesday

}  // namespace qz::app::routine::test_times
