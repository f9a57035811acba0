#pragma once
// Freeing a large document (an account read holds millions of values).

#include "core/json.h"

namespace qz::core {

// Frees everything `value` holds and leaves it null, in about half the time
// of its destructor: the destructor first moves every nested value onto a
// stack of its own to stay safe on any depth, while this frees the nested
// containers in place, depth first. Levels below 64 are left to the
// destructor, so a value of any depth is freed without deep recursion.
void release_json(Json& value);

}  // namespace qz::core
