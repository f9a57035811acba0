#pragma once
// The arena step: plays arena fights from the game's list of opponents (the
// top opponent's fight button, the start on the preparation screen, «Авто»,
// the result, the way back to the list) until the fights asked for are
// played, too many were lost, the tokens run out (or are bought with gems
// where allowed) or the list cannot be refreshed; and on the dry device one
// look at the screen described in words.

#include <optional>

#include "src/automation/captions.h"
#include "src/automation/run_state.h"
#include "src/automation/stage_run.h"

namespace qz::app::automation {

struct ArenaScreen {
  enum class Kind { Money, NoTokens, Result, Prep, List, InBattle, Unrecognised };
  Kind kind = Kind::Unrecognised;
  Outcome outcome = Outcome::Undecided;  // Result
  std::optional<LabelMatch> match;       // Result: the first next button; Prep: the first start button
};

// What one look shows, tested in a fixed order; `memory` null when none.
ArenaScreen classify_arena_screen(const Words& words, const core::Json& memory, const ArenaStep& step);

struct RefreshButton {
  enum class Kind { None, Free, Priced };
  Kind kind = Kind::None;
  std::optional<LabelMatch> match;
};
// The list's refresh button, priced when a number (a price or a countdown)
// stands beside it.
RefreshButton find_refresh_button(const Words& words, const Captions& refresh);

// The real step.
Status run_arena(RunContext& ctx, const ArenaStep& step);

// The step on the dry device: one look, reports of kind "dry".
Status describe_arena_screen(RunContext& ctx, const ArenaStep& step);

}  // namespace qz::app::automation
