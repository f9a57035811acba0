#pragma once
// The souls history view: what the souls page shows of one account, read from
// the store the recording holds or from the account's file. It never changes
// anything; a file that cannot be read is an error, never empty data.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json.h"
#include "src/souls/souls_state.h"
#include "src/souls/store.h"

namespace qz::app::souls {

inline constexpr std::uint64_t SOULS_HISTORY_LIMIT = 100;
inline constexpr std::uint64_t SOULS_HISTORY_LIMIT_MAX = 500;

// The store's summary: since, read_at, stones, wish, collection, decoded,
// totals (the folded totals plus every listed event) and the newest `limit`
// events, newest first.
core::Json souls_summary(const SoulsStore& store, std::uint64_t limit);

// The answer of souls_history: "ak" null asks for the account being
// recorded, else the account written last; a key that is not an account key
// counts as null. "limit" absent means 100, above 500 counts as 500. The
// chosen account's file that exists but cannot be read (too large, not a
// plain file, damaged with no readable backup) answers the load's error.
std::expected<core::Json, std::string> souls_history_task(Souls& souls, const std::optional<std::string>& ak,
                                                          std::optional<std::uint64_t> limit);

}  // namespace qz::app::souls
