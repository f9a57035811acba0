#pragma once
// The live game link's commands.

#include <functional>
#include <optional>

#include "shell/registry.h"

namespace qz::app::live {

struct LiveCommandDeps {
  // The reader bridge's diagnostics (reader_diag); never fails.
  std::function<shell::Json()> reader_diag = {};
  // The shared counters poll (counters): the document, or none when the game
  // cannot be read.
  std::function<std::optional<shell::Json>()> counters = {};
};

void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps);

}  // namespace qz::app::live
