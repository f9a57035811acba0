// The drops view's command: drops_get.

#include "core/try.h"
#include "src/drops/view.h"
#include "src/shell/args.h"
#include "src/shell/context.h"
#include "src/shell/registry.h"

namespace qz::app::drops {

namespace {

const shell::SubsystemCommands registration("drops", [](shell::CommandTable& table, shell::ShellContext&) {
  table.add({
      .name = "drops_get",
      .mode = shell::Mode::Async,
      .access = shell::Access::Pages,
      .handler = [](const shell::Call& call) -> shell::Answer {
        shell::Args args(call);
        QZ_TRY(ak, args.opt_text("ak"));
        return drops_get_task(process_drops(), ak);
      },
      .substitute = shell::null_substitute,
  });
});

}  // namespace

}  // namespace qz::app::drops
