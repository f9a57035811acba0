#pragma once
// The canonical JSON writer used where a document is hashed (the account
// fingerprint): the same value always gives the same bytes, whatever order
// its members were inserted in. Its output equals Python's
// json.dumps(v, sort_keys=True, separators=(',', ':'), ensure_ascii=True).

#include <cstddef>
#include <string>
#include <string_view>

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

// Appends one JSON string literal, quotes included, escaping every character
// outside U+0020..U+007E (astral characters as two UTF-16 escapes).
void write_pyjson_string(std::string& out, std::string_view text);

}  // namespace qz::core
