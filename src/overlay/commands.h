#pragma once
// The overlay window's commands.

#include "shell/events.h"
#include "shell/registry.h"

namespace qz::app::overlay {

struct OverlayCommandDeps {
  shell::Events& events;
};

void register_overlay_commands(shell::CommandTable& table, OverlayCommandDeps deps);

}  // namespace qz::app::overlay
