#pragma once
// UTF-8 helpers shared by the JSON reader, the logs and the game reader.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qz::core {

// Length of the well-formed UTF-8 sequence at the start of `s` (1 to 4), or 0
// when it is not one (overlong forms, encoded surrogates, values above
// U+10FFFF, truncated sequences and stray continuation bytes are refused).
std::size_t utf8_sequence_length(std::string_view s);

bool is_valid_utf8(std::string_view s);

// Appends the UTF-8 form of a Unicode scalar value; anything that is not one
// (a surrogate, a value above U+10FFFF) is written as U+FFFD.
void append_utf8(std::string& out, char32_t cp);

// Decodes the scalar value at `s[pos]` of valid UTF-8 and advances `pos`.
// Invalid bytes decode as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& pos);

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::span<const char16_t> units);

// The first `max_chars` scalar values of valid UTF-8 text (never cut inside a sequence).
std::string_view take_code_points(std::string_view s, std::size_t max_chars);

}  // namespace qz::core
