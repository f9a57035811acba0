#pragma once
// The field reads shared by the account extractors: references and typed
// fields named by the pack's type and field names, with the pack's class
// checks, and the value shapes of the game that need care (nullable values,
// integer lists and arrays), rounding, shard type names and id order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/layout.h"
#include "reader/view.h"

namespace qz::reader {

// What each account extractor is handed.
struct ExtractContext {
  std::vector<std::string> warnings;  // readable but suspicious data, in order
  const View& view;
  const Layout& layout;
};

// The address of Type.Field in `object`: "layout pack has no {type}.{field}"
// when the pack lacks it.
ReadResult<std::uint64_t> require_field_offset(const Layout& pack, std::uint64_t object, std::string_view type,
                                               std::string_view field);
// The reference in Type.Field (0 for a null object or reference), checked
// against the pack's expect_class entry "Type.Field" when it has one.
ReadResult<std::uint64_t> read_object_field(const View& v, const Layout& pack, std::uint64_t object,
                                            std::string_view type, std::string_view field);
// The object's class against the pack's expect_class entry for the bare type.
ReadResult<void> check_object_class(const View& v, const Layout& pack, std::uint64_t object, std::string_view type);
ReadResult<std::int32_t> read_i32_field(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                        std::string_view field);
ReadResult<bool> read_bool_field(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                 std::string_view field);

// Nullable values: a has-value byte, then the value at +4 (integers) or +8.
ReadResult<std::optional<std::int32_t>> read_nullable_i32(const View& v, std::uint64_t address);
ReadResult<std::optional<double>> read_nullable_fixed(const View& v, std::uint64_t address);
ReadResult<std::optional<double>> read_nullable_f64(const View& v, std::uint64_t address);

// A List<int>'s items in order; none for a null list.
ReadResult<std::optional<std::vector<std::int32_t>>> read_int_list(const View& v, std::uint64_t list_object);
// An int[]'s items in order; a null array is empty.
ReadResult<std::vector<std::int32_t>> read_int_array(const View& v, std::uint64_t array_object);

// x written with `places` decimals (the exact binary value rounded) and read
// back; non-finite values unchanged.
double round_to(double x, int places);
// To the nearest integer, ties to even, saturated (NaN gives 0).
std::int64_t round_to_i64(double x);
// A double as JSON: a float, or null when it is not finite.
core::Json json_double(double x);

std::string shard_type_name(std::int32_t id);

// The candidates whose 8-byte field at `field_offset` holds `wanted`, in order.
std::vector<std::uint64_t> collect_instances(std::span<const std::uint64_t> candidates, const View& v,
                                             std::uint64_t field_offset, std::uint64_t wanted);

// Stable sort by id, ascending.
void sort_by_id(std::vector<std::pair<std::int32_t, core::Json>>& entries);

}  // namespace qz::reader
