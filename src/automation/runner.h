#pragma once
// The program runner: claims the run, finds the game window, chooses the
// device, runs the steps and turns the run into its outcome; and the body of
// run_program's thread, which reports through the events "clicker" and
// "clicker-done".

#include <cstdint>
#include <optional>

#include "src/automation/run_state.h"
#include "src/automation/window_input.h"
#include "src/shell/events.h"

namespace qz::app::automation {

// One whole run. `asked_at_stop_count` is `stop_requests()` when the run was
// asked for (none: now), so that a stop request made since then survives the
// clearing of the flags at the start.
ProgramResult execute_program(const Program& program, const core::Json& options, const ProgressCallback& progress,
                              const DevicePorts& ports, std::optional<std::uint64_t> asked_at_stop_count = {});

// The body of run_program's thread: the run with its progress as "clicker"
// events, then "clicker-done" with the outcome. Never throws.
void clicker_thread(shell::Events& events, const Program& program, const core::Json& options, const DevicePorts& ports,
                    std::uint64_t asked_at_stop_count);

}  // namespace qz::app::automation
