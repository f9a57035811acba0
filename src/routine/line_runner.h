#pragma once
// Battle line runs: one line of the account inside a routine run. An arena
// line runs its kind's arena task; a stage line builds a program from its
// kind's navigation and battle captions, reads each battle's outcome and
// stage, steps the stage, runs again while the stage keeps moving, and checks
// in memory that the resource was spent. Today's LineDay carries the line
// between runs of one day.

#include <cstdint>
#include <optional>
#include <string>

#include "src/routine/task_runner.h"

namespace qz::app::routine {

// An error text stops the run.
StopText run_line(RunState& state, AccountCfg& account, const LineCfg& line);

// The program of a stage line: the kind's nav entry with its placeholders
// filled, then the kind's battle as a pve step for the line's stage and
// today's counters; none without a nav entry or battle captions.
std::optional<Program> build_line_program(const std::map<std::string, std::vector<Step>>& nav, const Kind& kind,
                                          const LineCfg& line, const LineDay& day);

// "<target or kind title> · <difficulty title> · этап <n>" (the parts that apply).
std::string line_title(const Kind& kind, const LineCfg& line, std::uint32_t stage);

// The stage a line plays now: today's when set, else its own.
std::uint32_t current_stage(const LineCfg& line, const LineDay& day);

}  // namespace qz::app::routine
