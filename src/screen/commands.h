#pragma once
// The commands of the game window and the screen it shows.

#include <memory>

#include "src/screen/game_window.h"
#include "src/screen/ports.h"
#include "src/screen/watcher.h"
#include "src/shell/registry.h"

namespace qz::app::screen {

struct ScreenCommandDeps {
  std::shared_ptr<platform::WindowSystem> windows{};
  // game_state's lookup, shared with the overlay loop; a fresh lookup on
  // `windows` at every call when null.
  std::shared_ptr<GameWindowFinder> finder{};
  // Sleeps between the resize and the reading of the granted size.
  Sleep sleep = sleep_for;
  // Unix milliseconds, for the time a page last asked for the screen.
  std::function<std::uint64_t()> clock{};
  // The watcher's record and the time of the last ask; the process's own when null.
  ScreenStateStore* store = nullptr;
  std::atomic<std::uint64_t>* wanted = nullptr;
};

// game_state (sync), game_fit {w, h} (async), screen_state (sync).
void register_screen_commands(shell::CommandTable& table, ScreenCommandDeps deps);

}  // namespace qz::app::screen
