#pragma once
// Layout packs ("quorvane-layout/v1"): for one build of the game, the offsets
// inside the runtime's own structures, the root class and its check, the
// optional artifact storage class, every field offset the readers use, and
// the classes that some objects must have.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reader/layout/text_map.h"

namespace qz::reader {

struct ClassLayout {
  std::uint64_t name = 0;
  std::uint64_t namespace_ = 0;
  std::uint64_t self = 0;
  bool generic_self_optional = false;
};
struct StringLayout {
  std::uint64_t length = 0;
  std::uint64_t chars = 0;
};
struct ArrayLayout {
  std::uint64_t length = 0;
  std::uint64_t data = 0;
};
struct ListLayout {
  std::uint64_t items = 0;
  std::uint64_t size = 0;
};
struct DictLayout {
  std::uint64_t entries = 0;
  std::uint64_t count = 0;
};
struct RuntimeLayout {
  std::uint32_t fixed_frac_bits = 0;
  ClassLayout class_;
  StringLayout string;
  ArrayLayout array;
  ListLayout list;
  DictLayout dict;
};

struct ClassRef {
  std::string namespace_;
  std::string class_name;
};
struct RootCheck {
  std::string field;
  std::string class_name;  // full class name
};
struct Root {
  std::string namespace_;
  std::string class_name;
  RootCheck check;
};

struct Layout {
  std::string format;
  std::string game_version;
  std::vector<std::string> builds;
  RuntimeLayout runtime;
  Root root;
  std::optional<ClassRef> artifact_storage;
  TypeOffsets types;
  TextMap<std::string> expect_class;  // "Type.Field" or "Type" -> full class name
};

inline constexpr std::string_view LAYOUT_FORMAT = "quorvane-layout/v1";

// One pack text to its Layout, or "layout pack: ..." naming the problem.
std::expected<Layout, std::string> parse_layout_pack(std::string_view text);

// The packs compiled into the program, parsed on first use (a broken one
// stops the program) and shared read-only afterwards.
std::span<const Layout> load_layout_packs();
// The compiled-in pack texts, in list order.
std::span<const std::string_view> embedded_layout_pack_texts();

// The first pack whose builds hold the fingerprint exactly; `packs` defaults
// to the compiled-in list.
const Layout* layout_for_build(std::string_view fingerprint);
const Layout* layout_for_build(std::string_view fingerprint, std::span<const Layout> packs);

}  // namespace qz::reader
