#pragma once
// Drop recording: every counters poll compares the game's boss-chest claim
// markers and loot counters with the previous poll's snapshot, turns every
// changed marker into a claimed chest, measures what arrived with it, and
// files both as an event in the current account's drop store.
//
// The counters poll calls `record_poll` with the document it read while it
// holds the reader-bridge lock; `record_poll` takes the drops lock itself,
// releases it before it returns, and raises DROPS_CHANGED after an immediate
// save (so the flag is set after the drops lock is released and before the
// caller releases the reader-bridge lock).

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "src/drops/drops_state.h"
#include "src/drops/store.h"

namespace qz::app::drops {

// Contents still count towards a chest this long after its poll.
inline constexpr std::uint64_t AWAIT_CONTENTS_MS = 12'000;
// The previous snapshot must be at most this old to measure contents.
inline constexpr std::uint64_t SEEN_MAX_AGE_MS = 90'000;
// Events older than this (400 days) are pruned.
inline constexpr std::uint64_t KEEP_EVENTS_MS = 34'560'000'000;
// A store with nothing new is written at most this often (whole seconds).
inline constexpr std::int64_t PERIODIC_SAVE_S = 300;

enum class PollOutcome {
  Ignored,     // no account key, no readable loot or a loot error: nothing changed
  Unreadable,  // the account's store could not be read (or the held one not saved): retried on a later poll
  Recorded,    // the snapshot advanced; saved only when due
  SavedAtOnce  // a new chest or contents added to a recent one: saved at once, DROPS_CHANGED raised
};

struct PollResult {
  PollOutcome outcome = PollOutcome::Ignored;
  std::string error;  // why, for Unreadable
};

// One counters poll into `drops` (the program's drop state by default):
// reads the routine flag, takes the drops lock, records, releases it, then
// raises the changed flag when it saved at once.
PollResult record_poll(const core::Json& counters, Drops& drops = process_drops());

// The recording itself, with the drops lock held: the document, its account
// key, the routine flag read before the lock and the poll's time stamp.
PollResult record_drops(Drops::Guard& locked, const core::Json& counters, std::string_view account_key,
                        bool routine_running, std::uint64_t now);

// The snapshot of one poll's loot member (t = now).
Snap loot_snapshot(const core::Json& loot, std::uint64_t now);

// The events still awaiting contents, newest first: walking from the newest,
// up to the first one more than 12,000 ms before now (a t after now counts as
// 0 ms old), those recorded with seen; none when `seen` is false.
std::vector<std::size_t> recent_seen_events(const std::vector<Event>& events, std::uint64_t now, bool seen);

// The reward keys the bosses of these chests can give.
std::set<std::string> chest_reward_keys(const std::vector<Chest>& chests);

}  // namespace qz::app::drops
