#pragma once
// Compact JSON text written straight from a program's records, without
// building a tree first: a store of thousands of records costs one pass over
// them and one growing string, where a tree would cost a node, a key copy and
// an allocation per value before the writer's own pass. The text is byte for
// byte what write_compact gives for the tree of the same values in the same
// order (strings escaped alike, floats in the same form, non-finite ones as
// null).
//
//   JsonWriter w(out);
//   w.begin_object().key("v").value(1).key("ids").begin_array();
//   for (const auto& id : ids) w.value(id);
//   w.end_array().end_object();
//
// The writer adds the commas; the caller keeps the nesting right (a key
// before each member's value, every container closed).

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::core {

// The writers' appending forms: the compact text of `value`, and `text` as a
// JSON string, both added to the end of `out`.
void append_compact(std::string& out, const Json& value);
void append_json_string(std::string& out, std::string_view text);

class JsonWriter {
 public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }

  JsonWriter& key(std::string_view name) {
    comma();
    append_json_string(out_, name);
    out_.push_back(':');
    after_key_ = true;
    return *this;
  }

  JsonWriter& value(std::string_view text) {
    comma();
    append_json_string(out_, text);
    return *this;
  }
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(std::nullptr_t) { return raw("null"); }
  JsonWriter& value(double x) {
    comma();
    if (std::isfinite(x))
      append_float(out_, x);
    else
      out_ += "null";
    return *this;
  }
  // Integers of any width and signedness are written as whole numbers.
  template <std::integral T>
  JsonWriter& value(T n) {
    if constexpr (std::same_as<T, bool>) {
      return raw(n ? "true" : "false");
    } else {
      comma();
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, n);
      out_.append(buf, r.ptr);
      return *this;
    }
  }
  JsonWriter& value(const Json& v) {
    comma();
    append_compact(out_, v);
    return *this;
  }
  // A value that may be missing: null when it is.
  template <typename T>
  JsonWriter& value(const std::optional<T>& v) {
    return v ? value(*v) : value(nullptr);
  }

  // The member `name` with `v` as its value.
  template <typename T>
  JsonWriter& member(std::string_view name, const T& v) {
    return key(name).value(v);
  }

 private:
  // Before a value or a key: a comma unless it is the first in its container
  // or the value of the key just written.
  void comma() {
    if (after_key_) {
      after_key_ = false;
    } else if (!first_) {
      out_.push_back(',');
    }
    first_ = false;
  }
  JsonWriter& open(char c) {
    comma();
    out_.push_back(c);
    first_ = true;
    return *this;
  }
  JsonWriter& close(char c) {
    out_.push_back(c);
    first_ = false;
    after_key_ = false;
    return *this;
  }
  JsonWriter& raw(const char* text) {
    comma();
    out_ += text;
    return *this;
  }

  std::string& out_;
  bool first_ = true;
  bool after_key_ = false;
};

}  // namespace qz::core
