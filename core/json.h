#pragma once
// The program's one JSON value type, its strict reader and its writers.
//
// Member order is part of several file formats, so objects keep insertion
// order. Integers keep the kind they were read as (signed or unsigned) and
// never turn into floats; floats stay floats.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace qz::core {

using Json = nlohmann::ordered_json;

struct JsonError {
  std::string message;       // English, e.g. "duplicate key \"a\""
  int line = 0;              // 1-based
  int column = 0;            // 1-based, counted in bytes of the line
  std::string text() const;  // "message at line L, column C"
};

enum class DuplicateKeys {
  Error,     // records: a repeated member is an error
  KeepLast,  // maps: the later value wins and keeps the first one's place
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::Error;
  int max_depth = 512;  // nesting beyond this is an error, never a stack overflow

  // Documents that mix records and maps (layout packs and sections): the
  // duplicate rule of each object by its path (member names and array
  // indices in decimal from the root); when set it overrides `duplicates`.
  std::function<DuplicateKeys(std::span<const std::string> path)> duplicates_at = nullptr;
  // Called with the path and byte offset of every value read, so that a
  // caller checking the document's shape can name a position in its errors.
  std::function<void(std::span<const std::string> path, std::size_t offset)> on_value = nullptr;
};

// The error of a message about the byte at `offset` of `text` (line and
// column counted as the reader counts them).
JsonError json_error_at(std::string_view text, std::size_t offset, std::string message);

// Strict RFC 8259 reader: one value, optional surrounding whitespace, nothing
// else. Invalid UTF-8, lone surrogate escapes, raw control characters in
// strings, leading zeros, NaN/Infinity and numbers that do not fit a double
// are errors. Integers that fit are kept as signed (negative) or unsigned;
// larger integers become floats.
std::expected<Json, JsonError> parse_json(std::string_view text, ParseOptions options = {});

// Writers. Both write UTF-8 as is (only the characters JSON requires are
// escaped), floats in their shortest round-trip form with ".0" on integral
// values (1e16 and up and below 1e-4 in exponent form), and non-finite
// floats as null.
std::string write_compact(const Json& value);
// Two-space indentation, ": " after keys, "," at line ends, empty containers
// as {} and []; no line break after the last character.
std::string write_pretty(const Json& value);

// Appends the shortest round-trip form of a finite double in the rules above
// (shared with the canonical writer). The sign is written for -0.0.
void append_float(std::string& out, double value);

// Non-throwing accessors for data from outside (files, pages, the network).
const Json* find_member(const Json& object, std::string_view key);
std::optional<bool> get_bool(const Json& value);
std::optional<std::string_view> get_string(const Json& value);
// Integers of either kind within range; floats are refused (they are not integers).
std::optional<std::int64_t> get_i64(const Json& value);
std::optional<std::uint64_t> get_u64(const Json& value);
// Any number as a double.
std::optional<double> get_f64(const Json& value);

// A value as the readers' error texts name it: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"…\"" (its first 40
// characters), "sequence", "map".
std::string describe_json_value(const Json& value);

}  // namespace qz::core
