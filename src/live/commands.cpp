#include "live/commands.h"

#include "live/counters_poll.h"
#include "live/reader_bridge.h"
#include "shell/context.h"

namespace qz::app::live {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Json;
using shell::Mode;

// The game window's commands (game_state, game_fit) belong to the screen subsystem.
void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps) {
  if (deps.reader_diag) {
    table.add({
        .name = "reader_diag",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [diag = std::move(deps.reader_diag)](const Call&) -> Answer { return diag(); },
    });
  }
  if (deps.counters) {
    // A game that cannot be read answers null, never a rejection.
    table.add({
        .name = "counters",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [poll = std::move(deps.counters)](const Call&) -> Answer {
          auto document = poll();
          if (!document) return Json(nullptr);
          return std::move(*document);
        },
    });
  }
}

namespace {

const shell::SubsystemCommands registration("live", [](shell::CommandTable& table, shell::ShellContext&) {
  register_live_commands(table, {
                                    .reader_diag = [] { return reader_bridge().diag(); },
                                    .counters = [] { return update_drops(); },
                                });
});

}  // namespace

}  // namespace qz::app::live
