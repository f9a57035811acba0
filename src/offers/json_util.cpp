#include "src/offers/json_util.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qz::app::offers {

std::optional<std::int64_t> parse_id_key(std::string_view key) {
  bool negative = false;
  if (!key.empty() && (key.front() == '+' || key.front() == '-')) {
    negative = key.front() == '-';
    key.remove_prefix(1);
  }
  if (key.empty()) return std::nullopt;
  // Accumulate as a negative number so that the smallest i64 fits.
  std::int64_t value = 0;
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  for (char c : key) {
    if (c < '0' || c > '9') return std::nullopt;
    int digit = c - '0';
    if (value < (MIN + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == MIN) return std::nullopt;
  return -value;
}

std::optional<std::int64_t> read_integer(const Json* value) {
  if (!value) return std::nullopt;
  return core::get_i64(*value);
}

std::optional<double> read_number(const Json* value) {
  if (!value) return std::nullopt;
  return core::get_f64(*value);
}

const Json* member(const Json& value, std::string_view key) { return core::find_member(value, key); }

bool has_error_member(const Json& probe, std::string_view part) {
  const Json* p = member(probe, part);
  return p && p->is_object() && member(*p, "error");
}

std::int64_t float_order_key(double x) {
  std::int64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits ^ static_cast<std::int64_t>(static_cast<std::uint64_t>(bits >> 63) >> 1);
}

double round_places(double x, int places) {
  if (!std::isfinite(x)) return x;
  double scale = 1;
  for (int i = 0; i < places; ++i) scale *= 10;
  return std::round(x * scale) / scale;
}

Json json_number(double x) {
  if (!std::isfinite(x)) return nullptr;
  return x;
}

Json json_whole(double x) {
  if (!std::isfinite(x)) return nullptr;
  double r = std::round(x);
  // Outside the i64 range the amount stays a (whole) float.
  if (r >= -9.2e18 && r <= 9.2e18) return static_cast<std::int64_t>(r);
  return r;
}

}  // namespace qz::app::offers
