#pragma once
// Helpers for fake game scenarios that lay out the game's object graph.

#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::test {

using core::Json;

class Graph {
 public:
  // Private heap, a file-backed metadata block and the module file.
  Json scenario() const {
    return Json{{"blocks", Json::array({
                               {{"name", "heap"}, {"size", 4 * 1024 * 1024}},
                               {{"name", "meta"}, {"file", "global-metadata.dat"}, {"size", 1024 * 1024}},
                               {{"name", "dll"}, {"file", "GameAssembly.dll"}, {"prot", "r"}},
                           })},
                {"items", items}};
  }

  Json& add(Json item) {
    items.push_back(std::move(item));
    return items.back();
  }
  // A class structure in `block` (names in "meta" unless said otherwise).
  Json& cls(std::string label, std::string ns, std::string name, Json extra = Json::object(),
            std::string block = "heap") {
    Json desc = {{"name", std::move(name)}, {"namespace", std::move(ns)}, {"names_in", "meta"}};
    for (auto& [k, v] : extra.items()) desc[k] = v;
    return add({{"in", std::move(block)}, {"label", std::move(label)}, {"class", std::move(desc)}});
  }
  Json& obj(std::string label, Json cls, std::uint64_t size, Json fields = Json::array()) {
    return add({{"in", "heap"},
                {"label", std::move(label)},
                {"object", {{"class", std::move(cls)}, {"size", size}, {"fields", std::move(fields)}}}});
  }
  static Json u64(std::uint64_t at, Json value) { return {{"at", at}, {"u64", std::move(value)}}; }
  static Json i32(std::uint64_t at, std::int64_t value) { return {{"at", at}, {"i32", value}}; }
  static Json u8(std::uint64_t at, int value) { return {{"at", at}, {"u8", value}}; }

  Json items = Json::array();
};

}  // namespace qz::test
