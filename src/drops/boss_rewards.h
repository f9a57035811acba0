#pragma once
// The boss reward table: which bosses the drop tracker follows, the names of
// their difficulties and how the game numbers them, which rewards each boss's
// chests can hold, and the display group of every reward. The data is one
// document (ui/drops/boss-loot.js, the pages' module of it) compiled into the
// program, so native code and pages share one vocabulary.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qz::app::drops {

// The three bosses the program tracks, in table order.
inline constexpr const char* BOSS_NAMES[] = {"clan_boss", "hydra", "chimera"};

struct BossRewards {
  std::vector<std::string> diffs;  // difficulty names in the game's order
  std::vector<std::string> keys;   // reward keys the boss's chests can hold
  std::int64_t base = 0;           // the game's number of the first difficulty
};

using BossTable = std::map<std::string, BossRewards, std::less<>>;
using RewardGroups = std::map<std::string, std::string, std::less<>>;  // reward key -> group id

// The compiled-in document, byte for byte the object of the pages' module.
std::string_view boss_rewards_document();

// The tables built from a document of this format (a document that does not
// parse gives empty tables). Exposed for tests; the program uses the two
// process-wide tables below.
BossTable build_boss_rewards_table(std::string_view document);
RewardGroups build_reward_keys_table(std::string_view document);

// Built once from the compiled-in document on first use; read-only after.
const BossTable& boss_rewards_table();
const RewardGroups& reward_keys_table();

const BossRewards* find_boss_rewards(std::string_view boss);
// Empty for a boss the table does not hold.
const std::vector<std::string>& boss_reward_keys(std::string_view boss);
bool boss_gives(std::string_view key, std::string_view boss);

// A chest's loot by display key: shards, champion fragments and skill tomes
// stay by reward key; everything else is summed per group as "@<group>"
// ("@other" for a key the table does not know). Sums saturate.
std::map<std::string, std::int64_t> classify_loot(const std::map<std::string, std::int64_t>& loot);

}  // namespace qz::app::drops
