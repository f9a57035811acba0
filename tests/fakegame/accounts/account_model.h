#pragma once
// A game account as plain data, and the two things made from it for the
// fake game: the scenario that lays the account's object graph out in the
// fake game's memory (from UserWrapper down), and the account document that
// a read of that memory must answer.
//
// The expected document is worked out here from the account's data alone,
// by rules written for the tests; it never runs the reader's own code.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qz::test {

using core::Json;

// Fixed-point numbers are given by their raw 64-bit value (32 fraction bits).
struct BonusData {
  std::int32_t stat = 0;
  std::optional<bool> is_absolute;  // none: the bonus has no value object
  std::int64_t value_raw = 0;
  std::int64_t glyph_raw = 0;
  std::int32_t rolls = 0;
  std::optional<std::int64_t> rarity_raw;
};

struct ArtifactData {
  std::int32_t id = 0, kind = 1, set = 0, rank = 0, rarity = 0, level = 0, faction = 0;
  std::optional<BonusData> primary;
  std::vector<std::optional<BonusData>> subs;  // none: a null entry of the list
  std::optional<std::int32_t> ascend_level;
  std::optional<BonusData> ascend_bonus;
  bool seen = false;
  std::int32_t sell_price = 0;
  // The fake game's label of the object's class: another label plants an
  // object of the wrong class in the list.
  std::string class_label = "C_Artifact";
};

struct HeroData {
  std::int32_t key = 0;  // the key of UserHeroData.HeroById
  std::int32_t id = 0, type = 0, grade = 0, level = 0, empower = 0;
  std::vector<std::pair<std::int32_t, std::int32_t>> skills;  // (type, level) in list order
  std::optional<std::vector<std::int32_t>> masteries;         // none: no mastery object
  std::optional<std::int32_t> awaken;                         // none: no double ascend object
  std::optional<std::int32_t> blessing;                       // the nullable blessing id of that object
  bool locked = false, vault = false, bathhouse = false;
  std::int32_t marker = 0;
  std::optional<double> power;
};

// One entry of UserArtifactData.ArtifactDataByHeroId.
struct GearData {
  std::int32_t hero = 0;
  std::optional<std::vector<std::pair<std::int32_t, std::int32_t>>> by_kind;  // none: a null entry
};

// One entry of UserRelicData.RelicDataByHeroId.
struct RelicHolderData {
  std::int32_t hero = 0;
  std::optional<std::vector<std::int32_t>> relic_ids;  // none: a null entry
};

struct RelicData {
  std::int32_t id = 0, type = 0, rank = 0, level = 0;
};

using IntPairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
using Nested = std::vector<std::pair<std::int32_t, IntPairs>>;  // dictionary of dictionaries

struct GuardianSlot {
  std::optional<std::int32_t> first, second;
};

struct AccountData {
  std::int64_t account_id = 0;
  std::int32_t level = 0;
  double power = 0;
  std::optional<std::vector<std::pair<std::int32_t, double>>> resources;  // none: no Resources object
  Nested hall, observatory;
  std::vector<std::pair<std::int32_t, std::int32_t>> shards;                // (type, count)
  std::vector<std::tuple<std::int32_t, std::int32_t, std::int32_t>> mercy;  // (shard type, rarity, count)
  std::optional<Nested> summoned;  // none: no stats object (no summons, no max league)
  std::int32_t max_arena_league = 0;
  std::optional<std::pair<std::int64_t, std::int32_t>> classic_arena;  // (points, last week league)
  std::optional<std::pair<std::int64_t, std::int32_t>> tag_arena;      // (points, league)
  std::optional<std::int64_t> live_arena;                              // points
  // faction -> rarity -> slots (none: a null slot list)
  std::vector<std::pair<std::int32_t, std::vector<std::pair<std::int32_t, std::optional<std::vector<GuardianSlot>>>>>>
      guardians;
  std::vector<std::pair<std::int32_t, std::vector<std::int32_t>>> presets;  // dictionary order

  std::vector<HeroData> heroes;  // dictionary order
  std::vector<GearData> gear;
  std::vector<ArtifactData> artifacts;  // collection order
  // Where the artifacts live: the account's list, or the artifact storage's
  // dictionary (the list then stays empty).
  bool artifacts_in_storage = false;
  // Artifact storage objects that point at the account's artifact data.
  int storage_objects = 0;
  // More references to the first artifact at the end of the account's list
  // (garbage that multiplies one object; the expected document ignores it).
  int shared_artifact_refs = 0;
  // When set, the account's list claims this many artifacts, every one the
  // first (garbage that says it is huge, laid out as one repeated item).
  std::uint64_t claimed_artifact_refs = 0;
  std::vector<RelicHolderData> relic_holders;
  std::vector<RelicData> relics;

  // How many UserWrapper objects refer to the account's User.
  int wrappers = 1;
  // False leaves the UserWrapper class out of the game's memory.
  bool has_root_class = true;
};

// The fake game's scenario. The module block maps "GameAssembly.dll" from
// the scenario's folder; the caller writes that file.
Json account_scenario(const AccountData& account);

// The document a read must answer, without meta's "extracted_at", "timings"
// and "fingerprint" (which a test takes from the read).
Json expected_account_document(const AccountData& account, const std::string& build);

// An account of the given size with varied data, the same for the same seed.
AccountData generate_account(int heroes, int artifacts, int relics, std::uint32_t seed);

// Fixed-point raw value of a number (value * 2^32).
std::int64_t fixed_raw(double value);

}  // namespace qz::test
