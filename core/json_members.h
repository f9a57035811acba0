// The members of a JSON object as the reader and the builder append to them:
// the library's ordered map is a vector of members, so appending to it skips
// the map's search for the key.
#pragma once

#include <vector>

#include "core/json.h"

namespace qz::core::detail {

using Members = std::vector<Json::object_t::value_type>;

inline Members& members_of(Json& object) { return static_cast<Members&>(object.get_ref<Json::object_t&>()); }

}  // namespace qz::core::detail
