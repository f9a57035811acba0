#pragma once
// Saturating conversions and checked arithmetic for numbers that come from
// outside (game memory, pages, files): they never overflow and never hit
// undefined behaviour.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace qz::core {

// A double to an integer type: NaN gives 0, values beyond the range give the
// nearest end, everything else truncates toward zero.
template <typename Int>
constexpr Int saturate_cast(double v) {
  static_assert(std::is_integral_v<Int>);
  if (std::isnan(v)) return 0;
  constexpr Int lo = std::numeric_limits<Int>::min();
  constexpr Int hi = std::numeric_limits<Int>::max();
  // 2^bits is exact as a double; compare against it rather than against hi,
  // which may not be representable.
  if (v <= static_cast<double>(lo)) return lo;
  if (v >= std::ldexp(1.0, std::numeric_limits<Int>::digits)) return hi;
  return static_cast<Int>(v);
}

// The nearest integer (halves away from zero), saturated.
template <typename Int>
constexpr Int saturate_round(double v) {
  return saturate_cast<Int>(std::round(v));
}

// An integer of one type to another, clamped to the target's range.
template <typename To, typename From>
constexpr To saturate_int(From v) {
  static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
  if (std::cmp_less(v, std::numeric_limits<To>::min())) return std::numeric_limits<To>::min();
  if (std::cmp_greater(v, std::numeric_limits<To>::max())) return std::numeric_limits<To>::max();
  return static_cast<To>(v);
}

template <typename Int>
constexpr std::optional<Int> checked_add(Int a, Int b) {
  Int r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename Int>
constexpr std::optional<Int> checked_sub(Int a, Int b) {
  Int r;
  if (__builtin_sub_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename Int>
constexpr std::optional<Int> checked_mul(Int a, Int b) {
  Int r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

template <typename Int>
constexpr Int saturating_add(Int a, Int b) {
  Int r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<Int>::max() : std::numeric_limits<Int>::min();
}

}  // namespace qz::core
