#include "core/json_release.h"

namespace qz::core {

namespace {

constexpr int MAX_DEPTH = 64;

// Empties the containers under `value`, deepest first; a container emptied
// this way gives its destructor nothing to move.
void empty_containers(Json& value, int depth) {
  if (depth >= MAX_DEPTH) return;
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    for (Json& item : items) empty_containers(item, depth + 1);
    items.clear();
  } else if (value.is_object()) {
    auto& members = value.get_ref<Json::object_t&>();
    for (auto& member : members) empty_containers(member.second, depth + 1);
    members.clear();
  }
}

}  // namespace

void release_json(Json& value) {
  empty_containers(value, 0);
  value = nullptr;
}

}  // namespace qz::core
