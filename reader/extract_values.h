#pragma once
// What the account extractors share: the context each is handed, and the
// value conversions of the account document (rounding, integers made from
// doubles, doubles as JSON, shard type names, id order).

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/field_access.h"
#include "reader/view.h"

namespace qz::reader {

// What each account extractor is handed: the read's View, its field handles
// over the pack, and the warnings (readable but suspicious data, in order).
struct ExtractContext {
  std::vector<std::string> warnings;
  const View& view;
  GameFields& fields;
};

// x written with `places` decimals (the exact binary value rounded) and read
// back; non-finite values unchanged.
double round_to(double x, int places);
// To the nearest integer, ties to even, saturated (NaN gives 0).
std::int64_t round_to_i64(double x);
// A double as JSON: a float, or null when it is not finite.
core::Json json_double(double x);

std::string shard_type_name(std::int32_t id);

// Stable sort by id, ascending.
void sort_by_id(std::vector<std::pair<std::int32_t, core::Json>>& entries);

}  // namespace qz::reader
