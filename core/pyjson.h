#pragma once
// The canonical JSON writer used where a document is hashed (the account
// fingerprint): the same value always gives the same bytes, whatever order
// its members were inserted in. Its output equals Python's
// json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=True).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::core {

// Appends the canonical text of `value`: object keys sorted by their UTF-8
// bytes, no whitespace, pure ASCII output, floats in the shortest form that
// reads back (exponent form below 1e-4 and from 1e16, ".0" on integral
// values), non-finite floats as the bare words NaN, Infinity, -Infinity.
void write_pyjson(std::string& out, const Json& value);

// Takes canonical text in pieces, so that a large document is hashed while
// it is written instead of being written whole first. The writer appends to
// `text` and calls drain() (which takes the text and clears it) whenever
// `text` holds PYJSON_PIECE bytes or more at the end of a value, and once at
// the end; the bytes handed over are exactly those of the one-piece writer.
inline constexpr std::size_t PYJSON_PIECE = 64 * 1024;
class PyjsonSink {
 public:
  virtual ~PyjsonSink() = default;
  std::string text;
  virtual void drain() = 0;
};
void write_pyjson(PyjsonSink& sink, const Json& value);

// The canonical texts of an array's items, each written as soon as the item
// is made, while it is still in the processor's cache; the array's text is
// then handed to a sink from these texts instead of walking the items again
// (a large document's items lie all over the heap). The items may be put in
// another order after they are written, as long as the same order is given
// here.
class PyjsonItems {
 public:
  // Writes the canonical text of the next item; items are numbered from 0.
  void add(const Json& item);
  std::size_t size() const { return items_.size(); }
  // Takes over the texts of `more` as the next items, in their order (before
  // any order is set); their bytes are moved, not copied.
  void append(PyjsonItems&& more);
  // The array's items come in this order: order[i] is the number of the
  // item at position i, each number once. Without it, the order they came in.
  void set_order(std::vector<std::uint32_t> order) { order_ = std::move(order); }
  // Appends the canonical text of the array to the sink, draining it as
  // write_pyjson does; the bytes equal write_pyjson of the array.
  void write_array(PyjsonSink& sink) const;

 private:
  struct Item {
    std::size_t chunk, offset, length;
  };
  // Texts in chunks of about a mebibyte; no item spans two.
  std::vector<std::string> chunks_;
  std::vector<Item> items_;
  std::vector<std::uint32_t> order_;
  std::size_t chunk_limit_ = 0;  // the size at which the last chunk is full
};

// Appends one JSON string literal, quotes included, escaping every character
// outside U+0020..U+007E (astral characters as two UTF-16 escapes).
void write_pyjson_string(std::string& out, std::string_view text);

}  // namespace qz::core
