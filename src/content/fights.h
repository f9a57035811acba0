#pragma once
// Boss fights and stages: the compiled-in boss stage table (which stage ids
// belong to the Clan Boss, Hydra and Chimera, with their difficulties,
// affinities and names), and the recorder of finished boss fights, which
// keeps per stage the best, last and recent damages, the hits and the best of
// the current boss cycle, and counts the day's hits.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "src/content/store.h"

namespace qz::app::content {

// The compiled-in table, byte for byte.
std::string_view boss_stages_document();
// The parsed table, built on first use and shared (null if it did not parse).
const Json& boss_stage_table();

struct BossStage {
  std::string kind;  // "clan_boss", "hydra" or "chimera"
  std::string ru, en;
  std::optional<std::string> difficulty;
  std::optional<std::string> affinity;
  bool operator==(const BossStage&) const = default;
};

// The boss of a fight kind and stage id; the difficulty and (Clan Boss)
// affinity only when the id decodes. None for a kind the table does not hold.
std::optional<BossStage> lookup_boss_stage(std::string_view kind, std::int64_t stage);

// Records a finished fight of the battle tracker (its report) once, when it
// is a fight of one of the three bosses with a positive damage, and saves at
// once. Nothing is recorded while the account's file cannot be read.
void record_boss_fight(ContentStore& store, const std::string& account_key, const Json& report, std::uint64_t now_ms);

}  // namespace qz::app::content
