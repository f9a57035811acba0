#include "core/pyjson.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/text.h"

namespace qz::core {

namespace {

void append_u16_escape(std::string& out, unsigned unit) {
  static const char* hex = "0123456789abcdef";
  out += "\\u";
  out.push_back(hex[(unit >> 12) & 15]);
  out.push_back(hex[(unit >> 8) & 15]);
  out.push_back(hex[(unit >> 4) & 15]);
  out.push_back(hex[unit & 15]);
}

}  // namespace

void write_pyjson_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = next_code_point(text, pos);
    switch (c) {
      case 0x08: out += "\\b"; continue;
      case 0x09: out += "\\t"; continue;
      case 0x0A: out += "\\n"; continue;
      case 0x0C: out += "\\f"; continue;
      case 0x0D: out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (c >= 0x20 && c <= 0x7E) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x10000) {
      append_u16_escape(out, static_cast<unsigned>(c));
    } else {
      unsigned v = static_cast<unsigned>(c) - 0x10000;
      append_u16_escape(out, 0xD800 + (v >> 10));
      append_u16_escape(out, 0xDC00 + (v & 0x3FF));
    }
  }
  out.push_back('"');
}

namespace {

void write_value(std::string& out, const Json& value, PyjsonSink* sink) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: out += std::to_string(value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: out += std::to_string(value.get<std::uint64_t>()); return;
    case Json::value_t::number_float: {
      double d = value.get<double>();
      if (std::isnan(d)) {
        out += "NaN";
      } else if (std::isinf(d)) {
        out += d > 0 ? "Infinity" : "-Infinity";
      } else {
        append_float(out, d);
      }
      return;
    }
    case Json::value_t::string: write_pyjson_string(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, e, sink);
        if (sink != nullptr && out.size() >= PYJSON_PIECE) sink->drain();
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object: {
      // Byte order of UTF-8 keys equals code point order.
      std::vector<std::pair<const std::string*, const Json*>> members;
      members.reserve(value.size());
      for (auto it = value.begin(); it != value.end(); ++it) members.emplace_back(&it.key(), &it.value());
      std::sort(members.begin(), members.end(),
                [](const auto& a, const auto& b) { return std::string_view(*a.first) < std::string_view(*b.first); });
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : members) {
        if (!first) out.push_back(',');
        first = false;
        write_pyjson_string(out, *k);
        out.push_back(':');
        write_value(out, *v, sink);
        if (sink != nullptr && out.size() >= PYJSON_PIECE) sink->drain();
      }
      out.push_back('}');
      return;
    }
    default: out += "null"; return;
  }
}

}  // namespace

void write_pyjson(std::string& out, const Json& value) { write_value(out, value, nullptr); }

void write_pyjson(PyjsonSink& sink, const Json& value) {
  write_value(sink.text, value, &sink);
  sink.drain();
}

}  // namespace qz::core
