#include "src/content/commands.h"

#include <utility>

#include "core/try.h"
#include "src/live/counters_poll.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::content {

using shell::Access;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_content_commands(shell::CommandTable& table, ContentViewDeps deps) {
  // The key stocks, reminders and boss damage; records the account being
  // played from the counters poll first.
  table.add({
      .name = "content_get",
      .mode = Mode::Async,
      .access = Access::Pages,
      .text_handler = [deps](const Call& call) -> shell::Reply {
        Args args(call);
        QZ_TRY(ak, args.opt_text("ak"));
        return content_get_task(deps, ak);
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "content_history",
      .mode = Mode::Async,
      .access = Access::Pages,
      .text_handler = [deps = std::move(deps)](const Call& call) -> shell::Reply {
        Args args(call);
        QZ_TRY(ak, args.opt_text("ak"));
        QZ_TRY(days, args.opt_u64("days"));
        return content_history_task(deps, ak, days);
      },
      .substitute = shell::null_substitute,
  });
}

namespace {

const shell::SubsystemCommands registration("content", [](shell::CommandTable& table, shell::ShellContext& context) {
  register_content_commands(table, {
                                       .store = &process_content(),
                                       // The overlay's counters poll has usually just read the game.
                                       .poll = [] { return live::recent_counters(); },
                                       .now_ms = [&context] { return context.clock(); },
                                   });
});

}  // namespace

}  // namespace qz::app::content
