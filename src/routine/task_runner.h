#pragma once
// The task runner: one catalog task inside a routine run (a collect task, or
// the arena task of an arena line), checked against the game's memory before
// and after, with the task's day counters; and the services the executor and
// the battle-line runner share with it.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/routine/run_state.h"

namespace qz::app::routine {

using StopText = std::optional<std::string>;

// Runs task `task` with the given options (the account's, or an arena line's),
// the battle kind of an arena line (none for a collect task) and a gem budget.
// An error text stops the whole run.
StopText run_routine_task(RunState& state, AccountCfg& account, const CatalogTask& task, const Json& given,
                          const std::optional<std::string>& kind, std::uint32_t gem_budget);

// An item that is not run: a "skip" progress line, then its result.
void note_skip(RunState& state, const std::string& id, const std::optional<std::string>& kind, TaskState result_state,
               const std::string& note);

// The run's home program before an item; its taps go to the result.
StopText return_home(RunState& state, TaskResult& result, const ProgressCallback& progress);

// The options a task's program runs with: the program's defaults, the task's
// options (given value, else the task's default) where the program declares
// them, the gem settings, and dry_run.
std::expected<Json, std::string> task_program_options(const std::vector<OptionDecl>& program_options,
                                                      const std::vector<OptionDecl>& task_options, const Json& given,
                                                      bool dry, std::uint32_t gem_budget);

// A nav entry as a program of its own ("nav-<name>"), or none.
std::optional<Program> nav_program(const std::map<std::string, std::vector<Step>>& nav, std::string_view name);

// The texts that end a run without the way home and mark the account interrupted.
bool game_gone(std::string_view error);
bool is_stop(std::string_view error);  // begins with "остановлено"

inline constexpr std::string_view THREE_FAILS =
    "три сбоя за прогон — рутина остановлена; расписание ждёт запуска вручную";
inline constexpr std::string_view BATTLE_STARTED = "начался бой — рутина остановлена";
inline constexpr std::string_view NO_TIME = "нет времени: лимит минут прогона или дня";

}  // namespace qz::app::routine
