#pragma once
// The routine executor: one admitted run for the current account. It
// refuses during a fight or past the day's minute budget, reads the
// counters, runs the day's collect tasks (shuffled, companions last) and then
// the battle lines in the player's order, brings the game back to its main
// screen and books the run into the account's day counters.

#include "src/routine/line_runner.h"

namespace qz::app::routine {

// The account is changed in place (today's counters, paused, interrupted);
// the caller saves it.
RunSummary run_routine_tasks(RoutineEnv& env, const RunContext& context, AccountCfg& account, const RunRequest& request,
                             const ProgressFn& progress);

// A collect task takes part: not planned, and named in `only` or switched on.
bool task_selected(const RunRequest& request, const AccountCfg& account, const CatalogTask& task);

}  // namespace qz::app::routine
