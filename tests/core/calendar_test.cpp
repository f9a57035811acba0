#include "core/calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace qz::core {
namespace {

TEST(Calendar, DayKeysAndWeekStarts) {
  struct DayCase {
    std::uint64_t ms;
    const char* day;
  };
  for (const DayCase& c : std::initializer_list<DayCase>{{0, "1970-01-01"},
                                                         {86'399'999, "1970-01-01"},
                                                         {86'400'000, "1970-01-02"},
                                                         {951'782'400'000, "2000-02-29"},
                                                         {951'868'800'000, "2000-03-01"},
                                                         {4'102'444'800'000, "2100-01-01"},
                                                         {253'402'300'799'999, "9999-12-31"},
                                                         {253'402'300'800'000, "10000-01-01"}}) {
    EXPECT_EQ(format_day(c.ms), c.day) << c.ms;
  }
  struct WeekCase {
    const char* day;
    const char* monday;
  };
  for (const WeekCase& c : std::initializer_list<WeekCase>{
           {"2024-05-01", "2024-04-29"},  // Wednesday
           {"2024-04-29", "2024-04-29"},  // Monday
           {"2024-05-05", "2024-04-29"},  // Sunday
           {"1970-01-01", "1970-01-01"},  // its Monday lies before day 0
           {"1970-01-05", "1970-01-05"},
           {"2024-05", "2024-05"},
           {"word", "word"},
           {"", ""},
           {"2024--05-01", "2024-04-29"},
           {"+2024-+05-01", "2024-04-29"},
           {"-2024-05-01", "2024-04-29"},  // the leading '-' is a separator
           {"2024-05-01-17", "2024-04-29"},
           {"2024-x-05-01", "2024-04-29"},
           {"1900-01-01", "1970-01-01"},
           {"2000-03-01", "2000-02-28"},
           {"9223372036854775807-12-31", "584556019-04-01"},              // the last Monday a u64 time can hold
           {"99999999999999999999-01-01", "99999999999999999999-01-01"},  // not an i64: too few pieces
       }) {
    EXPECT_EQ(week_start_day(c.day), c.monday) << c.day;
  }
}

TEST(Calendar, ExtremeDayNumbersNeverOverflow) {
  const std::int64_t extremes[] = {
      std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -719468, -719469, 0, -1};
  for (auto d : extremes) {
    CivilDate c = civil_from_days(d);
    EXPECT_GE(c.month, 1u);
    EXPECT_LE(c.month, 12u);
    EXPECT_GE(c.day, 1u);
    EXPECT_LE(c.day, 31u);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d) << d;
  }
  EXPECT_EQ(civil_from_days(-1), (CivilDate{1969, 12, 31}));
  EXPECT_EQ(civil_from_days(-719468), (CivilDate{0, 3, 1}));
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::max(), 12, 31),
            std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(days_from_civil(std::numeric_limits<std::int64_t>::min(), 1, 1), std::numeric_limits<std::int64_t>::min());
  EXPECT_FALSE(format_day(std::numeric_limits<std::uint64_t>::max()).empty());
}

// Day keys and Mondays against Python's datetime over its whole range.
TEST(Calendar, AgreesWithPythonDatetime) {
  QZ_REQUIRE_TOOLS("python3");
  std::mt19937_64 rng(7);
  std::vector<std::uint64_t> times = {0, 86'399'999, 951'782'400'000, 253'402'300'799'999};
  for (int i = 0; i < 2000; ++i) times.push_back(rng() % 253'402'300'800'000ULL);
  std::string input;
  for (auto t : times) input += std::to_string(t) + "\n";
  const char* script =
      "import sys,datetime as d\n"
      "e=datetime=d.datetime(1970,1,1)\n"
      "for l in sys.stdin.read().split():\n"
      "  x=e+d.timedelta(milliseconds=int(l)); day=x.date(); m=day-d.timedelta(days=day.weekday())\n"
      "  m=max(m,d.date(1970,1,1))\n"
      "  print(day.isoformat(), m.isoformat())\n";
  auto r = qz::test::run_process({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  for (auto t : times) {
    std::string day, monday;
    ASSERT_TRUE(lines >> day >> monday);
    ASSERT_EQ(format_day(t), day) << t;
    ASSERT_EQ(week_start_day(day), monday) << day;
  }
}

}  // namespace
}  // namespace qz::core
