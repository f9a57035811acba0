#include "src/souls/commands.h"

#include "core/try.h"
#include "src/shell/args.h"
#include "src/shell/context.h"
#include "src/souls/history.h"
#include "src/souls/souls_state.h"

namespace qz::app::souls {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_souls_commands(shell::CommandTable& table, SoulsCommandDeps deps) {
  if (deps.history) {
    // A failed job answers {"ok": false, "error": its text}, which the page shows.
    table.add({
        .name = "souls_history",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [history = std::move(deps.history)](const Call& call) -> Answer {
          Args args(call);
          QZ_TRY(ak, args.opt_text("ak"));
          QZ_TRY(limit, args.opt_u64("limit"));
          return history(ak, limit);
        },
        .substitute = shell::failure_substitute,
    });
  }
}

namespace {

const shell::SubsystemCommands registration("souls", [](shell::CommandTable& table, shell::ShellContext&) {
  register_souls_commands(
      table, {.history = [](const std::optional<std::string>& ak, std::optional<std::uint64_t> limit) -> Answer {
        return souls_history_task(process_souls(), ak, limit);
      }});
});

}  // namespace

}  // namespace qz::app::souls
