#pragma once
// Texts that come from outside (the update server's manifest, a release's
// signature, an address) and that an error message repeats: cut to a short
// length, so a hostile or broken server cannot make a message of megabytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace qz::app::updater {

inline constexpr std::size_t OUTSIDE_TEXT_MAX_CHARS = 80;

// `text` when it has at most OUTSIDE_TEXT_MAX_CHARS characters; else its
// first ones followed by "…" (never cut inside a UTF-8 sequence).
std::string outside_text(std::string_view text);

}  // namespace qz::app::updater
