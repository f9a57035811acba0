#pragma once
// Readers of a call's named arguments. Each reads one key and answers its
// value or the bridge's rejection text for that key:
//   missing required key   "command {name} missing required key {key}"
//   wrong type or range    "invalid args `{key}` for command `{name}`: {reader text}"
//   raw payload            "command {name} expected a value for key {key} but the IPC call used a bytes payload"
// An optional argument that is missing or null, or any argument of a call
// whose arguments are not an object, reads as absent. A handler reads its
// arguments in declared order and stops at the first failure.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/call.h"

namespace qz::app::shell {

template <typename T>
using Arg = std::expected<T, std::string>;

// A mouse-catching rectangle of the overlay page, physical pixels.
struct HitRect {
  double x = 0, y = 0, w = 0, h = 0, r = 0;
  bool operator==(const HitRect&) const = default;
};

// The rectangle of a web view inside its window, logical pixels.
struct ViewRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const ViewRect&) const = default;
};

class Args {
 public:
  explicit Args(const Call& call) : call_(call) {}

  Arg<std::string> text(std::string_view key) const;
  Arg<std::optional<std::string>> opt_text(std::string_view key) const;
  Arg<bool> boolean(std::string_view key) const;
  Arg<std::optional<bool>> opt_bool(std::string_view key) const;
  Arg<std::int32_t> i32(std::string_view key) const;
  Arg<std::optional<std::int64_t>> opt_i64(std::string_view key) const;
  Arg<std::optional<std::uint32_t>> opt_u32(std::string_view key) const;
  Arg<std::optional<std::uint64_t>> opt_u64(std::string_view key) const;
  // Any JSON value, taken unchanged (null included); only a missing key fails.
  Arg<Json> any(std::string_view key) const;
  // An object whose members are taken unchanged; missing or null is absent.
  Arg<std::optional<Json>> opt_object(std::string_view key) const;
  Arg<std::optional<std::vector<std::string>>> opt_text_list(std::string_view key) const;
  Arg<std::vector<HitRect>> hit_rects(std::string_view key) const;
  Arg<ViewRect> rect(std::string_view key) const;

 private:
  // The value under the key: an error for a raw payload, none when missing.
  Arg<const Json*> find(std::string_view key) const;
  std::string missing(std::string_view key) const;
  std::string invalid(std::string_view key, std::string_view what) const;

  const Call& call_;
};

// The reader's description of a value that is not what was expected, e.g.
// "invalid type: null, expected a string".
std::string type_mismatch(const Json& value, std::string_view expected);

}  // namespace qz::app::shell
