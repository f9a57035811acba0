#pragma once
// The shop's objects read by the names the game gives their fields: typed
// readers for each value shape, the checked object reference, lists of
// object references, and the two value builders every offer and payment
// uses (resource amounts and prizes). The layout pack knows nothing of these
// classes, so every address comes from the client's own field tables.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "reader/layout/section.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"

namespace qz::reader {

// Longest list of object references the shop readers take.
inline constexpr std::uint64_t MAX_OFFER_LIST_ITEMS = 20'000;

// The short name the runtime gives its generic List class, and the start of
// its dictionaries' short names.
inline constexpr std::string_view GENERIC_LIST_NAME = "List`1";
inline constexpr std::string_view DICTIONARY_NAME = "Dictionary";

// What one shop read works with: the session's field tables by class and the
// read's View.
struct OfferReader {
  FieldTableCache& tables;
  const View& v;
};

// The part of a full class name after its last period (the whole name without one).
std::string_view short_class_name(std::string_view full_name);
bool is_generic_list_name(std::string_view short_name);
bool is_dictionary_name(std::string_view short_name);

// A tick value (100 ns since 0001-01-01, kind bits masked off) in Unix
// seconds, truncated toward zero; none when the masked value is 0.
std::optional<std::int64_t> ticks_to_unix(std::uint64_t raw, const DateTimeLayout& datetime);

// The short class name of the object's class; none for 0 or an unreadable class.
std::optional<std::string> short_object_class(const View& v, std::uint64_t object);

// The reference held by the field, 0 for null; when `classes` is not empty a
// non-null reference must be of a class whose short name is one of them,
// else "{field}: expected {a|b}, got {full class name}".
ReadResult<std::uint64_t> read_object_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field,
                                                    std::initializer_list<std::string_view> classes = {});
// The non-null items of the list the field refers to (a null list has none);
// a list of more than 20,000 items fails with "{field}: {count} items" before
// its items are read.
ReadResult<std::vector<std::uint64_t>> read_object_list_field_by_name(OfferReader& r, std::uint64_t object,
                                                                      std::string_view field);
// The items of a list object, at most 20,000 of them counted with null ones
// (`what` names the list in the failure).
ReadResult<std::vector<std::uint64_t>> read_capped_object_list(const View& v, std::uint64_t list,
                                                               std::string_view what);

// A list's item count (null items included) and its first non-null items, at most `keep`.
struct ListHead {
  std::uint64_t count = 0;
  std::vector<std::uint64_t> items;
};
ReadResult<ListHead> read_list_head(const View& v, std::uint64_t list, std::size_t keep);

ReadResult<bool> read_bool_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field);
ReadResult<double> read_f64_field_by_name(OfferReader& r, std::uint64_t object, std::string_view field);
ReadResult<std::optional<std::string>> read_string_field_by_name(OfferReader& r, std::uint64_t object,
                                                                 std::string_view field);
ReadResult<std::optional<std::int64_t>> read_time_field_by_name(OfferReader& r, std::uint64_t object,
                                                                std::string_view field);
ReadResult<std::optional<std::int64_t>> read_nullable_time_field_by_name(OfferReader& r, std::uint64_t object,
                                                                         std::string_view field);
ReadResult<std::optional<std::int32_t>> read_nullable_i32_field_by_name(OfferReader& r, std::uint64_t object,
                                                                        std::string_view field);
ReadResult<std::optional<double>> read_nullable_f64_field_by_name(OfferReader& r, std::uint64_t object,
                                                                  std::string_view field);
// The nullable boolean IsAlternativePayment.
ReadResult<std::optional<bool>> read_alt_payment(OfferReader& r, std::uint64_t object);
bool has_field(OfferReader& r, std::uint64_t object, std::string_view field);

// A finite double as a JSON number, anything else as null.
core::Json finite_or_null(double value);

// Resource id (decimal) -> amount, ascending ids, finite non-zero amounts
// only; {} for a null Resources object.
ReadResult<core::Json> read_resources(OfferReader& r, std::uint64_t resources);
// Item id (decimal) -> count of an int-keyed int dictionary, ascending ids, counts other than 0.
ReadResult<core::Json> read_id_count_map(OfferReader& r, std::uint64_t object, std::string_view field);
// {"primary", "secondary"} of a UnitedPrize; null for 0.
ReadResult<core::Json> read_prize(OfferReader& r, std::uint64_t prize);
// One UserPrize's contents; null for 0.
ReadResult<core::Json> read_prize_part(OfferReader& r, std::uint64_t part);
// A UnitedPrize (or anything with a PrimaryPrize) as a prize, else as a prize part.
ReadResult<core::Json> read_any_prize(OfferReader& r, std::uint64_t object);

}  // namespace qz::reader
