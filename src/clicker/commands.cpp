#include "src/clicker/commands.h"

#include <thread>

#include "core/flags.h"
#include "core/try.h"
#include "core/ui_log.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::clicker {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Json;
using shell::Mode;

namespace {

Answer run_program(const ProgramCatalog& programs, const std::string& id, const std::optional<Json>& options) {
  QZ_TRY(body, programs.prepare_run(id, options));
  // Claimed in one step, so two quick calls cannot both start a program.
  if (core::PROGRAM_RUNNING.exchange(true)) return std::unexpected(std::string("уже выполняется другая программа"));
  try {
    std::thread([run = std::move(body)] {
      try {
        run();
      } catch (const std::exception& e) {
        core::log_diag(std::string("program thread failed: ") + e.what());
      } catch (...) {
        core::log_diag("program thread failed");
      }
      core::PROGRAM_RUNNING.store(false);
    }).detach();
  } catch (const std::exception& e) {
    core::PROGRAM_RUNNING.store(false);
    return std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

}  // namespace

void register_clicker_commands(shell::CommandTable& table, ClickerCommandDeps deps) {
  // The running program reacts to the flag.
  table.add({
      .name = "stop_program",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [](const Call&) -> Answer {
        core::CLICKER_STOP.exchange(true);
        core::CLICKER_PAUSED.exchange(false);
        return nullptr;
      },
  });

  if (!deps.programs) return;
  const auto& programs = *deps.programs;

  table.add({
      .name = "programs_list",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [list = programs.list](const Call&) { return list(); },
  });

  table.add({
      .name = "run_program",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [programs](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(id, args.text("id"));
        QZ_TRY(options, args.opt_object("options"));
        return run_program(programs, id, options);
      },
  });
}

namespace {

const shell::SubsystemCommands registration("clicker", [](shell::CommandTable& table, shell::ShellContext&) {
  register_clicker_commands(table, {});
});

}  // namespace

}  // namespace qz::app::clicker
