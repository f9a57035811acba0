#include "live/commands.h"

#include "shell/context.h"

namespace qz::app::live {

// The game window's commands (game_state, game_fit) belong to the screen
// subsystem; the live link registers its own as they are built.
void register_live_commands(shell::CommandTable&, LiveCommandDeps) {}

namespace {

const shell::SubsystemCommands registration("live", [](shell::CommandTable& table, shell::ShellContext&) {
  register_live_commands(table, {});
});

}  // namespace

}  // namespace qz::app::live
