#include "core/saturate.h"

#include <gtest/gtest.h>

namespace qz::core {
namespace {

TEST(Saturate, FloatToInteger) {
  constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
  constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
  struct Case {
    double in;
    std::int64_t i64;
    std::int32_t i32;
    std::uint64_t u64;
  };
  const Case cases[] = {
      {0.0, 0, 0, 0},
      {-1.9, -1, -1, 0},
      {2.9, 2, 2, 2},
      {NAN, 0, 0, 0},
      {INFINITY, i64max, INT32_MAX, UINT64_MAX},
      {-INFINITY, i64min, INT32_MIN, 0},
      {9.3e18, i64max, INT32_MAX, 9300000000000000000ULL},
      {9223372036854775808.0, i64max, INT32_MAX, 9223372036854775808ULL},
      {-9223372036854775808.0, i64min, INT32_MIN, 0},
      {1.9e19, i64max, INT32_MAX, UINT64_MAX},
      {3e9, 3000000000, INT32_MAX, 3000000000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(saturate_cast<std::int64_t>(c.in), c.i64) << c.in;
    EXPECT_EQ(saturate_cast<std::int32_t>(c.in), c.i32) << c.in;
    EXPECT_EQ(saturate_cast<std::uint64_t>(c.in), c.u64) << c.in;
  }
  EXPECT_EQ(saturate_round<std::int32_t>(2.5), 3);
  EXPECT_EQ(saturate_round<std::int32_t>(-2.5), -3);
}

TEST(Saturate, IntegerArithmetic) {
  EXPECT_EQ(saturate_int<std::int32_t>(INT64_MAX), INT32_MAX);
  EXPECT_EQ(saturate_int<std::uint32_t>(-5), 0u);
  EXPECT_EQ(saturate_int<std::int64_t>(UINT64_MAX), INT64_MAX);
  EXPECT_FALSE(checked_add<std::int64_t>(INT64_MAX, 1));
  EXPECT_EQ(checked_add<std::int64_t>(1, 2), 3);
  EXPECT_FALSE(checked_mul<std::uint64_t>(1ULL << 32, 1ULL << 32));
  EXPECT_FALSE(checked_sub<std::int64_t>(INT64_MIN, 1));
  EXPECT_EQ(saturating_add<std::int64_t>(INT64_MAX, 5), INT64_MAX);
  EXPECT_EQ(saturating_add<std::int64_t>(INT64_MIN, -5), INT64_MIN);
}

}  // namespace
}  // namespace qz::core
