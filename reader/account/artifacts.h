#pragma once
// The "artifacts" and "relics" sections of the account document, and what
// the heroes section needs from them: the gear each hero wears and the relic
// ids each hero holds.

#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "core/pyjson.h"
#include "reader/account/extract_values.h"

namespace qz::reader {

// Slot -> artifact id, in ascending slot order.
using HeroGear = std::map<std::int32_t, std::int32_t>;
// Both keyed by the hero id as the game's dictionaries hold it.
using GearByHero = std::unordered_map<std::int32_t, HeroGear>;
using RelicIdsByHero = std::unordered_map<std::int32_t, std::vector<std::int32_t>>;

struct ArtifactsSection {
  core::Json artifacts = core::Json::array();  // ordered by id
  core::PyjsonItems artifacts_text;            // their canonical texts, in the same order
  GearByHero gear_by_hero;
};

struct RelicsSection {
  core::Json relics = core::Json::array();  // ordered by id
  core::PyjsonItems relics_text;            // their canonical texts, in the same order
  RelicIdsByHero relic_ids_by_hero;
};

// The equipment slot of an artifact kind (kinds 1..9 map to the game's slot
// order; any other kind is its own slot).
std::int32_t slot_of_kind(std::int32_t kind);

// The account's artifacts, from UserArtifactData.Artifacts, or from the
// artifact storage's dictionary when that list is empty and a storage object
// was found. Warns about equipped artifacts missing from the collection.
ReadResult<ArtifactsSection> extract_artifacts(ExtractContext& ctx, std::uint64_t game_data,
                                               std::optional<std::uint64_t> storage);

ReadResult<RelicsSection> extract_relics(ExtractContext& ctx, std::uint64_t game_data);

}  // namespace qz::reader
