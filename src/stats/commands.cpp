#include "src/stats/commands.h"

#include <utility>

#include "core/try.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::stats {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_stats_commands(shell::CommandTable& table, StatsCommandDeps deps) {
  // The account page's statistics. A history file that cannot be read is a
  // rejection, never an empty history: the page keeps what it shows.
  table.add({
      .name = "account_stats",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps = std::move(deps)](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(ak, args.opt_text("ak"));
        return account_stats_task({.stats = deps.stats, .routine = deps.routine}, ak, deps.now_ms());
      },
      .substitute = shell::failure_substitute,
  });
}

namespace {

const shell::SubsystemCommands registration("stats", [](shell::CommandTable& table, shell::ShellContext& context) {
  register_stats_commands(table, {
                                     .stats = &process_stats(),
                                     // The routine keeps no statistics of its own yet.
                                     .routine = {},
                                     .now_ms = [&context] { return context.clock(); },
                                 });
});

}  // namespace

}  // namespace qz::app::stats
