#pragma once
// What the counters reader keeps in the reader session between polls: the
// client's field tables of the classes it met, and the soul-type table of
// the double-ascend system. Both live and die with the session.

#include <cstdint>
#include <unordered_map>

#include "reader/fields.h"
#include "reader/section.h"

namespace qz::reader {

// The client's field tables by runtime class, built once per class and
// session, with the date-time decoding of the section they were made under.
struct CountersFieldCache {
  SectionRuntime runtime;
  std::unordered_map<std::uint64_t, FieldTable> tables;  // class structure -> its table
};

struct SoulType {
  std::int32_t grade = 0;
  std::int32_t rarity = 0;
  std::int32_t base_hero_type = 0;
  bool perfect = false;
};

// Soul type id -> its record.
using SoulTypeTable = std::unordered_map<std::int32_t, SoulType>;

}  // namespace qz::reader
