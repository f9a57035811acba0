#include "overlay/commands.h"

#include "core/flags.h"
#include "core/try.h"
#include "shell/args.h"
#include "shell/context.h"

namespace qz::app::overlay {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_overlay_commands(shell::CommandTable& table, OverlayCommandDeps deps) {
  // The overlay loop shows or hides the window on its next tick.
  table.add({
      .name = "overlay_enable",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&events = deps.events](const Call& call) -> Answer {
        QZ_TRY(on, Args(call).boolean("on"));
        core::OVERLAY_ENABLED.exchange(on);
        events.emit("overlay-enabled", on);
        return nullptr;
      },
  });
}

namespace {

const shell::SubsystemCommands registration("overlay", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_overlay_commands(table, {ctx.events});
});

}  // namespace

}  // namespace qz::app::overlay
