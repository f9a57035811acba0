#include "core/json_builder.h"

namespace qz::core {

void append_member(Json& object, std::string key, Json value) {
  if (!object.is_object()) object = Json::object();
  // The ordered map is a vector of members; appending to the vector skips
  // the map's search for the key.
  auto& members = static_cast<std::vector<Json::object_t::value_type>&>(object.get_ref<Json::object_t&>());
  members.emplace_back(std::move(key), std::move(value));
}

ObjectBuilder::ObjectBuilder(std::size_t expected_members)
    : index_(expected_members, KeyHash{&members_}, KeyEqual{&members_}) {
  members_.reserve(expected_members);
}

void ObjectBuilder::set(std::string key, Json value) {
  if (auto it = index_.find(std::string_view(key)); it != index_.end()) {
    members_[*it].second = std::move(value);
    return;
  }
  members_.emplace_back(std::move(key), std::move(value));
  index_.insert(members_.size() - 1);
}

Json ObjectBuilder::build() {
  Json out = Json::object();
  auto& members = static_cast<std::vector<Json::object_t::value_type>&>(out.get_ref<Json::object_t&>());
  members.reserve(members_.size());
  for (auto& [key, value] : members_) members.emplace_back(std::move(key), std::move(value));
  index_.clear();
  members_.clear();
  return out;
}

bool DocumentBudget::take(std::uint64_t values, std::uint64_t bytes) {
  values_ = values > UINT64_MAX - values_ ? UINT64_MAX : values_ + values;
  bytes_ = bytes > UINT64_MAX - bytes_ ? UINT64_MAX : bytes_ + bytes;
  return values_ <= max_values_ && bytes_ <= max_bytes_;
}

bool DocumentBudget::take_tree(const Json& v) {
  std::uint64_t values = 0, bytes = 0;
  // An explicit stack: outside data may nest deeply.
  std::vector<const Json*> pending{&v};
  while (!pending.empty()) {
    const Json* j = pending.back();
    pending.pop_back();
    ++values;
    if (j->is_string()) {
      bytes += j->get_ref<const std::string&>().size();
    } else if (j->is_object()) {
      for (const auto& [key, member] : j->items()) {
        bytes += key.size();
        pending.push_back(&member);
      }
    } else if (j->is_array()) {
      for (const auto& item : *j) pending.push_back(&item);
    }
  }
  return take(values, bytes);
}

std::string DocumentBudget::exceeded_text() const {
  return "document too large: more than " + std::to_string(max_values_) + " values or " + std::to_string(max_bytes_) +
         " bytes";
}

}  // namespace qz::core
