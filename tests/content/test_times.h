#pragma once
// The account key and the clock readings the content's tests share (their
// sources compile as one unit, so each name is defined once, here).

#include <cstdint>
#include <string>

namespace qz::app::content::test_times {

inline const std::string AK = "0123456789abcdef";
inline constexpr std::uint64_t MIN = 60'000;
inline constexpr std::uint64_t H = 60 * MIN;
inline constexpr std::uint64_t DAY0 = 1'797'206'400'000;  // 2026-12-14 00:00 UTC, a Monday

}  // namespace qz::app::content::test_times
