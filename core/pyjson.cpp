#include "core/pyjson.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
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
  // Printable ASCII other than the quote and the backslash stands as it is:
  // such a text (every key and most values) is appended whole.
  std::size_t plain = 0;
  while (plain < text.size()) {
    const auto c = static_cast<unsigned char>(text[plain]);
    if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') break;
    ++plain;
  }
  out.append(text.substr(0, plain));
  std::size_t pos = plain;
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

// Objects of at most this many members are sorted without allocating.
constexpr std::size_t SMALL_OBJECT = 32;

template <typename Int>
void append_integer(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

void write_value(std::string& out, const Json& value, PyjsonSink* sink) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; return;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; return;
    case Json::value_t::number_integer: append_integer(out, value.get<std::int64_t>()); return;
    case Json::value_t::number_unsigned: append_integer(out, value.get<std::uint64_t>()); return;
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
      // Byte order of UTF-8 keys equals code point order. A record's few
      // members are sorted in place on the stack; larger objects in a vector.
      const auto& object = value.get_ref<const Json::object_t&>();
      std::array<const Json::object_t::value_type*, SMALL_OBJECT> small;
      std::vector<const Json::object_t::value_type*> large;
      std::span<const Json::object_t::value_type*> members;
      if (object.size() <= SMALL_OBJECT) {
        members = std::span(small.data(), object.size());
      } else {
        large.resize(object.size());
        members = large;
      }
      std::size_t at = 0;
      for (const auto& m : object) members[at++] = &m;
      auto by_key = [](const auto* a, const auto* b) {
        return std::string_view(a->first) < std::string_view(b->first);
      };
      if (members.size() <= 16) {
        // Insertion sort, quick on the few members of a record (and what std::sort does for so few).
        for (std::size_t i = 1; i < members.size(); ++i) {
          const auto* m = members[i];
          std::size_t j = i;
          for (; j > 0 && by_key(m, members[j - 1]); --j) members[j] = members[j - 1];
          members[j] = m;
        }
      } else {
        std::sort(members.begin(), members.end(), by_key);
      }
      out.push_back('{');
      bool first = true;
      for (const auto* member : members) {
        const std::string& k = member->first;
        const Json& v = member->second;
        if (!first) out.push_back(',');
        first = false;
        write_pyjson_string(out, k);
        out.push_back(':');
        write_value(out, v, sink);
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

namespace {
// Large enough that a chunk holds many records, small enough that the last
// chunk's unused room does not matter. The first chunks are smaller, each
// twice the one before, so that a short list (one reader worker's share of a
// list) reserves little.
constexpr std::size_t ITEMS_CHUNK = 1 << 20;
constexpr std::size_t FIRST_ITEMS_CHUNK = 1 << 16;

// Maps the whole pages of a fresh buffer present in one call: written page by
// page they would fault once a page, thousands of faults in a read in a new
// process. Pages already present cost nothing; failure only loses the gain.
void prefault(char* data, std::size_t size) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(page - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

}  // namespace

void PyjsonItems::add(const Json& item) {
  if (chunks_.empty() || chunks_.back().size() >= chunk_limit_) {
    chunk_limit_ = chunks_.empty() ? FIRST_ITEMS_CHUNK : std::min(chunk_limit_ * 2, ITEMS_CHUNK);
    chunks_.emplace_back();
    chunks_.back().reserve(chunk_limit_ + chunk_limit_ / 4);
    prefault(chunks_.back().data(), chunks_.back().capacity());
  }
  std::string& chunk = chunks_.back();
  const std::size_t start = chunk.size();
  write_value(chunk, item, nullptr);
  items_.push_back({chunks_.size() - 1, start, chunk.size() - start});
}

void PyjsonItems::append(PyjsonItems&& more) {
  const std::size_t base = chunks_.size();
  items_.reserve(items_.size() + more.items_.size());
  for (const Item& item : more.items_) items_.push_back({base + item.chunk, item.offset, item.length});
  chunks_.reserve(base + more.chunks_.size());
  for (std::string& chunk : more.chunks_) chunks_.push_back(std::move(chunk));
  // Later items go on in the last chunk taken over, at the larger of the two sizes.
  chunk_limit_ = std::max(chunk_limit_, more.chunk_limit_);
  more.chunks_.clear();
  more.items_.clear();
  more.order_.clear();
}

void PyjsonItems::write_array(PyjsonSink& sink) const {
  auto put = [&](std::size_t i, bool first) {
    const Item& item = items_[i];
    if (!first) sink.text.push_back(',');
    sink.text.append(chunks_[item.chunk], item.offset, item.length);
    if (sink.text.size() >= PYJSON_PIECE) sink.drain();
  };
  sink.text.push_back('[');
  if (order_.empty()) {
    for (std::size_t i = 0; i < items_.size(); ++i) put(i, i == 0);
  } else {
    for (std::size_t i = 0; i < order_.size(); ++i) put(order_[i], i == 0);
  }
  sink.text.push_back(']');
}

}  // namespace qz::core
