#include "src/screen/ocr_text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "core/text.h"

namespace qz::app::screen {

namespace {

bool kept(UChar32 c) {
  if (c == U' ') return true;
  switch (u_charType(c)) {
    case U_UPPERCASE_LETTER:
    case U_LOWERCASE_LETTER:
    case U_TITLECASE_LETTER:
    case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER: return true;
    default: return false;
  }
}

}  // namespace

std::string lower_case(std::string_view text) {
  // Bad bytes are left out before ICU sees the text.
  std::string clean;
  clean.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t n = core::utf8_sequence_length(text.substr(pos));
    if (n == 0) {
      ++pos;
      continue;
    }
    clean.append(text.substr(pos, n));
    pos += n;
  }
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(clean);
  lower.toLower(icu::Locale::getRoot());
  std::string out;
  lower.toUTF8String(out);
  return out;
}

std::string normalize_ocr_text(std::string_view text) {
  std::string lower = lower_case(text);
  std::string out;
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    char32_t c = core::next_code_point(lower, pos);
    if (c == U'ё') c = U'е';
    if (kept(static_cast<UChar32>(c))) core::append_utf8(out, c);
  }
  std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t start = pos;
    char32_t c = core::next_code_point(text, pos);
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
    } else {
      current.append(text.substr(start, pos - start));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

bool all_letters(std::string_view text) {
  if (text.empty()) return false;
  for (std::size_t pos = 0; pos < text.size();)
    if (!u_isalpha(static_cast<UChar32>(core::next_code_point(text, pos)))) return false;
  return true;
}

std::string numeric_part(std::string_view text) {
  auto is_num = [](char c) { return (c >= '0' && c <= '9') || c == ',' || c == '.'; };
  std::size_t first = std::string_view::npos, last = 0;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (is_num(text[i])) {
      if (first == std::string_view::npos) first = i;
      last = i;
    }
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace qz::app::screen
