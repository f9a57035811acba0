#pragma once
// Small JSON helpers shared by the offers code: reading shop values the way
// the valuation reads them, writing numbers, and building objects whose keys
// are known to be distinct without searching the keys already there.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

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

// Appends a member that the caller knows is not yet in the object, without
// the ordered object's linear search of its keys.
void append_member(Json& object, std::string key, Json value);

}  // namespace qz::app::offers
