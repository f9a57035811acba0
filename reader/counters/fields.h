#pragma once
// The counters' field readers for the parts read by the client's own field
// names (statistics, souls, loot): fields are looked up by name in the field
// table of the class of the object actually read, values are bounded, and a
// field the client lacks is recorded in the part's missing list instead of
// failing it. Also the two whole values taken from here: the clan-reward
// claims and the soul-stone ledger.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/json_builder.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"

namespace qz::reader {

using core::Json;

// The reading context of one document part.
struct CountersReadContext {
  const View* view = nullptr;
  FieldTableCache* cache = nullptr;
  std::vector<std::string> missing;  // "Type.Field" texts in the order met

  const View& v() const { return *view; }
  // The missing texts sorted by bytes, each once; none when there are none.
  std::optional<Json> missing_json() const;
};

// The cached field table of the class of an object (see class_field_table).
ReadResult<const FieldTable*> object_field_table(FieldTableCache& cache, const View& v, std::uint64_t object);
// The offset the table names, or the fallback when the table lacks the
// name, names a negative offset, or is not there at all.
std::uint64_t table_offset(const FieldTable* table, std::string_view field, std::uint64_t fallback);

// The address of the named field inside `object`; absent for a zero object
// and for a field the class lacks (which is recorded as missing).
ReadResult<std::optional<std::uint64_t>> field_address(CountersReadContext& ctx, std::uint64_t object,
                                                       std::string_view type, std::string_view field);
// The reference in the named field; 0 when absent or null.
ReadResult<std::uint64_t> object_field(CountersReadContext& ctx, std::uint64_t object, std::string_view type,
                                       std::string_view field);

// The value, or "{label} {value} (layout does not match this build?)" outside 0..maximum.
ReadResult<std::int64_t> check_count(std::int64_t value, std::int64_t maximum, std::string_view label);

inline constexpr std::int64_t COUNT_FIELD_MAX = 1'000'000'000;
inline constexpr std::int64_t LONG_LIMIT_TIME = std::int64_t{1} << 50;
inline constexpr std::int64_t LONG_LIMIT_NONE = INT64_MAX;
inline constexpr double DOUBLE_FIELD_LIMIT = 1e15;

// Value readers that add one key to `target` when the value is present and in bounds.
ReadResult<void> put_count_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                 std::string_view type, std::string_view field);
ReadResult<void> put_long_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                std::string_view type, std::string_view field, std::int64_t limit);
ReadResult<void> put_double_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                  std::string_view field);

// Value readers that answer a value or nothing.
ReadResult<std::optional<Json>> positive_count_map(CountersReadContext& ctx, std::uint64_t object,
                                                   std::string_view type, std::string_view field);
ReadResult<std::optional<Json>> area_results(CountersReadContext& ctx, std::uint64_t stats, std::string_view field);
using KeyNaming = std::function<std::string(std::int32_t)>;
ReadResult<std::optional<Json>> named_count_sums(CountersReadContext& ctx, std::uint64_t stats, std::string_view field,
                                                 const KeyNaming& naming);
ReadResult<std::optional<Json>> resource_amounts(CountersReadContext& ctx, std::uint64_t account,
                                                 std::string_view field,
                                                 const std::vector<std::pair<std::string, std::int64_t>>& resources);
// {"cb"?, "hydra"?, "chimera"?}
ReadResult<Json> read_clan_reward_claims(CountersReadContext& ctx, std::uint64_t game_data);
// The soul-stone ledger, null when the game has no market data.
ReadResult<Json> read_soul_stones(FieldTableCache& cache, const View& v, const FieldTable* game_data_table,
                                  std::uint64_t game_data);

// Names of the game's battle areas and battle results.
std::string battle_area_name(std::int32_t id);
std::string battle_result_name(std::int32_t code);

// A key of an id-keyed object back to its id: an optional sign and decimal
// digits that fit a signed 32-bit integer, else none.
std::optional<std::int32_t> id_of_key(std::string_view key);

// Two JSON values equal with object members compared regardless of order.
bool json_equal_unordered(const Json& a, const Json& b);

}  // namespace qz::reader
