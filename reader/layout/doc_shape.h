#pragma once
// Reading the fixed shape of the layout documents out of a parsed JSON tree:
// records with required keys, maps, offsets and texts, each error naming the
// problem, the key's path and its line and column in the document.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/layout/text_map.h"

namespace qz::reader::detail {

class DocShape {
 public:
  // Parses `text`; objects for which `is_map` answers true keep the later of
  // two equal keys, every other object refuses a repeated key.
  static std::expected<DocShape, std::string> parse(std::string_view text,
                                                    std::function<bool(std::span<const std::string>)> is_map);

  const core::Json& root() const { return root_; }

  // Descends into a member for the errors of what is read below it.
  class Scope {
   public:
    Scope(DocShape& doc, std::string key) : doc_(doc) { doc_.path_.push_back(std::move(key)); }
    ~Scope() { doc_.path_.pop_back(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    DocShape& doc_;
  };

  // Each answers none after recording the first error (later ones are dropped).
  const core::Json* object(const core::Json& v);
  const core::Json* member(const core::Json& object, std::string_view key);  // required
  const core::Json* optional_member(const core::Json& object, std::string_view key);
  std::optional<std::uint64_t> u64(const core::Json& v);
  std::optional<std::uint32_t> u32(const core::Json& v);
  std::optional<std::string> text(const core::Json& v);
  std::optional<bool> boolean(const core::Json& v);
  std::optional<std::vector<std::string>> texts(const core::Json& v);

  // The error text at the current path (or of the first failure).
  void fail(std::string message);
  bool failed() const { return error_.has_value(); }
  const std::string& error() const { return *error_; }
  std::string path_text() const;

 private:
  DocShape() = default;
  std::string text_;
  core::Json root_;
  std::unordered_map<std::string, std::size_t> positions_;  // joined path -> byte offset
  std::vector<std::string> path_;
  std::optional<std::string> error_;
  static std::string join(std::span<const std::string> path);
};

// Shared by packs and sections; each reads the value in the caller's scope.
bool read_type_offsets(DocShape& d, const core::Json& v, TypeOffsets& out);
bool read_text_map(DocShape& d, const core::Json& v, TextMap<std::string>& out);
// Required text members of the record `rec`, read in the order given.
bool read_texts(DocShape& d, const core::Json& rec,
                std::initializer_list<std::pair<std::string_view, std::string*>> keys);
// Required members "namespace" and "class" of the record `rec`.
bool read_class_name(DocShape& d, const core::Json& rec, std::string& ns, std::string& cls);
// The record `key` of `parent` (scoped by its key) with the required offsets `keys`.
bool read_offsets(DocShape& d, const core::Json& parent, std::string_view key,
                  std::initializer_list<std::pair<std::string_view, std::uint64_t*>> keys);

[[noreturn]] void stop_on_broken_document(const char* what, const std::string& error);

// The documents compiled into the program, parsed in order on first use. A
// document that fails stops the program with `what`, a colon, a blank and
// the error text in double quotes: only a program built with a broken
// document can get there.
template <typename Doc, typename Parse>
std::vector<Doc> parse_embedded(std::span<const std::string_view> texts, Parse parse, const char* what) {
  std::vector<Doc> out;
  for (auto text : texts) {
    auto doc = parse(text);
    if (!doc) stop_on_broken_document(what, doc.error());
    out.push_back(std::move(*doc));
  }
  return out;
}

}  // namespace qz::reader::detail
