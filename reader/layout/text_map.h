#pragma once
// Hash maps keyed by text and looked up by std::string_view without building
// a std::string, and the offset maps of the layout documents made of them.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qz::reader {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};
template <typename V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

using FieldOffsets = TextMap<std::uint64_t>;  // field name -> byte offset
using TypeOffsets = TextMap<FieldOffsets>;    // type name -> its fields

}  // namespace qz::reader
