#pragma once
// The live game link's commands.

#include <cstdint>
#include <functional>

#include "shell/registry.h"

namespace qz::app::live {

// The game window's sizes game_fit accepts, both ends included.
inline constexpr std::int32_t FIT_MIN_W = 800, FIT_MAX_W = 3840;
inline constexpr std::int32_t FIT_MIN_H = 500, FIT_MAX_H = 2400;

struct LiveCommandDeps {
  // Resizes the game window's client area to w×h (the size already
  // checked); answers {"ok", "w", "h", "error"}. Until the game window code
  // is built there is none, and game_fit stays unregistered.
  std::function<shell::Answer(std::int32_t w, std::int32_t h)> fit_game_window;
};

void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps);

}  // namespace qz::app::live
