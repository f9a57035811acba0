#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "core/json_builder.h"
#include "core/json_members.h"
#include "core/json_writer.h"
#include "core/text.h"

namespace qz::core {

std::string JsonError::text() const {
  return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

JsonError json_error_at(std::string_view text, std::size_t offset, std::string message) {
  int line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return JsonError{std::move(message), line, static_cast<int>(offset - line_start) + 1};
}

namespace {

using detail::Members;
using detail::members_of;

// Finds a member of the object being read by its name, so that reading an
// object of n members costs n lookups rather than the n*n/2 key compares of
// the ordered map's own search. A small object is searched in place; from
// `kIndexFrom` members on, an open addressing table of positions is kept.
// Keys are always compared against the object itself, whose members are
// only ever appended, so the table holds no pointer into it.
class MemberIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  // The position of `key` in `members`, or npos.
  std::size_t find(const Members& members, std::string_view key) {
    if (members.size() < kIndexFrom) {
      for (std::size_t at = 0; at < members.size(); ++at) {
        if (members[at].first == key) return at;
      }
      return npos;
    }
    if (slots_.size() < slots_for(members.size() + 1)) rebuild(members, slots_for(members.size() + 1));
    hash_ = std::hash<std::string_view>{}(key);
    const std::size_t mask = slots_.size() - 1;
    for (slot_ = hash_ & mask; slots_[slot_] != 0; slot_ = (slot_ + 1) & mask) {
      const std::size_t at = slots_[slot_] - 1;
      if (hashes_[at] == hash_ && members[at].first == key) return at;
    }
    return npos;
  }

  // The member just appended to `members`, after a `find` of its key that
  // found nothing.
  void appended(const Members& members) {
    if (slots_.empty()) return;  // still searched in place
    hashes_.push_back(hash_);
    slots_[slot_] = members.size();
  }

 private:
  static constexpr std::size_t kIndexFrom = 8;

  // Free slots stay above half of the table.
  static std::size_t slots_for(std::size_t members) {
    std::size_t n = 32;
    while (n < members * 2 + 2) n *= 2;
    return n;
  }

  void rebuild(const Members& members, std::size_t slots) {
    hashes_.resize(members.size());
    for (std::size_t at = 0; at < members.size(); ++at) hashes_[at] = std::hash<std::string_view>{}(members[at].first);
    slots_.assign(slots, 0);
    const std::size_t mask = slots - 1;
    for (std::size_t at = 0; at < members.size(); ++at) {
      std::size_t i = hashes_[at] & mask;
      while (slots_[i] != 0) i = (i + 1) & mask;
      slots_[i] = at + 1;
    }
  }

  std::vector<std::size_t> hashes_;  // of the members' keys, by position
  std::vector<std::size_t> slots_;   // 0 for free, else a position plus 1; a power of two long
  std::size_t hash_ = 0;             // of the key last looked for
  std::size_t slot_ = 0;             // where that key would go
};

class Parser {
 public:
  Parser(std::string_view text, ParseOptions options) : s_(text), opt_(options) {}

  std::expected<Json, JsonError> run() {
    Json out;
    skip_ws();
    if (!parse_value(out, 0)) return std::unexpected(err_);
    skip_ws();
    if (pos_ != s_.size()) {
      fail("trailing characters after the value");
      return std::unexpected(err_);
    }
    return out;
  }

 private:
  std::string_view s_;
  ParseOptions opt_;
  std::size_t pos_ = 0;
  JsonError err_;

  // Member names and array indices leading to the value being read; kept
  // only when a caller asked for per-path rules or positions.
  std::vector<std::string> path_;
  bool track_paths() const { return opt_.duplicates_at || opt_.on_value; }

  bool fail(std::string message, std::size_t at) {
    err_ = json_error_at(s_, at, std::move(message));
    return false;
  }
  bool fail(std::string message) { return fail(std::move(message), pos_); }

  void skip_ws() {
    while (pos_ < s_.size()) {
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++pos_;
      } else {
        break;
      }
    }
  }

  bool literal(std::string_view word) {
    if (s_.substr(pos_, word.size()) != word) return fail("invalid literal");
    pos_ += word.size();
    return true;
  }

  bool parse_value(Json& out, int depth) {
    if (pos_ >= s_.size()) return fail("unexpected end of input");
    if (opt_.on_value) opt_.on_value(path_, pos_);
    char c = s_[pos_];
    switch (c) {
      case '{': return parse_object(out, depth + 1);
      case '[': return parse_array(out, depth + 1);
      case '"': {
        std::string str;
        if (!parse_string(str)) return false;
        out = std::move(str);
        return true;
      }
      case 't':
        if (!literal("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!literal("null")) return false;
        out = nullptr;
        return true;
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
        return fail("unexpected character");
    }
  }

  bool parse_object(Json& out, int depth) {
    if (depth > opt_.max_depth) return fail("nesting too deep");
    ++pos_;  // '{'
    out = Json::object();
    DuplicateKeys duplicates = opt_.duplicates_at ? opt_.duplicates_at(path_) : opt_.duplicates;
    MemberIndex index;
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_ws();
      if (pos_ >= s_.size()) return fail("unexpected end of input");
      if (s_[pos_] != '"') return fail("expected a member name");
      std::size_t key_at = pos_;
      std::string key;
      if (!parse_string(key)) return false;
      skip_ws();
      if (pos_ >= s_.size() || s_[pos_] != ':') return fail("expected ':'");
      ++pos_;
      skip_ws();
      Json value;
      if (track_paths()) path_.push_back(key);
      if (!parse_value(value, depth)) return false;
      if (track_paths()) path_.pop_back();
      Members& members = members_of(out);
      const std::size_t at = index.find(members, key);
      if (at != MemberIndex::npos) {
        if (duplicates == DuplicateKeys::Error) return fail("duplicate key \"" + key + "\"", key_at);
        members[at].second = std::move(value);
      } else {
        append_member(out, std::move(key), std::move(value));
        index.appended(members);
      }
      skip_ws();
      if (pos_ >= s_.size()) return fail("unexpected end of input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or '}'");
    }
  }

  bool parse_array(Json& out, int depth) {
    if (depth > opt_.max_depth) return fail("nesting too deep");
    ++pos_;  // '['
    out = Json::array();
    skip_ws();
    if (pos_ < s_.size() && s_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      skip_ws();
      Json value;
      if (track_paths()) path_.push_back(std::to_string(out.size()));
      if (!parse_value(value, depth)) return false;
      if (track_paths()) path_.pop_back();
      out.push_back(std::move(value));
      skip_ws();
      if (pos_ >= s_.size()) return fail("unexpected end of input");
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return fail("expected ',' or ']'");
    }
  }

  bool hex4(unsigned& value) {
    if (pos_ + 4 > s_.size()) return fail("unexpected end of input in \\u escape");
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_ + i];
      value <<= 4;
      if (c >= '0' && c <= '9') {
        value |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        value |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return fail("invalid \\u escape", pos_ + i);
      }
    }
    pos_ += 4;
    return true;
  }

