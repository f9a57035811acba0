#pragma once
// A forward reader over JSON text, for store readers that fill their records
// straight from a file's text instead of building a tree and walking it.
//
// It accepts a subset of what `parse_json` accepts and reads it with the same
// meaning: strings without escapes (read as views into the text), integers
// and numbers of the same forms and ranges, the same white space. Anything
// else (an escape, a malformed token, a value of another kind than the step
// asks for) fails the cursor, and a failed cursor stays failed. A reader
// built on it answers "not sure" on failure and leaves the document to the
// tree reader, which then decides and names the error: the cursor only makes
// the common case fast, never a different decision.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace qz::core {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text) : s_(text) {}

  // No step has failed.
  bool ok() const { return ok_; }
  // Marks the cursor failed; always false, for `return cursor.fail();`.
  bool fail() {
    ok_ = false;
    return false;
  }

  // The next character after white space, '\0' at the end of the text.
  char peek();
  // Consumes a null when one is next.
  bool null_next();

  // Objects: `begin_object` consumes the '{'; each `member` reads the next
  // member's name (a view into the text) and its ':', leaving its value to
  // be read; false at the closing '}' (consumed) and on failure.
  bool begin_object();
  bool member(std::string_view& name);
  // Arrays likewise: `item` is true when another element follows.
  bool begin_array();
  bool item();

  bool string(std::string_view& out);
  bool boolean(bool& out);
  // Integers written without fraction or exponent, within range (the tree
  // reader's integers that `get_i64` / `get_u64` accept).
  bool i64(std::int64_t& out);
  bool u64(std::uint64_t& out);
  // Any number, as `get_f64` reads the tree reader's number.
  bool number(double& out);
  // Any value: its text, found by bracket and string structure only. The
  // caller checks it (e.g. with `parse_json`) before relying on it.
  bool skip(std::string_view& raw);

  // Nothing but white space remains.
  bool end();

 private:
  void skip_ws();
  // The extent of an integer token at the position; false when the token is
  // not a plain integer (a fraction or exponent follows, or it is malformed).
  bool integer_token(bool& negative, std::size_t& start, std::size_t& stop);

  std::string_view s_;
  std::size_t pos_ = 0;
  bool ok_ = true;
  bool first_ = false;  // the container just opened has not had a member or item yet
};

// Helpers of the record readers built on the cursor.

// A record's member once read, by its bit in `seen`: a member given twice
// fails the reader, as the tree reader's duplicate rule does.
inline bool first_time(unsigned& seen, unsigned bit) {
  if (seen & bit) return false;
  seen |= bit;
  return true;
}

// A record: an object whose members `member(name, seen)` reads, answering
// false for a member it cannot read or does not know (it marks each member
// read in `seen` through `first_time`). False too when a member of the bits
// `required` is missing.
template <typename Member>
bool read_record(JsonCursor& c, Member member, unsigned required = 0) {
  if (!c.begin_object()) return false;
  unsigned seen = 0;
  std::string_view name;
  while (c.member(name)) {
    if (!member(name, seen)) return c.fail();
  }
  return c.ok() && (seen & required) == required;
}

// An integer into a field of type T: a signed 64-bit field takes any integer
// `i64` accepts, an unsigned one an integer `u64` accepts up to T's maximum.
template <typename T>
bool read_whole(JsonCursor& c, T& out) {
  if constexpr (std::is_same_v<T, std::int64_t>) {
    return c.i64(out);
  } else {
    static_assert(std::is_unsigned_v<T>);
    std::uint64_t n = 0;
    if (!c.u64(n) || n > std::numeric_limits<T>::max()) return c.fail();
    out = static_cast<T>(n);
    return true;
  }
}

// An object of distinct keys into a sorted map, each value read by `read`
// into its new entry; a repeated key fails the reader.
template <typename Map, typename Read>
bool read_map(JsonCursor& c, Map& out, Read read) {
  if (!c.begin_object()) return false;
  std::string_view key;
  while (c.member(key)) {
    const std::size_t before = out.size();
    auto it = out.emplace_hint(out.end(), key, typename Map::mapped_type{});
    if (out.size() == before || !read(it->second)) return c.fail();
  }
  return c.ok();
}

// An object of distinct keys with integer values.
template <typename Map>
bool read_whole_map(JsonCursor& c, Map& out) {
  return read_map(c, out, [&c](typename Map::mapped_type& n) { return read_whole(c, n); });
}

}  // namespace qz::core
