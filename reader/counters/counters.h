#pragma once
// The counters document: the frequent, light read of the account's state
// (identity and level, resources, inbox, quests, playtime, shards, summons,
// heroes, statistics, souls, loot) that every poll takes from the game.
// Each part holds its value or {"error": text}; the read fails whole only
// when the account root, the game data, the account or its level cannot be
// read.

#include <cstdint>
#include <expected>

#include "core/json.h"
#include "reader/memory/memory_source.h"
#include "reader/session/reader_error.h"
#include "reader/session/session.h"

namespace qz::reader {

struct AccountRoot {
  std::uint64_t wrapper = 0;  // the UserWrapper instance
  std::uint64_t user = 0;     // its User object
};

// The one logged-in account's root. The session's cached root is checked
// first; only when it no longer passes is memory scanned (which also finds
// the session-chest table and the double-ascend candidates). UserWrapperCount
// when not exactly one root is accepted.
std::expected<AccountRoot, ReaderError> locate_account_root(const MemorySource& game, ReaderSession& session);

// The counters document at `now` (Unix seconds with a fraction).
std::expected<core::Json, ReaderError> read_counters(const MemorySource& game, ReaderSession& session, double now);

}  // namespace qz::reader
