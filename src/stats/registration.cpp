// The statistics' commands as the program registers them, with the routine's
// own statistics read from its folder. Apart from commands.cpp so that a test
// of the statistics alone does not need the routine.
#include <cstdint>
#include <optional>
#include <string>

#include "src/routine/stats.h"
#include "src/shell/context.h"
#include "src/stats/commands.h"

namespace qz::app::stats {

namespace {

const shell::SubsystemCommands registration("stats", [](shell::CommandTable& table, shell::ShellContext& context) {
  register_stats_commands(
      table,
      {
          .stats = &process_stats(),
          // The routine's own battles of the account, from its statistics file.
          .routine = [&context](const std::string& ak, unsigned days, std::uint64_t now_ms) -> std::optional<Json> {
            return routine::read_routine_stats(context.folders.sub("routine"), ak, days, now_ms);
          },
          .now_ms = [&context] { return context.clock(); },
      });
});

}  // namespace

}  // namespace qz::app::stats
