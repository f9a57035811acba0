#include "live/commands.h"

#include "core/try.h"
#include "shell/args.h"
#include "shell/context.h"

namespace qz::app::live {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Json;
using shell::Mode;

void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps) {
  if (deps.fit_game_window) {
    table.add({
        .name = "game_fit",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [fit = std::move(deps.fit_game_window)](const Call& call) -> Answer {
          Args args(call);
          QZ_TRY(w, args.i32("w"));
          QZ_TRY(h, args.i32("h"));
          // Checked before the job: a size out of range never touches the window.
          if (w < FIT_MIN_W || w > FIT_MAX_W || h < FIT_MIN_H || h > FIT_MAX_H)
            return Json{{"ok", false}, {"error", "недопустимый размер"}};
          return fit(w, h);
        },
        .substitute =
            [](std::string_view) {
              return Json{{"ok", false}, {"error", "ошибка"}};
            },
    });
  }
}

namespace {

const shell::SubsystemCommands registration("live", [](shell::CommandTable& table, shell::ShellContext&) {
  register_live_commands(table, {});
});

}  // namespace

}  // namespace qz::app::live
