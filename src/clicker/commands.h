#pragma once
// The automation engine's commands.

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "src/shell/registry.h"

namespace qz::app::clicker {

// The built-in programs as the commands use them.
struct ProgramCatalog {
  // The programs_list answer: the programs in their table order.
  std::function<shell::Answer()> list;
  // Finds the program and resolves its options; answers the body of the
  // program thread, or the refusal ("нет такой программы", the option texts).
  // run_program claims PROGRAM_RUNNING before it starts the thread and clears
  // it when the body returns, so the body leaves the flag alone.
  std::function<std::expected<std::function<void()>, std::string>(const std::string& id,
                                                                  const std::optional<shell::Json>& options)>
      prepare_run;
};

struct ClickerCommandDeps {
  // Until the engine's program table is built there is none, and
  // programs_list and run_program stay unregistered.
  std::optional<ProgramCatalog> programs;
};

void register_clicker_commands(shell::CommandTable& table, ClickerCommandDeps deps);

}  // namespace qz::app::clicker
