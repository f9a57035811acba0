#include "src/routine/data_commands.h"

#include <utility>

#include "core/calendar.h"
#include "core/try.h"
#include "src/routine/catalog.h"
#include "src/routine/folder.h"
#include "src/routine/patches.h"
#include "src/routine/stats.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::routine {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

namespace {

const char* const NO_FOLDER = "нет папки данных помощника";

}  // namespace

void register_routine_data_commands(shell::CommandTable& table, RoutineDataDeps deps) {
  // Every change of the routine page, one at a time on the event loop, in
  // the order they arrive (the files' lock keeps a run's save beside it).
  table.add({
      .name = "routine_set",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(ak, args.text("ak"));
        QZ_TRY(patch, args.any("patch"));
        auto dir = deps.dir();
        if (!dir) return std::unexpected(std::string(NO_FOLDER));
        const auto& catalog = routine_catalog();
        if (!catalog) return std::unexpected(std::string(NO_FOLDER));
        if (auto r = routine_set(*dir, *catalog, ak, patch); !r) return std::unexpected(r.error());
        return nullptr;
      },
  });

  table.add({
      .name = "routine_line_reset",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(ak, args.text("ak"));
        QZ_TRY(id, args.text("id"));
        auto dir = deps.dir();
        if (!dir) return std::unexpected(std::string(NO_FOLDER));
        if (!routine_account_key(ak)) return std::unexpected(std::string("неизвестный аккаунт"));
        if (auto r = routine_line_reset(*dir, ak, id, core::format_day(deps.now_ms())); !r)
          return std::unexpected(r.error());
        return nullptr;
      },
  });

  // Never a rejection for a bad key or a missing folder: null.
  table.add({
      .name = "routine_stats",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(ak, args.text("ak"));
        QZ_TRY(days, args.opt_u64("days"));
        auto view = read_routine_stats(deps.dir(), ak, days, deps.now_ms());
        if (!view) return nullptr;
        return std::move(*view);
      },
  });
}

namespace {

const shell::SubsystemCommands registration("routine_data", [](shell::CommandTable& table,
                                                               shell::ShellContext& context) {
  register_routine_data_commands(table, {
                                            .dir = [&context] { return context.folders.sub("routine"); },
                                            .now_ms = [&context] { return context.clock(); },
                                        });
});

}  // namespace

}  // namespace qz::app::routine
