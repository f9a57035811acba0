#pragma once
// The live game link's commands.

#include "shell/registry.h"

namespace qz::app::live {

struct LiveCommandDeps {};

void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps);

}  // namespace qz::app::live
