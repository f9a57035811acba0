#pragma once

#include <string>
#include <string_view>

namespace qz::app::site {

// The page the site view shows when a page of the site cannot be reached
// (no network, an unknown host, a refused connection), in the player's
// language ("ru", else English): what failed, what the player can do, and
// the engine's own text in parentheses. `host` and `reason` are inserted as
// text.
std::string unreachable_page(std::string_view lang, std::string_view host, std::string_view reason);

}  // namespace qz::app::site
