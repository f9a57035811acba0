#include "src/shell/call.h"

#include <utility>

#include "core/text.h"
#include "core/ui_log.h"

namespace qz::app::shell {

struct Responder::State {
  Sink sink;
  std::string command;
  std::atomic<bool> done{false};

  bool deliver(Reply reply) {
    if (done.exchange(true)) return false;
    try {
      if (sink) sink(std::move(reply));
    } catch (...) {
      // A transport that throws must not take the caller down with it.
      core::log_diag("responder of " + command + " threw");
    }
    return true;
  }

  ~State() {
    if (!done.load()) deliver(std::unexpected("command " + command + " was not answered"));
  }
};

Responder::Responder(Sink sink, std::string command) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->command = std::move(command);
}

bool Responder::resolve(std::string json_text) const { return answer(std::move(json_text)); }

bool Responder::reject(std::string message) const { return answer(std::unexpected(std::move(message))); }

bool Responder::answer(Reply reply) const {
  if (!state_) return false;
  return state_->deliver(std::move(reply));
}

bool Responder::answered() const { return state_ && state_->done.load(); }

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

unsigned hex_value(std::string_view h) {
  unsigned v = 0;
  for (char c : h) {
    v <<= 4;
    if (c >= '0' && c <= '9')
      v |= static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      v |= static_cast<unsigned>(c - 'a' + 10);
    else
      v |= static_cast<unsigned>(c - 'A' + 10);
  }
  return v;
}

// The \uXXXX escape starting at `i` (pointing at the backslash), or none.
std::optional<unsigned> escape_at(std::string_view s, std::size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return std::nullopt;
  for (std::size_t k = 2; k < 6; ++k)
    if (!is_hex(s[i + k])) return std::nullopt;
  return hex_value(s.substr(i + 2, 4));
}

// Inside string literals: an escaped NUL becomes NUL '0', a lone surrogate
// escape becomes NUL '1' and its four hex digits. Raw NUL cannot appear in
// JSON text, so the marks cannot collide with anything the page sent.
std::string mark_lone_surrogates(std::string_view s, bool& changed) {
  std::string out;
  out.reserve(s.size() + 16);
  bool in_string = false;
  for (std::size_t i = 0; i < s.size();) {
    char c = s[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '\\') {
      out.push_back(c);
      ++i;
      continue;
    }
    auto cp = escape_at(s, i);
    if (!cp) {
      // Any other escape is copied whole (two characters).
      out.append(s.substr(i, std::min<std::size_t>(2, s.size() - i)));
      i += 2;
      continue;
    }
    if (*cp == 0) {
      out += "\\u0000\\u0030";
      changed = true;
      i += 6;
      continue;
    }
    if (*cp >= 0xD800 && *cp <= 0xDBFF) {
      auto low = escape_at(s, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        out.append(s.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (*cp >= 0xD800 && *cp <= 0xDFFF) {
      out += "\\u0000\\u0031";
      out.append(s.substr(i + 2, 4));
      changed = true;
      i += 6;
      continue;
    }
    out.append(s.substr(i, 6));
    i += 6;
  }
  return out;
}

std::string unmark(const std::string& s) {
  if (s.find('\0') == std::string::npos) return s;
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\0' || i + 1 >= s.size()) {
      out.push_back(s[i]);
      continue;
    }
    if (s[i + 1] == '0') {
      out.push_back('\0');
      ++i;
    } else if (s[i + 1] == '1' && i + 6 <= s.size()) {
      // The surrogate's three-byte form: not valid UTF-8, so every text
      // reader refuses it.
      unsigned cp = hex_value(std::string_view(s).substr(i + 2, 4));
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
      i += 5;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

Json unmark_tree(const Json& v) {
  if (v.is_string()) return unmark(v.get_ref<const std::string&>());
  if (v.is_array()) {
    Json out = Json::array();
    for (const auto& e : v) out.push_back(unmark_tree(e));
    return out;
  }
  if (v.is_object()) {
    Json out = Json::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[unmark(it.key())] = unmark_tree(it.value());
    return out;
  }
  return v;
}

}  // namespace

std::optional<Json> parse_call_args(std::string_view text) {
  core::ParseOptions options;
  // A page's object keeps the later of two equal member names, as the
  // page's own JSON does.
  options.duplicates = core::DuplicateKeys::KeepLast;
  if (auto v = core::parse_json(text, options)) return std::move(*v);
  bool changed = false;
  std::string marked = mark_lone_surrogates(text, changed);
  if (!changed) return std::nullopt;
  auto v = core::parse_json(marked, options);
  if (!v) return std::nullopt;
  return unmark_tree(*v);
}

bool is_clean_text_tree(const Json& value) {
  if (value.is_string()) return core::is_valid_utf8(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& e : value)
      if (!is_clean_text_tree(e)) return false;
    return true;
  }
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it)
      if (!core::is_valid_utf8(it.key()) || !is_clean_text_tree(it.value())) return false;
    return true;
  }
  return true;
}

Reply write_answer(const Json& value) {
  if (!is_clean_text_tree(value)) return std::unexpected("invalid UTF-8 in a string of the answer");
  return core::write_compact(value);
}

void respond_json(const Responder& responder, const Answer& answer) {
  if (!answer) {
    responder.reject(answer.error());
    return;
  }
  responder.answer(write_answer(*answer));
}

}  // namespace qz::app::shell
