#pragma once
// The routine's record readers over parsed JSON values, shared by its files,
// the patches of routine_set and the catalog. A record is an object (members
// by name in any order, unknown ones skipped, a missing one taking its
// default unless it is required) or an array read by position. Messages are
// the JSON reader's short forms ("missing field `id`", "invalid type:
// string \"x\", expected u32", ...). Faults carry the member path, so the
// holder of the text can name a position.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::routine {
enum class LineMode;
}  // namespace qz::app::routine

namespace qz::app::routine::detail {

using core::Json;

struct Fault {
  std::string message;
  std::vector<std::string> path;  // member names and array indices from the record read
};

using Setter = std::function<std::optional<Fault>(const Json&)>;

struct Field {
  std::string_view name;
  bool required = false;
  Setter set;
};

// Fills the fields from `v`; `expect` names the record in messages
// ("struct Window").
std::optional<Fault> read_record(const Json& v, std::span<const Field> fields, std::string_view expect);

std::string invalid_type(const Json& v, std::string_view expected);
std::string invalid_value(const Json& v, std::string_view expected);
std::string unknown_variant(std::string_view text, std::span<const std::string_view> accepted);

// A line's mode by its name, "replay" or "next" (the catalog and the
// account's settings both hold lines).
std::optional<Fault> read_mode(const Json& v, LineMode& out);

// Setters of the member types. Integers refuse fractions and exponents (a
// float value), negative values in unsigned members and values out of range.
Setter boolean(bool& out);
Setter opt_boolean(std::optional<bool>& out);     // null: absent
Setter u8_opt(std::optional<std::uint8_t>& out);  // null: absent
Setter u32(std::uint32_t& out);
Setter opt_u32(std::optional<std::uint32_t>& out);  // null: absent
Setter u64(std::uint64_t& out);
Setter i32(std::int32_t& out);
Setter i64(std::int64_t& out);
Setter opt_i64(std::optional<std::int64_t>& out);
Setter text(std::string& out);
Setter opt_text(std::optional<std::string>& out);  // null: absent
Setter text_list(std::vector<std::string>& out);
Setter i64_list(std::vector<std::int64_t>& out);

std::optional<Fault> read_u32(const Json& v, std::uint32_t& out);
std::optional<Fault> read_u64(const Json& v, std::uint64_t& out);
std::optional<Fault> read_i64(const Json& v, std::int64_t& out);

// A list of records: each element through `element`, faults prefixed with the index.
template <typename T>
Setter list_of(std::vector<T>& out, std::function<std::optional<Fault>(const Json&, T&)> element) {
  return [&out, element](const Json& v) -> std::optional<Fault> {
    if (!v.is_array()) return Fault{invalid_type(v, "a sequence"), {}};
    std::vector<T> list;
    list.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      T item{};
      if (auto f = element(v[i], item)) {
        f->path.insert(f->path.begin(), std::to_string(i));
        return f;
      }
      list.push_back(std::move(item));
    }
    out = std::move(list);
    return std::nullopt;
  };
}

// A map (a JSON object) of values: the parser has already kept the later of
// two equal keys.
template <typename T>
Setter map_of(std::map<std::string, T>& out, std::function<std::optional<Fault>(const Json&, T&)> element) {
  return [&out, element](const Json& v) -> std::optional<Fault> {
    if (!v.is_object()) return Fault{invalid_type(v, "a map"), {}};
    std::map<std::string, T> m;
    for (auto it = v.begin(); it != v.end(); ++it) {
      T item{};
      if (auto f = element(it.value(), item)) {
        f->path.insert(f->path.begin(), it.key());
        return f;
      }
      m.insert_or_assign(it.key(), std::move(item));
    }
    out = std::move(m);
    return std::nullopt;
  };
}

// The duplicate-key rule of a document whose maps keep the later of two
// equal keys while its records refuse them: a tree of the document's shape
// by member name (and position, for records read from arrays).
struct Shape {
  enum class Kind { Record, Map, List, Opaque } kind = Kind::Record;
  // Record: member name -> shape, position -> shape. Map and list: every
  // element's shape in `element`; a missing shape is opaque.
  std::map<std::string, const Shape*, std::less<>> members = {};
  const Shape* other = nullptr;  // a record's members not listed (none: opaque)
  const Shape* element = nullptr;
};

// A document whose every object is a record.
const Shape& all_records();

// KeepLast for an object under a map or an opaque value, Error for records.
core::DuplicateKeys duplicates_at(const Shape& root, std::span<const std::string> path);

// The writer's text of a value: pretty, two spaces, ": ", no final break.
std::string write_pretty(const Json& v);

}  // namespace qz::app::routine::detail
