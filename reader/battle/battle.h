#pragma once
// The live fight read from the game: the game keeps one battle context per
// fight its battle processor runs (several can exist at once: finished ones,
// fights being validated, background fights). This finds the contexts,
// picks the live one and reads its snapshot: the kind of fight, where it
// stands, how it ended, every hero of both sides with health and damage, the
// sums per side and the damage turn by turn.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/field_access.h"
#include "reader/memory/memory_source.h"
#include "reader/memory/view.h"
#include "reader/session/battle_state.h"

namespace qz::reader {

// The word the section's enumeration `table` gives `value`, else the value in decimal.
std::string enum_word(const Section& section, std::string_view table, std::int64_t value);

// "win", "loss", "limit", "retreat" or null from the finish cause's word and
// the hero objects ("team_defeated" is a win while a living, not summoned
// ally remains).
core::Json battle_result(const core::Json& finish_cause, const core::Json& heroes);

// The sum of an integer key over the hero objects of one side: integers from
// -2^63 to 2^63 - 1 add with wrap-around, anything else adds 0.
std::int64_t sum_side(const core::Json& heroes, std::string_view side, std::string_view key);

// The snapshot of the fight whose context `state.current_context` names.
// The document is shared with the state's memo of the last snapshot: a
// snapshot whose every value read equals the last one's answers the same
// document without building it again.
ReadResult<std::shared_ptr<const core::Json>> battle_snapshot_shared(BattleReadState& state, const View& v,
                                                                     const Section& section, GameFields& s);
// The same, as a document of the caller's own.
ReadResult<core::Json> battle_snapshot(BattleReadState& state, const View& v, const Section& section, GameFields& s);

struct BattleContexts {
  std::vector<std::uint64_t> accepted;  // ascending address order
  std::size_t found = 0;                // objects of the class before any check
};
// The battle context objects whose State and Statistics are objects of their
// classes. Never fails: unreadable contexts are left out.
BattleContexts find_battle_contexts(const MemorySource& source, std::uint64_t context_class,
                                    const RuntimeLayout& runtime, GameFields& s);

// The live fight among the accepted contexts: neither finished, nor being
// validated, nor a background fight, the largest current turn first (then
// the lowest address) whose snapshot can be built; 0 for none. When every
// candidate fails, the state's last problem becomes "no readable fight: "
// with the first failure. `current_context` is always restored.
std::uint64_t read_live_battle(BattleReadState& state, const MemorySource& source, const RuntimeLayout& runtime,
                               const Section& section, GameFields& s, std::span<const std::uint64_t> accepted);

}  // namespace qz::reader
