#pragma once
// Members of the offers probe's objects. Records with a fixed list of
// distinct keys append without a key search; objects whose keys come from the
// game (field names, ids) go through a builder with an index by key, so an
// object of n members costs n steps, not n*n/2 key compares.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qz::reader::offers_json {

// Appends without looking for the key: the caller knows the object lacks it.
inline void append_member(core::Json& object, std::string key, core::Json value) {
  if (!object.is_object()) object = core::Json::object();
  object.get_ref<core::Json::object_t&>().emplace_back(std::move(key), std::move(value));
}

// A time in milliseconds, or null when the game has none.
inline core::Json time_or_null(const std::optional<std::int64_t>& t) {
  return t ? core::Json(*t) : core::Json(nullptr);
}

// A repeated key keeps the place of its first appearance and takes the later value.
class ObjectBuilder {
 public:
  void set(std::string key, core::Json value) {
    auto [it, fresh] = index_.try_emplace(key, members_.size());
    if (!fresh) {
      members_[it->second].second = std::move(value);
      return;
    }
    members_.emplace_back(std::move(key), std::move(value));
  }
  std::size_t size() const { return members_.size(); }
  core::Json build() {
    core::Json out = core::Json::object();
    auto& o = out.get_ref<core::Json::object_t&>();
    o.reserve(members_.size());
    for (auto& m : members_) o.emplace_back(std::move(m.first), std::move(m.second));
    members_.clear();
    index_.clear();
    return out;
  }

 private:
  std::vector<std::pair<std::string, core::Json>> members_;
  std::unordered_map<std::string, std::size_t> index_;
};

}  // namespace qz::reader::offers_json
