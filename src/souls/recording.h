#pragma once
// Souls recording: the game keeps no history of what a soul summon gave, only
// counters (souls held per soul type, lifetime summons per kind of soul
// stone, stones in hand, the wish list). Every round reads them through the
// shared counters poll, compares the reading with the previous one,
// attributes the souls gained to the summons made in between, and records
// each batch as an event in the account's souls store.
//
// Locks: the counters poll takes and releases its own locks before the round
// takes the souls lock, which it then holds to its end (loading and saving
// included).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "core/json.h"
#include "src/souls/souls_state.h"
#include "src/souls/store.h"

namespace qz::app::souls {

inline constexpr std::chrono::milliseconds SOULS_PERIOD{5000};
// A dirty store without a new batch is written at most this often.
inline constexpr std::chrono::seconds SOULS_SAVE_EVERY{120};
// A batch whose previous reading is older than this is marked late.
inline constexpr std::uint64_t SOULS_LATE_MS = 180'000;

// The reading of a counters document's "souls" object: entries with ids that
// are not decimal 32-bit numbers, or with numbers out of range, are skipped.
SoulsSnap souls_snapshot(const core::Json& souls);

// Adds one event into totals (every sum saturates).
void fold_soul_event(Totals& totals, const SoulEvent& event);

// What one comparison of two readings found.
struct Comparison {
  std::optional<SoulEvent> event;  // a batch, when summons, drops or unexplained souls were seen
  std::int64_t decrease = 0;       // souls that left the collection
};
// Compares the new reading (taken at `now`, Unix ms) with the previous one.
Comparison compare_souls(const SoulsLast& prev, const SoulsSnap& next, std::uint64_t now);

enum class SoulsOutcome {
  NoDocument,    // the game could not be read
  NoAccount,     // the document names no account
  NoSouls,       // no "souls" value: nothing changes, nothing is saved
  NotHeld,       // the account's store could not be loaded (tried again next round)
  Unreadable,    // "souls" carried an error or was not an object: the last reading stays
  FirstReading,  // the first reading of the store
  Suspect,       // a fallen soul total was ignored once
  Unchanged,     // compared, no batch
  Recorded,      // a batch was recorded and saved at once
};

// One round with the souls lock held and the poll's document: account
// switch, comparison, recording and the save cadence. Times come from the
// souls state's clock.
SoulsOutcome record_souls(Souls::Guard& locked, const std::optional<core::Json>& counters);

// One round of the souls worker: the counters poll, then `record_souls`
// under the lock. Answers the wait before the next round.
std::chrono::milliseconds souls_round(Souls& souls, const std::function<std::optional<core::Json>()>& poll);

}  // namespace qz::app::souls
