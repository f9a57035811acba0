#pragma once
// What the routine's pages show: the day checklist read from the counters,
// the day plan (the collect bundle and each battle line with its state for
// today), and the whole routine view of routine_get; with the three commands
// that answer them (routine_get, routine_checklist, routine_plan). Nothing
// here writes a file: the view works on copies of what it read.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "platform/windows.h"
#include "src/routine/account_cfg.h"
#include "src/routine/catalog.h"
#include "src/routine/day_ops.h"
#include "src/routine/settings.h"
#include "src/screen/game_window.h"
#include "src/shell/registry.h"

namespace qz::app::routine {

// The 16 checklist rows for a counters document (or none) at `now_ms`, in
// their fixed order: mail, the three quest periods, playtime, cb, arena,
// tag, hydra, chimera, energy, quests-advanced, pass, login, gem-mine, clan.
// Each row is {id, state, value, ...} with state "hot", "done", "wait",
// "info", "na" or "manual"; a row whose counter does not read is only
// {id, "na", null}.
Json build_checklist(const Json* counters, std::uint64_t now_ms);

// The day plan: the collect row, then one row per battle line of
// line_defaults whose kind is in the catalog. `account.day` is taken as
// today's.
Json build_day_plan(const Catalog& catalog, const AccountCfg& account, const Json* counters, std::uint64_t now_ms);

// A window's next start strictly after `now_ms` among today's, tomorrow's
// and the next day's occurrences (0 when none).
std::uint64_t window_next_open(const Window& window, std::uint64_t now_ms);

// Everything routine_get's answer is built from, read beforehand.
struct ViewInputs {
  const Catalog* catalog = nullptr;
  CurrentAccount account;  // its day is reset to today's by the view
  RoutineSettings settings;
  std::optional<Json> stats_today;  // the statistics' total for today, or none
  screen::GameWindow game;
  std::optional<std::string> foreign;  // another bot's executable name
  bool running = false;
  bool confirmed = false;
  std::uint64_t now_ms = 0;
};
Json build_routine_view(ViewInputs inputs);

// What the three commands read the world through.
struct ViewDeps {
  std::function<std::optional<std::filesystem::path>()> dir;  // the routine folder
  std::function<std::optional<Json>()> counters;              // the shared counters poll
  std::shared_ptr<platform::WindowSystem> windows;            // the game window, other bots
  std::function<std::uint64_t()> now_ms;
};

// The blocking bodies of the commands.
// {"error": "routine unavailable"} without a folder or a catalog.
Json routine_get_task(const ViewDeps& deps);
// The checklist rows; never fails.
Json routine_checklist_task(const ViewDeps& deps);
// {ak, running, plan, now}; null without a folder or a catalog.
Json routine_plan_task(const ViewDeps& deps);

void register_routine_view_commands(shell::CommandTable& table, ViewDeps deps);

}  // namespace qz::app::routine
