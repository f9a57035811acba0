#include "src/stats/commands.h"

#include <utility>

#include "core/try.h"
#include "src/shell/args.h"

namespace qz::app::stats {

using shell::Access;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_stats_commands(shell::CommandTable& table, StatsCommandDeps deps) {
  // The account page's statistics. A history file that cannot be read is a
  // rejection, never an empty history, and a failed job answers null: either
  // way the page keeps what it shows.
  table.add({
      .name = "account_stats",
      .mode = Mode::Async,
      .access = Access::Pages,
      .text_handler = [deps = std::move(deps)](const Call& call) -> shell::Reply {
        Args args(call);
        QZ_TRY(ak, args.opt_text("ak"));
        return account_stats_text({.stats = deps.stats, .routine = deps.routine}, ak, deps.now_ms());
      },
      .substitute = shell::null_substitute,
  });
}

}  // namespace qz::app::stats
