#pragma once
// Stage list navigation: on the game's list of stages, selects the wanted
// difficulty tab, finds the wanted stage (scrolling the list when it is out
// of view) and taps the button that opens it.

#include <optional>
#include <utility>

#include "src/automation/captions.h"
#include "src/automation/run_state.h"

namespace qz::app::automation {

struct StageRow {
  LabelMatch label;   // the stage's caption
  LabelMatch button;  // what to tap for it (the label itself when no button is near)
};

// The stage's row on one screen, or none.
std::optional<StageRow> find_stage_row(const Words& words, const PveStep& step);

enum class ScrollDirection { None, Down, Up };
// Which way the wanted stage lies from the stage numbers in view.
ScrollDirection scroll_direction(const Words& words, const Captions& pick);

// Picks the difficulty, finds the stage and taps its button.
Status choose_stage(RunContext& ctx, const PveStep& step, Words words);

// The dry run's sentences for a list of stages: the difficulty (none when the
// step has no tab) and the stage.
std::optional<std::string> describe_difficulty(const Words& words, const PveStep& step);
std::string describe_stage(const Words& words, const PveStep& step);

}  // namespace qz::app::automation
