#pragma once
// Small helpers shared by the offers code: reading shop values the way the
// valuation reads them, writing numbers, and the ranking sort.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_builder.h"

namespace qz::app::offers {

using core::Json;

// A decimal id written as a map key: an optional "+" or "-", then digits
// only, within the signed 64-bit range. Anything else gives none.
std::optional<std::int64_t> parse_id_key(std::string_view key);

// "Read as an integer": a JSON integer within the signed 64-bit range
// (fractions and larger values do not count). Null pointer reads as none.
std::optional<std::int64_t> read_integer(const Json* value);
// "Read as a number": any JSON number as a double.
std::optional<double> read_number(const Json* value);
// The member of an object, or nullptr (also when `value` is not an object).
const Json* member(const Json& value, std::string_view key);

// The member `part` of a probe is an object with an "error" member.
bool has_error_member(const Json& probe, std::string_view part);

// A key that sorts floats in their total order (-NaN < -inf < ... < -0 < +0
// < ... < +inf < +NaN).
std::int64_t float_order_key(double x);

// Rounded to `places` decimals, halves away from zero (places 0 = whole).
double round_places(double x, int places);
// A float for JSON: non-finite values become null.
Json json_number(double x);
// A whole number of roubles (or any whole amount): rounded half away from
// zero and written as an integer; null when not finite.
Json json_whole(double x);

// Sorts stably by a key: insertion up to 20 entries, a stable merge above.
template <typename T, typename Less>
void stable_rank(std::vector<T>& items, Less less) {
  if (items.size() <= 20) {
    for (std::size_t i = 1; i < items.size(); ++i) {
      for (std::size_t j = i; j > 0 && less(items[j], items[j - 1]); --j) std::swap(items[j], items[j - 1]);
    }
  } else {
    std::stable_sort(items.begin(), items.end(), less);
  }
}

// Members the caller knows are new are appended with core's appender.
using core::append_member;

}  // namespace qz::app::offers
