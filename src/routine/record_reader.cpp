#include "src/routine/record_reader.h"

#include <limits>

namespace qz::app::routine::detail {

std::string invalid_type(const Json& v, std::string_view expected) {
  return "invalid type: " + core::describe_json_value(v) + ", expected " + std::string(expected);
}

std::string invalid_value(const Json& v, std::string_view expected) {
  return "invalid value: " + core::describe_json_value(v) + ", expected " + std::string(expected);
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> accepted) {
  std::string msg = "unknown variant `" + std::string(text) + "`, expected ";
  if (accepted.size() == 2) return msg + "`" + std::string(accepted[0]) + "` or `" + std::string(accepted[1]) + "`";
  msg += "one of ";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i) msg += ", ";
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    msg += "`" + std::string(accepted[i]) + "`";
#pragma GCC diagnostic pop
  }
  return msg;
}

std::optional<Fault> read_record(const Json& v, std::span<const Field> fields, std::string_view expect) {
  std::vector<bool> given(fields.size(), false);
  if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) {
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (it.key() != fields[i].name) continue;
        if (given[i]) return Fault{"duplicate field `" + it.key() + "`", {it.key()}};
        given[i] = true;
        if (auto f = fields[i].set(it.value())) {
          f->path.insert(f->path.begin(), it.key());
          return f;
        }
        break;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !given[i]) return Fault{"missing field `" + std::string(fields[i].name) + "`", {}};
    return std::nullopt;
  }
  if (v.is_array()) {
    if (v.size() > fields.size())
      return Fault{"invalid length " + std::to_string(v.size()) + ", expected " + std::string(expect) + " with " +
                       std::to_string(fields.size()) + " elements",
                   {}};
    for (std::size_t i = 0; i < v.size(); ++i) {
      given[i] = true;
      if (auto f = fields[i].set(v[i])) {
        f->path.insert(f->path.begin(), std::to_string(i));
        return f;
      }
    }
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].required && !given[i])
        return Fault{"invalid length " + std::to_string(v.size()) + ", expected " + std::string(expect) + " with " +
                         std::to_string(fields.size()) + " elements",
                     {}};
    return std::nullopt;
  }
  return Fault{invalid_type(v, expect), {}};
}

namespace {

template <typename Int>
std::optional<Fault> read_unsigned(const Json& v, Int& out, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > std::numeric_limits<Int>::max()) return Fault{invalid_value(v, name), {}};
    out = static_cast<Int>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) return Fault{invalid_value(v, name), {}};  // negative
  return Fault{invalid_type(v, name), {}};
}

template <typename Int>
std::optional<Fault> read_signed(const Json& v, Int& out, std::string_view name) {
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) return Fault{invalid_value(v, name), {}};
    out = static_cast<Int>(u);
    return std::nullopt;
  }
  if (v.is_number_integer()) {
    const auto s = v.get<std::int64_t>();
    if (s < std::numeric_limits<Int>::min() || s > std::numeric_limits<Int>::max())
      return Fault{invalid_value(v, name), {}};
    out = static_cast<Int>(s);
    return std::nullopt;
  }
  return Fault{invalid_type(v, name), {}};
}

}  // namespace

std::optional<Fault> read_u32(const Json& v, std::uint32_t& out) { return read_unsigned(v, out, "u32"); }
std::optional<Fault> read_u64(const Json& v, std::uint64_t& out) { return read_unsigned(v, out, "u64"); }
std::optional<Fault> read_i64(const Json& v, std::int64_t& out) { return read_signed(v, out, "i64"); }

Setter boolean(bool& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (!v.is_boolean()) return Fault{invalid_type(v, "a boolean"), {}};
    out = v.get<bool>();
    return std::nullopt;
  };
}

Setter opt_boolean(std::optional<bool>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    if (!v.is_boolean()) return Fault{invalid_type(v, "a boolean"), {}};
    out = v.get<bool>();
    return std::nullopt;
  };
}

Setter u8_opt(std::optional<std::uint8_t>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    std::uint8_t x = 0;
    if (auto f = read_unsigned(v, x, "u8")) return f;
    out = x;
    return std::nullopt;
  };
}

Setter u32(std::uint32_t& out) {
  return [&out](const Json& v) { return read_unsigned(v, out, "u32"); };
}

Setter opt_u32(std::optional<std::uint32_t>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    std::uint32_t x = 0;
    if (auto f = read_unsigned(v, x, "u32")) return f;
    out = x;
    return std::nullopt;
  };
}

Setter u64(std::uint64_t& out) {
  return [&out](const Json& v) { return read_unsigned(v, out, "u64"); };
}
Setter i32(std::int32_t& out) {
  return [&out](const Json& v) { return read_signed(v, out, "i32"); };
}
Setter i64(std::int64_t& out) {
  return [&out](const Json& v) { return read_signed(v, out, "i64"); };
}

Setter opt_i64(std::optional<std::int64_t>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    std::int64_t x = 0;
    if (auto f = read_signed(v, x, "i64")) return f;
    out = x;
    return std::nullopt;
  };
}

Setter text(std::string& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (!v.is_string()) return Fault{invalid_type(v, "a string"), {}};
    out = v.get<std::string>();
    return std::nullopt;
  };
}

Setter opt_text(std::optional<std::string>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (v.is_null()) {
      out.reset();
      return std::nullopt;
    }
    if (!v.is_string()) return Fault{invalid_type(v, "a string"), {}};
    out = v.get<std::string>();
    return std::nullopt;
  };
}

Setter text_list(std::vector<std::string>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (!v.is_array()) return Fault{invalid_type(v, "a sequence"), {}};
    std::vector<std::string> list;
    list.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_string()) return Fault{invalid_type(v[i], "a string"), {std::to_string(i)}};
      list.push_back(v[i].get<std::string>());
    }
    out = std::move(list);
    return std::nullopt;
  };
}

Setter i64_list(std::vector<std::int64_t>& out) {
  return [&out](const Json& v) -> std::optional<Fault> {
    if (!v.is_array()) return Fault{invalid_type(v, "a sequence"), {}};
    std::vector<std::int64_t> list;
    list.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      std::int64_t x = 0;
      if (auto f = read_signed(v[i], x, "i64")) {
        f->path.insert(f->path.begin(), std::to_string(i));
        return f;
      }
      list.push_back(x);
    }
    out = std::move(list);
    return std::nullopt;
  };
}

core::DuplicateKeys duplicates_at(const Shape& root, std::span<const std::string> path) {
  const Shape* s = &root;
  for (const auto& part : path) {
    if (!s || s->kind == Shape::Kind::Opaque) return core::DuplicateKeys::KeepLast;
    if (s->kind == Shape::Kind::Record) {
      auto it = s->members.find(part);
      s = it == s->members.end() ? s->other : it->second;
    } else {
      s = s->element;
    }
  }
  if (!s) return core::DuplicateKeys::KeepLast;
  switch (s->kind) {
    case Shape::Kind::Map:
    case Shape::Kind::Opaque: return core::DuplicateKeys::KeepLast;
    default: return core::DuplicateKeys::Error;
  }
}

const Shape& all_records() {
  static Shape shape;
  static const bool linked = (shape.other = &shape, true);
  (void)linked;
  return shape;
}

std::string write_pretty(const Json& v) { return core::write_pretty(v); }

}  // namespace qz::app::routine::detail
