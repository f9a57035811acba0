#pragma once
// What the counters reader keeps in the reader session between polls besides
// the client's field tables: the soul-type table of the double-ascend system,
// which lives and dies with the session.

#include <cstdint>
#include <unordered_map>

namespace qz::reader {

struct SoulType {
  std::int32_t grade = 0;
  std::int32_t rarity = 0;
  std::int32_t base_hero_type = 0;
  bool perfect = false;
};

// Soul type id -> its record.
using SoulTypeTable = std::unordered_map<std::int32_t, SoulType>;

}  // namespace qz::reader
