#pragma once
// The step interpreter: runs a program's steps in order against a run
// context, the plain steps itself, and for a dry run replaces every action by
// one look at the screen and a sentence saying what it would have done.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "src/automation/captions.h"
#include "src/automation/run_state.h"

namespace qz::app::automation {

// Success, or the error text that ends the run.
Status run_steps(RunContext& ctx);

// Reads the screen every 350 ms until `test` holds on its words (answers
// them) or `timeout_ms` passes (answers none); a device error ends it.
using ScreenTest = std::function<bool(const Words&)>;
std::expected<std::optional<Words>, std::string> poll_screen_until(InputDevice& device, std::uint64_t timeout_ms,
                                                                   const ScreenTest& test);

// Taps a match and counts the tap; refused on the dry-run device.
Status tap_match(RunContext& ctx, const LabelMatch& match);

// "home", "exit" or "other" for one look at the screen.
std::string home_screen_state(const Words& words, const HomeStep& home);
// The screen's recognised words as "text@column" (column = x / 40), sorted, unique.
std::vector<std::string> screen_signature(const Words& words);
// Fewer than a quarter of the entries differ (false when either is empty).
bool texts_alike(const std::vector<std::string>& a, const std::vector<std::string>& b);

}  // namespace qz::app::automation
