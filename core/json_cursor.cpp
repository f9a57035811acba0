#include "core/json_cursor.h"

#include <charconv>
#include <system_error>

#include "core/text.h"

namespace qz::core {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void JsonCursor::skip_ws() {
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
    ++pos_;
  }
}

char JsonCursor::peek() {
  skip_ws();
  return pos_ < s_.size() ? s_[pos_] : '\0';
}

bool JsonCursor::null_next() {
  if (!ok_ || peek() != 'n') return false;
  if (s_.substr(pos_, 4) != "null") return fail();
  pos_ += 4;
  return true;
}

bool JsonCursor::begin_object() {
  if (!ok_ || peek() != '{') return fail();
  ++pos_;
  first_ = true;
  return true;
}

bool JsonCursor::member(std::string_view& name) {
  if (!ok_) return false;
  const char c = peek();
  if (first_) {
    first_ = false;
    if (c == '}') {
      ++pos_;
      return false;
    }
  } else if (c == '}') {
    ++pos_;
    return false;
  } else if (c == ',') {
    ++pos_;
  } else {
    return fail();
  }
  if (!string(name)) return false;
  if (peek() != ':') return fail();
  ++pos_;
  return true;
}

bool JsonCursor::begin_array() {
  if (!ok_ || peek() != '[') return fail();
  ++pos_;
  first_ = true;
  return true;
}

bool JsonCursor::item() {
  if (!ok_) return false;
  const char c = peek();
  if (first_) {
    first_ = false;
    if (c == ']') {
      ++pos_;
      return false;
    }
    return true;
  }
  if (c == ']') {
    ++pos_;
    return false;
  }
  if (c != ',') return fail();
  ++pos_;
  return true;
}

bool JsonCursor::string(std::string_view& out) {
  if (!ok_ || peek() != '"') return fail();
  const std::size_t start = ++pos_;
  while (pos_ < s_.size()) {
    const auto c = static_cast<unsigned char>(s_[pos_]);
    if (c == '"') {
      out = s_.substr(start, pos_ - start);
      ++pos_;
      return true;
    }
    // Escapes are left to the tree reader; raw control characters are errors.
    if (c == '\\' || c < 0x20) return fail();
    if (c < 0x80) {
      ++pos_;
      continue;
    }
    const std::size_t len = utf8_sequence_length(s_.substr(pos_));
    if (len == 0) return fail();
    pos_ += len;
  }
  return fail();
}

bool JsonCursor::boolean(bool& out) {
  if (!ok_) return false;
  const char c = peek();
  if (c == 't' && s_.substr(pos_, 4) == "true") {
    pos_ += 4;
    out = true;
    return true;
  }
  if (c == 'f' && s_.substr(pos_, 5) == "false") {
    pos_ += 5;
    out = false;
    return true;
  }
  return fail();
}

bool JsonCursor::integer_token(bool& negative, std::size_t& start, std::size_t& stop) {
  if (!ok_) return false;
  skip_ws();
  start = pos_;
  std::size_t p = pos_;
  negative = p < s_.size() && s_[p] == '-';
  if (negative) ++p;
  if (p >= s_.size() || !is_digit(s_[p])) return fail();
  if (s_[p] == '0') {
    ++p;
  } else {
    while (p < s_.size() && is_digit(s_[p])) ++p;
  }
  // A fraction, an exponent or a leading zero: not a plain integer.
  if (p < s_.size() && (s_[p] == '.' || s_[p] == 'e' || s_[p] == 'E' || is_digit(s_[p]))) return fail();
  stop = p;
  return true;
}

bool JsonCursor::i64(std::int64_t& out) {
  bool negative = false;
  std::size_t start = 0, stop = 0;
  if (!integer_token(negative, start, stop)) return false;
  const char* first = s_.data() + start;
  const char* last = s_.data() + stop;
  if (negative) {
    std::int64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return fail();
    out = v;
  } else {
    // Non-negative integers are read unsigned; those above the signed range are refused.
    std::uint64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || v > static_cast<std::uint64_t>(INT64_MAX)) return fail();
    out = static_cast<std::int64_t>(v);
  }
  pos_ = stop;
  return true;
}

bool JsonCursor::u64(std::uint64_t& out) {
  bool negative = false;
  std::size_t start = 0, stop = 0;
  if (!integer_token(negative, start, stop)) return false;
  const char* first = s_.data() + start;
  const char* last = s_.data() + stop;
  if (negative) {
    // Only a negative zero ("-0", a signed 0) is in range.
    std::int64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last || v != 0) return fail();
    out = 0;
  } else {
    std::uint64_t v = 0;
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last) return fail();
    out = v;
  }
  pos_ = stop;
  return true;
}

bool JsonCursor::number(double& out) {
  if (!ok_) return false;
  skip_ws();
  const std::size_t start = pos_;
  std::size_t p = pos_;
  const bool negative = p < s_.size() && s_[p] == '-';
  if (negative) ++p;
  auto digit = [this](std::size_t i) { return i < s_.size() && is_digit(s_[i]); };
  if (!digit(p)) return fail();
  if (s_[p] == '0') {
    ++p;
    if (digit(p)) return fail();
  } else {
    while (digit(p)) ++p;
  }
  bool is_float = false;
  if (p < s_.size() && s_[p] == '.') {
    is_float = true;
    ++p;
    if (!digit(p)) return fail();
    while (digit(p)) ++p;
  }
  if (p < s_.size() && (s_[p] == 'e' || s_[p] == 'E')) {
    is_float = true;
    ++p;
    if (p < s_.size() && (s_[p] == '+' || s_[p] == '-')) ++p;
    if (!digit(p)) return fail();
    while (digit(p)) ++p;
  }
  const char* first = s_.data() + start;
  const char* last = s_.data() + p;
  pos_ = p;
  if (!is_float) {
    // Integers that fit are integers of the tree, read as a double from there.
    if (negative) {
      std::int64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out = static_cast<double>(v);
        return true;
      }
    } else {
      std::uint64_t v = 0;
      const auto r = std::from_chars(first, last, v);
      if (r.ec == std::errc() && r.ptr == last) {
        out = static_cast<double>(v);
        return true;
      }
    }
  }
  double d = 0;
  const auto r = std::from_chars(first, last, d);
  if (r.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero of the right sign; overflow is an error.
    bool tiny = false;
    for (const char* q = first; q != last; ++q) {
      if (*q == 'e' || *q == 'E') {
        tiny = q + 1 != last && q[1] == '-';
        break;
      }
    }
    if (!tiny) return fail();
    out = negative ? -0.0 : 0.0;
    return true;
  }
  if (r.ec != std::errc() || r.ptr != last) return fail();
  out = d;
  return true;
}

bool JsonCursor::skip(std::string_view& raw) {
  if (!ok_) return false;
  skip_ws();
  const std::size_t start = pos_;
  std::size_t depth = 0;
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == '"') {
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') pos_ += s_[pos_] == '\\' ? 2 : 1;
      if (pos_ >= s_.size()) return fail();
      ++pos_;
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == '}' || c == ']') {
      if (depth == 0) break;  // the end of the container holding the value
      --depth;
      ++pos_;
    } else if (c == ',' && depth == 0) {
      break;
    } else {
      ++pos_;
    }
    if (depth == 0 && (c == '"' || c == '}' || c == ']')) break;
  }
  if (depth != 0 || pos_ == start) return fail();
  raw = s_.substr(start, pos_ - start);
  first_ = false;
  return true;
}

bool JsonCursor::end() {
  if (!ok_) return false;
  skip_ws();
  if (pos_ != s_.size()) return fail();
  return true;
}

}  // namespace qz::core
