#include "core/calendar.h"

#include <charconv>
#include <chrono>
#include <limits>
#include <vector>

namespace qz::core {

std::uint64_t now_ms() {
  auto t = std::chrono::system_clock::now().time_since_epoch();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

double now_seconds() {
  auto t = std::chrono::system_clock::now().time_since_epoch();
  double s = std::chrono::duration<double>(t).count();
  return s < 0 ? 0.0 : s;
}

// Days-to-civil over eras of 146097 days, years counted from 1 March. All the
// intermediate values are done in __int128 so that any i64 day number works.
CivilDate civil_from_days(std::int64_t days) {
  using i128 = __int128;
  i128 z = static_cast<i128>(days) + 719468;
  i128 era = (z >= 0 ? z : z - 146096) / 146097;
  i128 doe = z - era * 146097;                                       // [0, 146096]
  i128 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  i128 y = yoe + era * 400;
  i128 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // [0, 365]
  i128 mp = (5 * doy + 2) / 153;                       // [0, 11]
  i128 d = doy - (153 * mp + 2) / 5 + 1;               // [1, 31]
  i128 m = mp < 10 ? mp + 3 : mp - 9;                  // [1, 12]
  if (m <= 2) y += 1;
  return CivilDate{static_cast<std::int64_t>(y), static_cast<unsigned>(m), static_cast<unsigned>(d)};
}

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
  using i128 = __int128;
  i128 y = static_cast<i128>(year) - (month <= 2 ? 1 : 0);
  i128 era = (y >= 0 ? y : y - 399) / 400;
  i128 yoe = y - era * 400;
  i128 m = month;
  i128 mp = m > 2 ? m - 3 : m + 9;
  i128 doy = (153 * mp + 2) / 5 + static_cast<i128>(day) - 1;
  i128 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  i128 r = era * 146097 + doe - 719468;
  constexpr i128 lo = std::numeric_limits<std::int64_t>::min();
  constexpr i128 hi = std::numeric_limits<std::int64_t>::max();
  if (r < lo) return std::numeric_limits<std::int64_t>::min();
  if (r > hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(r);
}

namespace {

void append_padded(std::string& out, std::uint64_t v, std::size_t width) {
  std::string digits = std::to_string(v);
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

std::string format_day(std::uint64_t unix_ms) {
  auto days = static_cast<std::int64_t>(unix_ms / 86'400'000ULL);
  CivilDate c = civil_from_days(days);
  std::string out;
  append_padded(out, static_cast<std::uint64_t>(c.year), 4);  // never negative for unsigned times
  out.push_back('-');
  append_padded(out, c.month, 2);
  out.push_back('-');
  append_padded(out, c.day, 2);
  return out;
}

std::string week_start_day(std::string_view day_key) {
  std::vector<std::int64_t> parts;
  std::size_t start = 0;
  while (parts.size() < 3 && start <= day_key.size()) {
    std::size_t end = day_key.find('-', start);
    if (end == std::string_view::npos) end = day_key.size();
    std::string_view piece = day_key.substr(start, end - start);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::int64_t v = 0;
    if (!piece.empty()) {
      auto r = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      if (r.ec == std::errc() && r.ptr == piece.data() + piece.size()) parts.push_back(v);
    }
    start = end + 1;
  }
  if (parts.size() < 3) return std::string(day_key);
  __int128 days = days_from_civil(parts[0], parts[1], parts[2]);
  __int128 weekday = (days + 3) % 7;
  if (weekday < 0) weekday += 7;
  __int128 monday = days - weekday;
  if (monday < 0) monday = 0;
  // Beyond the last representable millisecond the result is the latest day key.
  constexpr __int128 max_days = std::numeric_limits<std::uint64_t>::max() / 86'400'000ULL;
  if (monday > max_days) monday = max_days - ((max_days + 3) % 7);
  return format_day(static_cast<std::uint64_t>(monday) * 86'400'000ULL);
}

}  // namespace qz::core
