#pragma once
// Content keys and resets: the key table of the game's content, when each
// kind resets, the start of the current boss cycle, and the recorder that
// turns every counters read into the day's key records (first count, spent,
// gained), the clan boss values and the level.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/boss_resets.h"
#include "core/json.h"
#include "src/content/store.h"

namespace qz::app::content {

// The boss reset clock (core/boss_resets.h), by its names here.
using core::CHIMERA_ACTIVE_MS;
using core::CHIMERA_EPOCH_MS;
using core::CLAN_BOSS_RESET_MS;
using core::DAY_MS;
using core::HYDRA_EPOCH_MS;
using core::WEEK_MS;
// A previous read older than this measures no movement.
inline constexpr std::uint64_t KEYS_STALE_MS = 1'800'000;
// The counters recorder saves at most this often, and not this soon after a failure.
inline constexpr std::uint64_t KEYS_SAVE_EVERY_MS = 300'000;
inline constexpr std::uint64_t SAVE_RETRY_AFTER_MS = 30'000;

enum class ResetKind { ClanBoss, Daily, Hydra, Chimera, NoReset };

struct ContentKey {
  std::string_view id;
  std::vector<std::string_view> counters;  // members of the counters' "resources", summed
  std::optional<std::int64_t> cap;
  ResetKind reset;
  bool full;  // a stock that stops regenerating when full: reminded at the cap
};

// The 19 keys in the order of the views' rows.
const std::vector<ContentKey>& content_keys();

// The next reset strictly after `now_ms`; none for NoReset.
std::optional<std::uint64_t> next_reset_at(ResetKind kind, std::uint64_t now_ms);
// Start of the current cycle of "clan_boss", "hydra" or "chimera"; none for
// another kind, and for the Chimera before its first week.
std::optional<std::uint64_t> content_cycle_start(std::string_view kind, std::uint64_t now_ms);
// "active" or "downtime".
std::string_view chimera_phase(std::uint64_t now_ms);

// The key's count from a "resources" object: non-negative integers summed,
// negative ones present as 0; none when no counter is present or the sum
// does not fit.
std::optional<std::pair<std::string, std::int64_t>> sum_key_counters(const Json& resources, const ContentKey& key);

// Records one counters read of the account: selects it, updates today's key
// records, the last counts, the clan boss values and the level, and saves
// when due (every KEYS_SAVE_EVERY_MS, sooner while a save is owed, never
// within SAVE_RETRY_AFTER_MS of a failure). Nothing is recorded while the
// account's file cannot be read.
void record_content_keys(ContentStore& store, const std::string& account_key, const Json& counters,
                         std::uint64_t now_ms);

}  // namespace qz::app::content
