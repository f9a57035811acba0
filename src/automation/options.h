#pragma once
// Run options of programs and routine tasks: their declarations (`OptionDecl`),
// the check of a value against one, and the effective options of a run.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace qz::app::automation {

using core::Json;

enum class OptKind { Int, Bool };

struct OptionDecl {
  std::string key;
  std::string label;  // Russian; names the option in the value-check messages
  std::optional<std::string> label_en;
  OptKind kind = OptKind::Bool;
  Json default_value;  // as written
  std::optional<std::int64_t> min;
  std::optional<std::int64_t> max;
  std::optional<std::string> hint;
  bool operator==(const OptionDecl&) const = default;
};

// The written form handed to the pages: key, label, label_en, kind, default,
// min, max, hint, in this order, the absent optional members left out.
Json write_option_decl(const OptionDecl& decl);

// The value in the option's own type, or a Russian message naming the option
// by its label. Bool: a JSON boolean, the numbers 0 and 1, or the texts
// "true"/"1"/"false"/"0" (blanks trimmed). Int: a JSON integer or a number
// without a fraction (saturating to the signed 64-bit range), or a text of a
// signed decimal integer; then within min..max when they are given (refused,
// never clamped).
std::expected<Json, std::string> normalize_option_value(const OptionDecl& decl, const Json& value);

// Every declared option in declaration order with its default, each replaced
// by the given value after `normalize_option_value` (a given null keeps the
// default); "неизвестный параметр «{key}»" for a key not declared.
std::expected<Json, std::string> resolve_program_options(const std::vector<OptionDecl>& decls,
                                                         const std::optional<Json>& given);

// The key's value when it is a JSON integer (an unsigned value beyond the
// signed 64-bit range gives 0); 0 when missing or not an integer. Negative
// values come back as they are; callers raise them to their own floor.
std::int64_t option_u64(const Json& options, std::string_view key);

}  // namespace qz::app::automation
