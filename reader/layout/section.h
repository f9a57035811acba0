#pragma once
// Layout sections ("quorvane-layout-section/v1"): what the later readers need
// beyond a pack: offsets in the runtime's class structure and field records,
// date-time decoding, the battle and session-chest classes, the counters'
// resource ids, further field offsets, stored field names, the class of each
// type and the names of the game's enumerations.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/layout/layout.h"

namespace qz::reader {

struct ClassMeta {
  std::uint64_t parent = 0;
  std::uint64_t fields = 0;
  std::uint64_t field_count = 0;
};
struct FieldInfoLayout {
  std::uint64_t size = 0;  // bytes per field record
  std::uint64_t name = 0;
  std::uint64_t type = 0;
  std::uint64_t parent = 0;
  std::uint64_t offset = 0;
};
struct DateTimeLayout {
  std::uint64_t ticks_mask = 0;
  std::uint64_t unix_epoch_ticks = 0;
};
struct SectionRuntime {
  ClassMeta class_;
  FieldInfoLayout field_info;
  DateTimeLayout datetime;
};
struct ClassName {
  std::string namespace_;
  std::string class_name;
};

struct Section {
  std::string format;
  std::string extends;
  std::string game_version;
  std::vector<std::string> builds;
  SectionRuntime runtime;
  ClassName battle_root;
  ClassName session_chest_static;
  std::vector<std::pair<std::string, std::int64_t>> resources;  // document order
  TypeOffsets types;
  TextMap<std::string> field_names;  // "Type.Field" -> name in the game's field table
  TextMap<std::string> class_of;     // type -> full class name
  TextMap<TextMap<std::string>> enums;
};

inline constexpr std::string_view SECTION_FORMAT = "quorvane-layout-section/v1";

// Largest field record the reader accepts (a sane bound for garbage offsets).
inline constexpr std::uint64_t MAX_FIELD_INFO_SIZE = 4096;

// One section text to its Section, or "layout section: ..." naming the problem.
std::expected<Section, std::string> parse_layout_section(std::string_view text);

// The sections compiled into the program, parsed on first use (a broken one
// stops the program) and shared read-only afterwards.
std::span<const Section> load_layout_sections();
std::span<const std::string_view> embedded_layout_section_texts();

// Whether the section is made for this pack and fingerprint.
bool section_fits(const Section& section, const Layout& pack, std::string_view fingerprint);
// The first section in list order that fits; `sections` defaults to the
// compiled-in list.
const Section* section_for_build(const Layout& pack, std::string_view fingerprint);
const Section* section_for_build(const Layout& pack, std::string_view fingerprint, std::span<const Section> sections);

// Unix seconds of a raw date-time value: its ticks (100 ns since
// 0001-01-01) under the mask, less the ticks of 1970-01-01.
double unix_seconds_from_datetime(std::uint64_t raw, const DateTimeLayout& layout);

// The pack's types with the section's laid over them field by field: a
// section field replaces the pack's field of the same name, other pack fields
// stay, and types the pack lacks are added whole.
TypeOffsets merge_types(const Layout& pack, const Section& section);

}  // namespace qz::reader
