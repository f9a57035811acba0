#pragma once
// Gem purchases: the one place where a program buys anything. A purchase
// finds the game's purchase window by its captions, exactly one buy button
// and the gem price printed beside it, refuses any window that shows a price
// in real money, keeps within the run's gem budget, taps, confirms and waits
// for the window to close. Gems are the only currency ever spent.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "src/automation/captions.h"
#include "src/automation/run_state.h"

namespace qz::app::automation {

struct PurchaseOutcome {
  enum class Kind { NotEnabled, DryRun, Bought };
  Kind kind = Kind::NotEnabled;
  std::uint32_t price = 0;  // DryRun and Bought
  bool operator==(const PurchaseOutcome&) const = default;
};

// The whole purchase of a spend record: NotEnabled while the option
// "gems_mode" is not true (nothing looked at), DryRun on the dry device
// (nothing tapped), Bought once the window closed; or the text that ends the
// run. A purchase whose buy tap went through stays booked whatever follows.
std::expected<PurchaseOutcome, std::string> buy_with_gems(RunContext& ctx, const SpendStep& spend);

// The budget rule: spent + price must not exceed the budget.
Status check_gem_budget(std::uint32_t gem_budget, std::uint32_t budget_spent, std::uint32_t price);

// The gem price printed beside the buy button: in the button's own
// recognised line, else in a band around it; exactly one distinct number
// within 1..100000, else none.
std::optional<std::uint32_t> read_price_beside(const Words& words, const LabelMatch& button);

// The option "gems_mode" is the JSON value true.
bool gems_mode_on(const core::Json& options);

// Adds without passing the largest value.
std::uint32_t saturating_add(std::uint32_t a, std::uint32_t b);

}  // namespace qz::app::automation
