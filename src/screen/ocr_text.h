#pragma once
// The form in which recognised texts and the phrases they are compared with
// are matched, and the small text helpers of the readers of the screen.

#include <string>
#include <string_view>
#include <vector>

namespace qz::app::screen {

// Full Unicode lower case in the root locale (final sigma included), as
// Python's str.lower(). Invalid UTF-8 bytes are dropped.
std::string lower_case(std::string_view text);

// Full Unicode lower case; "ё" as "е"; only letters, numbers (of every
// kind: digits, letter-numbers, other numbers) and the space kept, every
// other character dropped (not replaced); outer spaces trimmed. Inner runs
// of spaces stay as they are. Invalid UTF-8 bytes are dropped.
std::string normalize_ocr_text(std::string_view text);

// The pieces between runs of Unicode white space, empty pieces dropped.
std::vector<std::string> split_words(std::string_view text);

// True when every character is a Unicode letter (and there is one at least).
bool all_letters(std::string_view text);

// From the first ASCII digit, ',' or '.' to the last one, both included
// (whatever lies between stays); empty when there is none.
std::string numeric_part(std::string_view text);

}  // namespace qz::app::screen