  bool parse_string(std::string& out) {
    ++pos_;  // opening quote
    for (;;) {
      if (pos_ >= s_.size()) return fail("unterminated string");
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail("control character in string");
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return fail("unterminated string");
        char e = s_[pos_ + 1];
        std::size_t esc_at = pos_;
        pos_ += 2;
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            unsigned cp = 0;
            if (!hex4(cp)) return false;
            if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone surrogate escape", esc_at);
            if (cp >= 0xD800 && cp <= 0xDBFF) {
              unsigned low = 0;
              if (pos_ + 2 > s_.size() || s_[pos_] != '\\' || s_[pos_ + 1] != 'u') {
                return fail("lone surrogate escape", esc_at);
              }
              pos_ += 2;
              if (!hex4(low)) return false;
              if (low < 0xDC00 || low > 0xDFFF) return fail("lone surrogate escape", esc_at);
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            append_utf8(out, static_cast<char32_t>(cp));
            break;
          }
          default: return fail("invalid escape", esc_at);
        }
        continue;
      }
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++pos_;
        continue;
      }
      std::size_t len = utf8_sequence_length(s_.substr(pos_));
      if (len == 0) return fail("invalid UTF-8");
      out.append(s_.substr(pos_, len));
      pos_ += len;
    }
  }

  bool parse_number(Json& out) {
    std::size_t start = pos_;
    bool negative = false;
    bool is_float = false;
    if (s_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    auto digit = [&](std::size_t i) { return i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; };
    if (!digit(pos_)) return fail("invalid number");
    if (s_[pos_] == '0') {
      ++pos_;
      if (digit(pos_)) return fail("leading zero in number", start);
    } else {
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      is_float = true;
      ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      is_float = true;
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (!digit(pos_)) return fail("invalid number");
      while (digit(pos_)) ++pos_;
    }
    const char* first = s_.data() + start;
    const char* last = s_.data() + pos_;
    if (!is_float) {
      if (negative) {
        std::int64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out = v;
          return true;
        }
      } else {
        std::uint64_t v = 0;
        auto r = std::from_chars(first, last, v);
        if (r.ec == std::errc() && r.ptr == last) {
          out = v;
          return true;
        }
      }
      // Too large for a 64-bit integer: read it as a float below.
    }
    double d = 0;
    auto r = std::from_chars(first, last, d);
    if (r.ec == std::errc::result_out_of_range) {
      // Underflow reads as zero of the right sign; overflow is an error.
      bool tiny = false;
      for (const char* p = first; p != last; ++p) {
        if (*p == 'e' || *p == 'E') {
          tiny = p + 1 != last && p[1] == '-';
          break;
        }
      }
      if (!tiny) return fail("number out of range", start);
      out = negative ? -0.0 : 0.0;
      return true;
    }
    if (r.ec != std::errc() || r.ptr != last) return fail("invalid number", start);
    out = d;
    return true;
  }
};

