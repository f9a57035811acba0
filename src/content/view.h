#pragma once
// The content views: the answers of content_get (the key stocks with their
// resets and reminders, the clan boss values and the damage per boss stage)
// and content_history (the key and hit history by day and by week).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "src/content/store.h"

namespace qz::app::content {

// Reminder windows before a reset.
inline constexpr std::uint64_t REMIND_DAILY_MS = 10'800'000;   // 3 h: Clan Boss and daily keys
inline constexpr std::uint64_t REMIND_WEEKLY_MS = 43'200'000;  // 12 h: Hydra, and the Chimera while open
inline constexpr std::uint32_t HISTORY_DAYS_DEFAULT = 30;

// The content_get members "keys", "damage", "clan", "level", "read_at",
// "remind", "t0" as a value (the commands write the same members straight
// into their answer's text).
Json build_content_view(const ContentState& state, std::uint64_t now_ms);

struct ContentViewDeps {
  ContentStore* store = nullptr;
  // The shared counters poll: a fresh document, or the last one when it is
  // young enough; none when the game cannot be read.
  std::function<std::optional<Json>()> poll = {};
  std::function<std::uint64_t()> now_ms = {};
};

// The answer of content_get as its compact JSON text, written straight from
// the records: first the account being played is recorded from the counters
// poll (when it is the account asked for), then the view. Fails only when
// the chosen account's file exists but cannot be read.
std::expected<std::string, std::string> content_get_task(const ContentViewDeps& deps,
                                                         const std::optional<std::string>& ak);

// The answer of content_history as its text, over the last `days` days (0
// counts as 1, more than 400 as 400; none is 30).
std::expected<std::string, std::string> content_history_task(const ContentViewDeps& deps,
                                                             const std::optional<std::string>& ak,
                                                             std::optional<std::uint64_t> days);

}  // namespace qz::app::content
