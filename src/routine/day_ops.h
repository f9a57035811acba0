#pragma once
// Operations on the account's day that the run, the scheduler and the
// routine's views share: the counters' sections, the account of the game
// now, the battle lines in effect (`line_defaults`), a line's state word for
// today, and the occurrence of a schedule window.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/routine/account_cfg.h"
#include "src/routine/catalog.h"
#include "src/routine/settings.h"

namespace qz::app::routine {

// The section of the counters document when the document is an object whose
// member of that name is an object without an "error" member; else null.
const Json* counters_section(const Json* counters, std::string_view name);
// The section's member as a signed 64-bit integer, or none.
std::optional<std::int64_t> resource_reading(const Json* counters, std::string_view name);

// The account of the game now: the counters read once, its account key
// ("nomem" without a document or a key) and the account's routine file.
struct CurrentAccount {
  std::string ak;
  std::optional<Json> counters;
  AccountCfg cfg;
};
CurrentAccount load_account_cfg(const std::filesystem::path& dir, const std::function<std::optional<Json>()>& counters);

// The account's lines when it stored any (an empty list too); else one
// switched-off default line per non-planned kind that has one (the arena
// kinds from their task's switch and options, "clan-boss" and "dungeon"),
// "clan-boss" first, then "arena-classic", "arena-tag", then the others.
std::vector<LineCfg> line_defaults(const Catalog& catalog, const AccountCfg& account);

// A line's state today: "planned", "done" (value the why, else the note),
// "waiting" (value the start time, Unix ms), "ready" (value what is above
// the reserve), "empty", "na" or "off".
struct LineState {
  std::string word;
  Json value;  // null when none
};
LineState task_state_word(const Kind& kind, const LineCfg& line, const LineDay& day, const Json* counters,
                          std::uint64_t now_ms);

// The occurrence key ("<id>@<anchor day>") of the window's occurrence that
// holds `t`, or none.
std::optional<std::string> window_bounds(const Window& window, std::uint64_t t);

// Executable names of other automation tools for the game; two bots in one
// game fight each other.
inline constexpr std::array<std::string_view, 3> OTHER_BOT_NAMES = {"RaidAutoFarm.exe", "RSLBot.exe",
                                                                    "RaidHelperBot.exe"};

}  // namespace qz::app::routine
