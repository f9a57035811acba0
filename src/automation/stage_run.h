#pragma once
// Stage runs: the pve step plays one battle line on one stage. It starts on
// the list of stages (or a stage's preparation screen), picks the difficulty
// and the stage, starts the battle, makes sure «Авто» is on, waits for the
// result, replays, and ends the line when a stop rule holds. The battle
// memory (the battle tracker's report) is trusted for whether a fight runs,
// «Авто», the stage and the result wherever the game can be read.

#include <cstdint>
#include <optional>
#include <string>

#include "src/automation/captions.h"
#include "src/automation/run_state.h"

namespace qz::app::automation {

enum class Outcome { Loss, Win, Undecided };

// The battle memory is an object whose "finished" is true (false).
bool battle_finished(const core::Json& memory);
bool battle_unfinished(const core::Json& memory);

// A fight's outcome from the battle memory: "result" "win" or "loss", else
// the words of "finish_cause".
Outcome battle_outcome(const core::Json& memory);

// The texts of the first `lines` recognised lines, joined with " | ".
std::string screen_summary(const Words& words, std::size_t lines);

// The amount of a resource in the counters document of the shared poll; none
// when the document, its resources part or the amount cannot be read.
std::optional<std::int64_t> read_resource_amount(InputDevice& device, const std::string& resource);

// Makes sure the game's automatic battle is on: trusts the memory's "auto",
// taps the «Авто» button when it is off and waits for it to come on.
Status ensure_auto_battle(RunContext& ctx, const Captions& auto_captions, const core::Json& memory);

struct PveScreen {
  enum class Kind { Money, NoResource, Result, StageList, Prep, InBattle, Unrecognised };
  Kind kind = Kind::Unrecognised;
  Outcome outcome = Outcome::Undecided;  // Result
  std::optional<LabelMatch> button;      // Prep: the start button
};

// What one look shows, tested in a fixed order; `memory` null when none.
PveScreen classify_pve_screen(const Words& words, const core::Json& memory, const PveStep& step);

// The real step; an end reason ends it without error.
Status run_pve_stages(RunContext& ctx, const PveStep& step);

// The step on the dry device: one look, reports of kind "dry".
Status describe_pve_screen(RunContext& ctx, const PveStep& step);

}  // namespace qz::app::automation
