#pragma once
// A routine run from start to end: admission (one at a time, the game
// running and in front, the player's consent for real runs, no other bot),
// loading what it needs, the executor with its progress as "routine"
// events, and the books afterwards: the account's file, the day log, the
// statistics and the "routine-done" event.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/windows.h"
#include "src/routine/executor.h"
#include "src/routine/stats.h"
#include "src/shell/events.h"

namespace qz::app::routine {

struct RunPorts {
  RoutineEnv* env = nullptr;
  std::shared_ptr<platform::WindowSystem> windows;  // the game's window, other bots
  std::function<bool(platform::WindowHandle)> bring_to_front;
  std::function<std::optional<std::filesystem::path>()> dir;  // routine_dir
  std::function<std::expected<RoutineCatalog, std::string>()> catalog;
  shell::Events* events = nullptr;  // "routine", "routine-done"
};

// One run; its outcome goes out only as events and files. Runs wait for
// each other.
void run_routine(const RunPorts& ports, RunRequest request);

// The program's ports over an environment: the real desktop, the routine
// folder and the compiled-in catalog.
RunPorts system_run_ports(RoutineEnv& env, shell::Events& events);

// The run's additions to the account's statistics.
void add_run_to_stats(Stats& stats, const RunSummary& summary, std::uint64_t now_ms);

// Applies the members a run owns to a fresh copy of the account's file:
// today's counters as they moved during the run (from `start_day` to
// `end.day`), the items the run touched, paused and interrupted. Changes made
// meanwhile by the page (switches, lines, options) stay.
void merge_run_into(AccountCfg& fresh, const DayState& start_day, const AccountCfg& end);

// "window:" ... / "idle" / "resume" / "button".
inline constexpr std::string_view BUTTON_TRIGGER = "button";

}  // namespace qz::app::routine
