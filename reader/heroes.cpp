#include "reader/heroes.h"

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

#include "core/try.h"

namespace qz::reader {

using core::Json;

namespace {

ReadResult<Json> read_hero(ExtractContext& ctx, std::int32_t key, std::uint64_t hero, const GearByHero& gear_by_hero,
                           const RelicIdsByHero& relic_ids_by_hero, std::int32_t& id_out) {
  const View& v = ctx.view;
  const Layout& pack = ctx.layout;
  QZ_CHECK(check_object_class(v, pack, hero, "Hero"));

  QZ_TRY(skill_list, read_object_field(v, pack, hero, "Hero", "Skills"));
  QZ_TRY(skill_objects, v.read_object_list(skill_list));
  Json skills = Json::object();
  for (std::uint64_t skill : skill_objects) {
    if (skill == 0) continue;
    QZ_TRY(type, read_i32_field(v, pack, skill, "Skill", "TypeId"));
    QZ_TRY(level, read_i32_field(v, pack, skill, "Skill", "Level"));
    skills[std::to_string(type)] = level;
  }

  std::vector<std::int32_t> masteries;
  QZ_TRY(mastery_data, read_object_field(v, pack, hero, "Hero", "MasteryData"));
  if (mastery_data != 0) {
    QZ_TRY(list, read_object_field(v, pack, mastery_data, "HeroMasteryData", "Masteries"));
    QZ_TRY(ids, read_int_list(v, list));
    if (ids) masteries = std::move(*ids);
    std::sort(masteries.begin(), masteries.end());
  }

  std::int32_t awaken = 0;
  Json blessing = nullptr;
  QZ_TRY(double_ascend, read_object_field(v, pack, hero, "Hero", "DoubleAscendData"));
  if (double_ascend != 0) {
    QZ_TRY(grade, read_i32_field(v, pack, double_ascend, "HeroDoubleAscendData", "Grade"));
    QZ_TRY(blessing_at, require_field_offset(pack, double_ascend, "HeroDoubleAscendData", "BlessingId"));
    QZ_TRY(blessing_id, read_nullable_i32(v, blessing_at));
    awaken = grade;
    if (blessing_id && *blessing_id != 0) blessing = Json{{"id", *blessing_id}};
  }

  QZ_TRY(power_at, require_field_offset(pack, hero, "Hero", "Power"));
  QZ_TRY(power, read_nullable_f64(v, power_at));
  QZ_TRY(id, read_i32_field(v, pack, hero, "Hero", "Id"));

  Json out = Json::object();
  out["id"] = id;
  QZ_TRY(type, read_i32_field(v, pack, hero, "Hero", "TypeId"));
  out["type"] = type;
  QZ_TRY(grade, read_i32_field(v, pack, hero, "Hero", "Grade"));
  out["grade"] = grade;
  QZ_TRY(level, read_i32_field(v, pack, hero, "Hero", "Level"));
  out["level"] = level;
  QZ_TRY(empower, read_i32_field(v, pack, hero, "Hero", "EmpowerLevel"));
  out["empower"] = empower;
  out["awaken"] = awaken;
  out["blessing"] = std::move(blessing);
  out["masteries"] = masteries;
  out["skills"] = std::move(skills);
  QZ_TRY(locked, read_bool_field(v, pack, hero, "Hero", "Locked"));
  out["locked"] = locked;
  QZ_TRY(vault, read_bool_field(v, pack, hero, "Hero", "InStorage"));
  out["vault"] = vault;
  QZ_TRY(bathhouse, read_bool_field(v, pack, hero, "Hero", "InBathhouse"));
  out["bathhouse"] = bathhouse;
  QZ_TRY(marker, read_i32_field(v, pack, hero, "Hero", "Marker"));
  out["marker"] = marker;
  Json gear = Json::object();
  if (auto g = gear_by_hero.find(key); g != gear_by_hero.end()) {
    for (const auto& [slot, artifact_id] : g->second) gear[std::to_string(slot)] = artifact_id;
  }
  out["gear"] = std::move(gear);
  Json relics = Json::array();
  if (auto r = relic_ids_by_hero.find(key); r != relic_ids_by_hero.end()) relics = r->second;
  out["relics"] = std::move(relics);
  out["power"] = power ? Json(round_to_i64(*power)) : Json(nullptr);

  if (id != key) ctx.warnings.push_back("hero key " + std::to_string(key) + " != id " + std::to_string(id));
  id_out = id;
  return out;
}

}  // namespace

ReadResult<Json> extract_heroes(ExtractContext& ctx, std::uint64_t game_data, const GearByHero& gear_by_hero,
                                const RelicIdsByHero& relic_ids_by_hero) {
  QZ_TRY(hero_data, read_object_field(ctx.view, ctx.layout, game_data, "UserGameData", "HeroData"));
  QZ_TRY(by_id, read_object_field(ctx.view, ctx.layout, hero_data, "UserHeroData", "HeroById"));
  QZ_TRY(entries, ctx.view.read_dict_i32_u64(by_id));
  std::vector<std::pair<std::int32_t, Json>> heroes;
  heroes.reserve(entries.size());
  for (const auto& [key, hero] : entries) {
    if (hero == 0) continue;
    std::int32_t id = 0;
    QZ_TRY(element, read_hero(ctx, key, hero, gear_by_hero, relic_ids_by_hero, id));
    heroes.emplace_back(id, std::move(element));
  }
  sort_by_id(heroes);
  Json out = Json::array();
  for (auto& [id, hero] : heroes) out.push_back(std::move(hero));
  return out;
}

}  // namespace qz::reader
