#pragma once
// The "heroes" section of the account document: every hero with its
// progress, skills, masteries, awakening and blessing, flags, the gear it
// wears, its relics and its power.

#include <cstdint>

#include "core/json.h"
#include "reader/account/artifacts.h"
#include "reader/account/extract_values.h"

namespace qz::reader {

// The heroes of UserHeroData.HeroById ordered by Hero.Id; gear and relics are
// looked up by the dictionary key. A key that differs from Hero.Id adds the
// warning "hero key {key} != id {id}". `texts` receives the heroes'
// canonical texts, in the same order.
ReadResult<core::Json> extract_heroes(ExtractContext& ctx, std::uint64_t game_data, const GearByHero& gear_by_hero,
                                      const RelicIdsByHero& relic_ids_by_hero, core::PyjsonItems& texts);

}  // namespace qz::reader
