#pragma once
// The account statistics' commands.

#include <cstdint>
#include <functional>

#include "src/shell/registry.h"
#include "src/stats/view.h"

namespace qz::app::stats {

struct StatsCommandDeps {
  Stats* stats = nullptr;
  RoutineStatsReader routine = {};
  std::function<std::uint64_t()> now_ms = {};  // Unix ms
};

void register_stats_commands(shell::CommandTable& table, StatsCommandDeps deps);

}  // namespace qz::app::stats
