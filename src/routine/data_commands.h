#pragma once
// The commands over the routine's stored data: routine_set (the routine
// page's changes), routine_line_reset (forget a battle line's day) and
// routine_stats (the statistics view).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "src/shell/registry.h"

namespace qz::app::routine {

struct RoutineDataDeps {
  std::function<std::optional<std::filesystem::path>()> dir;  // the routine folder, none when unknown
  std::function<std::uint64_t()> now_ms;                      // Unix ms
};

void register_routine_data_commands(shell::CommandTable& table, RoutineDataDeps deps);

}  // namespace qz::app::routine
