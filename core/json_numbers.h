#pragma once
// Whole numbers out of stored documents, refused outright when they do not fit
// the field they are read into, and maps of them written back in key order.
// The stores' readers answer their own error text ("wrong value of ...")
// around these.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <type_traits>

#include "core/json.h"
#include "core/json_builder.h"

namespace qz::core {

// A whole number within the range of T (std::int64_t or an unsigned type);
// floats, texts and numbers out of range are refused.
template <typename T>
std::optional<T> get_whole(const Json& value) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return get_i64(value);
  } else {
    static_assert(std::is_unsigned_v<T>);
    if (auto n = get_u64(value); n && *n <= std::numeric_limits<T>::max()) return static_cast<T>(*n);
    return std::nullopt;
  }
}

// An object whose every member is such a number; anything else is refused whole.
template <typename T>
std::optional<std::map<std::string, T>> get_whole_map(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  std::map<std::string, T> out;
  for (const auto& [key, item] : value.items()) {
    auto n = get_whole<T>(item);
    if (!n) return std::nullopt;
    out.emplace_hint(out.end(), key, *n);
  }
  return out;
}

// A map's members as an object. Its keys are distinct and ascending by bytes,
// so each is appended without a search.
template <typename Map>
Json map_object(const Map& map) {
  Json out = object_with_room(map.size());
  for (const auto& [key, value] : map) append_member(out, key, Json(value));
  return out;
}

}  // namespace qz::core
