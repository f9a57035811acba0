#include "src/shell/args.h"

#include <cmath>
#include <limits>

#include "core/json.h"
#include "core/text.h"
#include "core/try.h"

namespace qz::app::shell {

namespace {

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + core::describe_json_value(v) + ", expected " + std::string(expected);
}

// An integer of any JSON kind, or an error text against `expected`.
template <typename Int>
std::expected<Int, std::string> read_int(const Json& v, std::string_view expected) {
  if (v.is_number_integer() && !v.is_number_unsigned()) {
    auto i = v.get<std::int64_t>();
    if (std::in_range<Int>(i)) return static_cast<Int>(i);
    return std::unexpected(invalid_value(v, expected));
  }
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (std::in_range<Int>(u)) return static_cast<Int>(u);
    return std::unexpected(invalid_value(v, expected));
  }
  return std::unexpected(type_mismatch(v, expected));
}

std::expected<double, std::string> read_number(const Json& v) {
  if (!v.is_number()) return std::unexpected(type_mismatch(v, "f64"));
  return v.get<double>();
}

// A rectangle as an object with the named members, or as an array of
// `min_len`..`names.size()` numbers in that order; members past `min_len`
// default to 0.
std::expected<std::vector<double>, std::string> read_rect(const Json& v, std::span<const char* const> names,
                                                          std::size_t min_len, std::string_view what) {
  std::vector<double> out(names.size(), 0.0);
  if (v.is_array()) {
    if (v.size() < min_len || v.size() > names.size()) {
      std::string expected = min_len == names.size()
                                 ? std::to_string(min_len) + " elements"
                                 : std::to_string(min_len) + " or " + std::to_string(names.size()) + " elements";
      return std::unexpected("invalid length " + std::to_string(v.size()) + ", expected " + std::string(what) + " of " +
                             expected);
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
      QZ_TRY(n, read_number(v[i]));
      out[i] = n;
    }
    return out;
  }
  if (v.is_object()) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      auto it = v.find(names[i]);
      if (it == v.end()) {
        if (i < min_len) return std::unexpected(std::string("missing field `") + names[i] + "`");
        continue;
      }
      QZ_TRY(n, read_number(*it));
      out[i] = n;
    }
    return out;
  }
  return std::unexpected(type_mismatch(v, std::string(what)));
}

constexpr const char* HIT_RECT_FIELDS[] = {"x", "y", "w", "h", "r"};
constexpr const char* VIEW_RECT_FIELDS[] = {"x", "y", "w", "h"};

}  // namespace

std::string type_mismatch(const Json& value, std::string_view expected) {
  return "invalid type: " + core::describe_json_value(value) + ", expected " + std::string(expected);
}

std::string Args::missing(std::string_view key) const {
  return "command " + call_.command + " missing required key " + std::string(key);
}

std::string Args::invalid(std::string_view key, std::string_view what) const {
  return "invalid args `" + std::string(key) + "` for command `" + call_.command + "`: " + std::string(what);
}

Arg<const Json*> Args::find(std::string_view key) const {
  if (call_.raw) {
    return std::unexpected("command " + call_.command + " expected a value for key " + std::string(key) +
                           " but the IPC call used a bytes payload");
  }
  return core::find_member(call_.args, key);
}

Arg<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  const Json& j = *value;
  if (!j.is_string() || !core::is_valid_utf8(j.get_ref<const std::string&>()))
    return std::unexpected(invalid(key, type_mismatch(j, "a string")));
  return j.get<std::string>();
}

Arg<std::string> Args::text(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  if (value->is_null()) return std::unexpected(invalid(key, type_mismatch(*value, "a string")));
  QZ_TRY(read, opt_text(key));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 takes the moved string of the optional for uninitialized (a false
  // -Wmaybe-uninitialized: the read answered a value).
  return std::move(*read);
#pragma GCC diagnostic pop
}

Arg<std::optional<bool>> Args::opt_bool(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_boolean()) return std::unexpected(invalid(key, type_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

Arg<bool> Args::boolean(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  if (!value->is_boolean()) return std::unexpected(invalid(key, type_mismatch(*value, "a boolean")));
  return value->get<bool>();
}

Arg<std::int32_t> Args::i32(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  auto n = read_int<std::int32_t>(*value, "i32");
  if (!n) return std::unexpected(invalid(key, n.error()));
  return *n;
}

Arg<std::optional<std::int64_t>> Args::opt_i64(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  auto n = read_int<std::int64_t>(*value, "i64");
  if (!n) return std::unexpected(invalid(key, n.error()));
  return *n;
}

Arg<std::optional<std::uint32_t>> Args::opt_u32(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  auto n = read_int<std::uint32_t>(*value, "u32");
  if (!n) return std::unexpected(invalid(key, n.error()));
  return *n;
}

Arg<std::optional<std::uint64_t>> Args::opt_u64(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  auto n = read_int<std::uint64_t>(*value, "u64");
  if (!n) return std::unexpected(invalid(key, n.error()));
  return *n;
}

Arg<Json> Args::any(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  // A string the page could not have meant (a lone surrogate) is refused
  // here rather than stored or echoed back.
  if (!is_clean_text_tree(*value)) return std::unexpected(invalid(key, "invalid type: string with a lone surrogate"));
  return *value;
}

Arg<std::optional<Json>> Args::opt_object(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_object()) return std::unexpected(invalid(key, type_mismatch(*value, "a map")));
  if (!is_clean_text_tree(*value)) return std::unexpected(invalid(key, "invalid type: string with a lone surrogate"));
  return *value;
}

Arg<std::optional<std::vector<std::string>>> Args::opt_text_list(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value || value->is_null()) return std::nullopt;
  if (!value->is_array()) return std::unexpected(invalid(key, type_mismatch(*value, "a sequence")));
  std::vector<std::string> out;
  out.reserve(value->size());
  for (const auto& e : *value) {
    if (!e.is_string() || !core::is_valid_utf8(e.get_ref<const std::string&>()))
      return std::unexpected(invalid(key, type_mismatch(e, "a string")));
    out.push_back(e.get<std::string>());
  }
  return out;
}

Arg<std::vector<HitRect>> Args::hit_rects(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  if (!value->is_array()) return std::unexpected(invalid(key, type_mismatch(*value, "a sequence")));
  std::vector<HitRect> out;
  out.reserve(value->size());
  for (const auto& e : *value) {
    auto r = read_rect(e, HIT_RECT_FIELDS, 4, "struct HitRect");
    if (!r) return std::unexpected(invalid(key, r.error()));
    out.push_back({(*r)[0], (*r)[1], (*r)[2], (*r)[3], (*r)[4]});
  }
  return out;
}

Arg<ViewRect> Args::rect(std::string_view key) const {
  QZ_TRY(value, find(key));
  if (!value) return std::unexpected(missing(key));
  auto r = read_rect(*value, VIEW_RECT_FIELDS, 4, "struct Rect");
  if (!r) return std::unexpected(invalid(key, r.error()));
  return ViewRect{(*r)[0], (*r)[1], (*r)[2], (*r)[3]};
}

}  // namespace qz::app::shell
