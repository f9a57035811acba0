#include "reader/layout/doc_shape.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace qz::reader::detail {

using core::Json;

std::string DocShape::join(std::span<const std::string> path) {
  std::string out;
  for (const auto& p : path) {
    out += p;
    out.push_back('\0');  // member names may hold dots, never NUL after parsing
  }
  return out;
}

std::expected<DocShape, std::string> DocShape::parse(std::string_view text,
                                                     std::function<bool(std::span<const std::string>)> is_map) {
  DocShape doc;
  doc.text_ = std::string(text);
  core::ParseOptions options;
  options.duplicates_at = [&](std::span<const std::string> path) {
    return is_map(path) ? core::DuplicateKeys::KeepLast : core::DuplicateKeys::Error;
  };
  options.on_value = [&](std::span<const std::string> path, std::size_t offset) {
    doc.positions_[join(path)] = offset;
  };
  auto parsed = core::parse_json(doc.text_, options);
  if (!parsed) return std::unexpected(parsed.error().text());
  doc.root_ = std::move(*parsed);
  return doc;
}

std::string DocShape::path_text() const {
  std::string out;
  for (const auto& p : path_) {
    if (!out.empty()) out.push_back('.');
    out += p;
  }
  return out.empty() ? "the document" : out;
}

void DocShape::fail(std::string message) {
  if (error_) return;
  // The position of the innermost value on the path that was read.
  std::size_t offset = 0;
  for (std::size_t n = path_.size() + 1; n-- > 0;) {
    auto it = positions_.find(join(std::span(path_).first(n)));
    if (it != positions_.end()) {
      offset = it->second;
      break;
    }
  }
  error_ = core::json_error_at(text_, offset, std::move(message)).text();
}

const Json* DocShape::object(const Json& v) {
  if (v.is_object()) return &v;
  fail(path_text() + ": expected an object");
  return nullptr;
}

const Json* DocShape::member(const Json& object, std::string_view key) {
  if (const Json* m = core::find_member(object, key)) return m;
  fail("missing key \"" + std::string(key) + "\" in " + path_text());
  return nullptr;
}

const Json* DocShape::optional_member(const Json& object, std::string_view key) {
  return core::find_member(object, key);
}

std::optional<std::uint64_t> DocShape::u64(const Json& v) {
  if (auto u = core::get_u64(v)) return u;
  fail(path_text() + ": expected an integer from 0 to 18446744073709551615");
  return std::nullopt;
}

std::optional<std::uint32_t> DocShape::u32(const Json& v) {
  auto u = core::get_u64(v);
  if (u && *u <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*u);
  fail(path_text() + ": expected an integer from 0 to 4294967295");
  return std::nullopt;
}

std::optional<std::string> DocShape::text(const Json& v) {
  if (auto s = core::get_string(v)) return std::string(*s);
  fail(path_text() + ": expected a text");
  return std::nullopt;
}

std::optional<bool> DocShape::boolean(const Json& v) {
  if (auto b = core::get_bool(v)) return b;
  fail(path_text() + ": expected true or false");
  return std::nullopt;
}

std::optional<std::vector<std::string>> DocShape::texts(const Json& v) {
  if (!v.is_array()) {
    fail(path_text() + ": expected a list of texts");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    Scope s(*this, std::to_string(i));
    auto t = text(v[i]);
    if (!t) return std::nullopt;
    out.push_back(std::move(*t));
  }
  return out;
}

bool read_texts(DocShape& d, const Json& rec, std::initializer_list<std::pair<std::string_view, std::string*>> keys) {
  if (!d.object(rec)) return false;
  for (auto [key, slot] : keys) {
    const Json* v = d.member(rec, key);
    if (!v) return false;
    DocShape::Scope s(d, std::string(key));
    auto t = d.text(*v);
    if (!t) return false;
    *slot = std::move(*t);
  }
  return true;
}

bool read_class_name(DocShape& d, const Json& rec, std::string& ns, std::string& cls) {
  return read_texts(d, rec, {{"namespace", &ns}, {"class", &cls}});
}

bool read_offsets(DocShape& d, const Json& parent, std::string_view key,
                  std::initializer_list<std::pair<std::string_view, std::uint64_t*>> keys) {
  const Json* rec = d.member(parent, key);
  if (!rec) return false;
  DocShape::Scope s(d, std::string(key));
  if (!d.object(*rec)) return false;
  for (auto [name, slot] : keys) {
    const Json* v = d.member(*rec, name);
    if (!v) return false;
    DocShape::Scope s2(d, std::string(name));
    auto u = d.u64(*v);
    if (!u) return false;
    *slot = *u;
  }
  return true;
}

void stop_on_broken_document(const char* what, const std::string& error) {
  std::fprintf(stderr, "%s: \"%s\"\n", what, error.c_str());
  std::abort();
}

// Reads a map of type name -> (field name -> offset); shared with sections.
bool read_type_offsets(DocShape& d, const core::Json& v, TypeOffsets& out) {
  if (!d.object(v)) return false;
  for (const auto& [type, fields] : v.items()) {
    DocShape::Scope st(d, type);
    if (!d.object(fields)) return false;
    FieldOffsets map;
    for (const auto& [field, offset] : fields.items()) {
      DocShape::Scope sf(d, field);
      auto u = d.u64(offset);
      if (!u) return false;
      map[field] = *u;
    }
    out[type] = std::move(map);
  }
  return true;
}

bool read_text_map(DocShape& d, const core::Json& v, TextMap<std::string>& out) {
  if (!d.object(v)) return false;
  for (const auto& [key, value] : v.items()) {
    DocShape::Scope s(d, key);
    auto t = d.text(value);
    if (!t) return false;
    out[key] = std::move(*t);
  }
  return true;
}

}  // namespace qz::reader::detail
