#pragma once
// The overlay window's commands: its switch, edit mode and mouse-catching
// rectangles, and the keep store the overlay pages mirror their records into.

#include <memory>

#include "src/overlay/keep.h"
#include "src/overlay/overlay.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::overlay {

struct OverlayCommandDeps {
  shell::Events& events;
  std::shared_ptr<const KeepStore> keep;
  std::shared_ptr<Overlay> overlay;
};

void register_overlay_commands(shell::CommandTable& table, OverlayCommandDeps deps);

}  // namespace qz::app::overlay
