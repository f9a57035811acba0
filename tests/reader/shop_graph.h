#pragma once
// A fake game's shop laid out by field name: classes get their fields at
// offsets of their own (16 bytes apart, room for every nullable shape), and
// objects are written by naming the fields, so a test states the shop's
// logical data and never an offset.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tests/reader/game_graph.h"

namespace qz::test {

// One value at a field: parts written at offsets from the field's address.
struct ShopValue {
  std::vector<std::pair<std::uint64_t, Json>> parts;
};

inline ShopValue ref(std::string label) { return {{{0, {{"u64", std::move(label)}}}}}; }
inline ShopValue raw(std::uint64_t v) { return {{{0, {{"u64", v}}}}}; }
inline ShopValue i32(std::int64_t v) { return {{{0, {{"i32", v}}}}}; }
inline ShopValue boolean(bool v) { return {{{0, {{"u8", v ? 1 : 0}}}}}; }
inline ShopValue f64(double v) { return {{{0, {{"f64", v}}}}}; }
inline ShopValue time_at(double unix_s) { return {{{0, {{"datetime", unix_s}}}}}; }
// Nullable shapes: a has-value byte, the value at +4 (int), +8 (time, double) or +1 (boolean).
inline ShopValue no_value() { return {{{0, {{"u8", 0}}}}}; }
inline ShopValue nullable_time(double unix_s) { return {{{0, {{"u8", 1}}}, {8, {{"datetime", unix_s}}}}}; }
inline ShopValue nullable_i32(std::int64_t v) { return {{{0, {{"nullable_i32", v}}}}}; }
inline ShopValue nullable_f64(double v) { return {{{0, {{"u8", 1}}}, {8, {{"f64", v}}}}}; }
inline ShopValue nullable_bool(bool v) { return {{{0, {{"u8", 1}}}, {1, {{"u8", v ? 1 : 0}}}}}; }

class ShopGraph : public Graph {
 public:
  ShopGraph() {
    cls("ListCls", "System.Collections.Generic", "List`1");
    cls("DictCls", "System.Collections.Generic", "Dictionary`2");
    cls("StringCls", "System", "String");
  }

  // A class whose fields lie 16 bytes apart from 16 on, in the given order.
  void klass(const std::string& label, const std::string& ns, const std::string& name,
             const std::vector<std::string>& fields, Json extra = Json::object()) {
    Json table = Json::array();
    auto& offsets = offsets_[label];
    std::uint64_t at = 16;
    for (const auto& f : fields) {
      offsets[f] = at;
      table.push_back(Json::array({f, at}));
      at += 16;
    }
    extra["fields"] = table;
    sizes_[label] = at;
    cls(label, ns, name, std::move(extra));
  }
  std::uint64_t offset(const std::string& cls_label, const std::string& field) const {
    return offsets_.at(cls_label).at(field);
  }

  // An object of a class made by `klass`, with the named fields written.
  void object(const std::string& label, const std::string& cls_label,
              const std::vector<std::pair<std::string, ShopValue>>& values) {
    Json fields = Json::array();
    for (const auto& [name, value] : values) {
      const std::uint64_t base = offset(cls_label, name);
      for (const auto& [rel, part] : value.parts) {
        Json f = part;
        f["at"] = base + rel;
        fields.push_back(std::move(f));
      }
    }
    obj(label, cls_label, sizes_.at(cls_label), std::move(fields));
  }

  void list(const std::string& label, const std::vector<Json>& items) {
    add({{"in", "heap"}, {"label", label}, {"list", {{"class", "ListCls"}, {"items", items}}}});
  }
  // A list whose size says `size` while only `capacity` slots exist (a list whose size is all that is read).
  void sized_list(const std::string& label, std::uint64_t size) {
    add({{"in", "heap"},
         {"label", label},
         {"list", {{"class", "ListCls"}, {"items", Json::array()}, {"capacity", size}, {"size", size}}}});
  }
  void dict(const std::string& label, int width, const std::vector<std::pair<std::int64_t, Json>>& entries) {
    Json e = Json::array();
    for (const auto& [k, v] : entries) e.push_back(Json::array({k, v}));
    add({{"in", "heap"}, {"label", label}, {"dict", {{"class", "DictCls"}, {"width", width}, {"entries", e}}}});
  }
  void string(const std::string& label, const std::string& text) {
    add({{"in", "heap"}, {"label", label}, {"string", {{"text", text}, {"class", "StringCls"}}}});
  }

 private:
  std::map<std::string, std::map<std::string, std::uint64_t>> offsets_;
  std::map<std::string, std::uint64_t> sizes_;
};

}  // namespace qz::test