void write_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out.push_back('"');
  // Runs of characters that need no escape are appended whole.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 15]);
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

template <typename Integer>
void write_integer(std::string& out, Integer n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

void write_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: write_integer(out, v.get<std::int64_t>()); break;
    case Json::value_t::number_unsigned: write_integer(out, v.get<std::uint64_t>()); break;
    case Json::value_t::number_float: {
      double d = v.get<double>();
      if (std::isfinite(d)) {
        append_float(out, d);
      } else {
        out += "null";
      }
      break;
    }
    case Json::value_t::string: write_string(out, v.get_ref<const std::string&>()); break;
    case Json::value_t::binary:
    case Json::value_t::discarded: out += "null"; break;
    default: break;
  }
}

void write_value(std::string& out, const Json& v, int indent, int level) {
  auto newline = [&](int lvl) {
    if (indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent * lvl), ' ');
  };
  if (v.is_object()) {
    if (v.empty()) {
      out += "{}";
      return;
    }
    out.push_back('{');
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (!first) out.push_back(',');
      first = false;
      newline(level + 1);
      write_string(out, it.key());
      out += indent < 0 ? ":" : ": ";
      write_value(out, it.value(), indent, level + 1);
    }
    newline(level);
    out.push_back('}');
  } else if (v.is_array()) {
    if (v.empty()) {
      out += "[]";
      return;
    }
    out.push_back('[');
    bool first = true;
    for (const auto& e : v) {
      if (!first) out.push_back(',');
      first = false;
      newline(level + 1);
      write_value(out, e, indent, level + 1);
    }
    newline(level);
    out.push_back(']');
  } else {
    write_scalar(out, v);
  }
}

}  // namespace

std::expected<Json, JsonError> parse_json(std::string_view text, ParseOptions options) {
  return Parser(text, options).run();
}

void append_float(std::string& out, double value) {
  if (value == 0.0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits in scientific form: d[.ddd]e[+-]X.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  std::size_t epos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, epos)) {
    if (c != '.') digits.push_back(c);
  }
  int exp = 0;
  std::string_view es = sci.substr(epos + 1);
  if (!es.empty() && es.front() == '+') es.remove_prefix(1);
  std::from_chars(es.data(), es.data() + es.size(), exp);
  const int n = static_cast<int>(digits.size());
  if (std::signbit(value)) out.push_back('-');
  if (exp < -4 || exp >= 16) {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(exp < 0 ? '-' : '+');
    int a = exp < 0 ? -exp : exp;
    if (a < 10) out.push_back('0');
    out += std::to_string(a);
  } else if (exp < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out += digits;
  } else if (exp + 1 < n) {
    out.append(digits, 0, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exp + 1));
  } else {
    out += digits;
    out.append(static_cast<std::size_t>(exp + 1 - n), '0');
    out += ".0";
  }
}

void append_compact(std::string& out, const Json& value) { write_value(out, value, -1, 0); }

void append_json_string(std::string& out, std::string_view text) { write_string(out, text); }

std::string write_compact(const Json& value) {
  std::string out;
  write_value(out, value, -1, 0);
  return out;
}

std::string write_pretty(const Json& value) {
  std::string out;
  write_value(out, value, 2, 0);
  return out;
}

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<bool> get_bool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}

std::optional<std::string_view> get_string(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return std::string_view(value.get_ref<const std::string&>());
}

std::optional<std::int64_t> get_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

std::optional<std::uint64_t> get_u64(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    auto i = value.get<std::int64_t>();
    if (i < 0) return std::nullopt;
    return static_cast<std::uint64_t>(i);
  }
  return std::nullopt;
}

std::optional<double> get_f64(const Json& value) {
  if (value.is_number_float()) return value.get<double>();
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return std::nullopt;
}

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer: return "integer `" + std::to_string(v.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned: return "integer `" + std::to_string(v.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: {
      std::string out = "floating point `";
      append_float(out, v.get<double>());
      return out + "`";
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      if (!is_valid_utf8(s)) return "string with a lone surrogate";
      return "string \"" + std::string(take_code_points(s, 40)) + "\"";
    }
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace qz::core
