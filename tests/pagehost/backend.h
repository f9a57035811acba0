#pragma once
// What answers the pages' commands inside the browser test host.

#include <expected>
#include <memory>
#include <string>

#include "tests/pagehost/host.h"

namespace qz::pagehost {

std::expected<std::unique_ptr<Backend>, std::string> make_backend(PageHost& host);

}  // namespace qz::pagehost
