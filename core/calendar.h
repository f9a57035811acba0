#pragma once
// Time stamps and the UTC calendar. Day and week keys are part of every
// date-keyed store's file format, so their text is exact.

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::core {

// Unix milliseconds from the precise system clock (0 before 1970).
std::uint64_t now_ms();
// Unix seconds as a double from the precise system clock (0.0 before 1970).
double now_seconds();

struct CivilDate {
  std::int64_t year;
  unsigned month;  // 1..12
  unsigned day;    // 1..31
  bool operator==(const CivilDate&) const = default;
};

// Proleptic Gregorian date of a day number counted from 1970-01-01. Defined
// for every i64 input (no overflow).
CivilDate civil_from_days(std::int64_t days);
// Day number of a date; month and day are used as given (no range check), the
// arithmetic saturates instead of overflowing for absurd inputs.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "YYYY-MM-DD" (year zero-padded to at least four digits) of a UTC instant.
std::string format_day(std::uint64_t unix_ms);
// The day key of the Monday that begins the week of a day key; a text with
// fewer than three numeric pieces comes back unchanged; days before
// 1970-01-01 clamp to it.
std::string week_start_day(std::string_view day_key);

}  // namespace qz::core
