#include "reader/account/heroes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_builder.h"
#include "core/try.h"

namespace qz::reader {

using core::append_member;
using core::Json;

namespace {

// Plain members of a hero, in document order: integers after "id", flags
// after "skills".
constexpr std::pair<std::string_view, std::string_view> HERO_INTS[] = {
    {"type", "TypeId"}, {"grade", "Grade"}, {"level", "Level"}, {"empower", "EmpowerLevel"}};
constexpr std::pair<std::string_view, std::string_view> HERO_FLAGS[] = {
    {"locked", "Locked"}, {"vault", "InStorage"}, {"bathhouse", "InBathhouse"}};

// The handles of the hero types, resolved once per read.
struct HeroFields {
  GameClass& hero;
  const Field& skills;
  const Field& skill_type;
  const Field& skill_level;
  const Field& mastery_data;
  const Field& masteries;
  const Field& double_ascend;
  const Field& ascend_grade;
  const Field& blessing;
  const Field& power;
  const Field& id;
  std::array<const Field*, std::size(HERO_INTS)> ints{};
  std::array<const Field*, std::size(HERO_FLAGS)> flags{};
  const Field& marker;

  explicit HeroFields(GameFields& f)
      : hero(f.type("Hero")),
        skills(hero.field("Skills")),
        skill_type(f.field("Skill", "TypeId")),
        skill_level(f.field("Skill", "Level")),
        mastery_data(hero.field("MasteryData")),
        masteries(f.field("HeroMasteryData", "Masteries")),
        double_ascend(hero.field("DoubleAscendData")),
        ascend_grade(f.field("HeroDoubleAscendData", "Grade")),
        blessing(f.field("HeroDoubleAscendData", "BlessingId")),
        power(hero.field("Power")),
        id(hero.field("Id")),
        marker(hero.field("Marker")) {
    for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = &hero.field(HERO_INTS[i].second);
    for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = &hero.field(HERO_FLAGS[i].second);
  }
};

ReadResult<Json> read_hero(ExtractContext& ctx, HeroFields& f, std::int32_t key, std::uint64_t hero,
                           const GearByHero& gear_by_hero, const RelicIdsByHero& relic_ids_by_hero,
                           std::int32_t& id_out) {
  const View& v = ctx.view;
  QZ_CHECK(f.hero.check(v, hero));

  QZ_TRY(skill_list, f.skills.object(v, hero));
  QZ_TRY(skill_objects, v.read_object_list(skill_list));
  core::ObjectBuilder skills(skill_objects.size());
  for (std::uint64_t skill : skill_objects) {
    if (skill == 0) continue;
    QZ_TRY(type, f.skill_type.i32(v, skill));
    QZ_TRY(level, f.skill_level.i32(v, skill));
    std::string key = std::to_string(type);
    QZ_CHECK(ctx.charge(1, key.size()));
    skills.set(std::move(key), level);
  }

  std::vector<std::int32_t> masteries;
  QZ_TRY(mastery_data, f.mastery_data.object(v, hero));
  if (mastery_data != 0) {
    QZ_TRY(list, f.masteries.object(v, mastery_data));
    QZ_TRY(ids, read_int_list(v, list));
    if (ids) masteries = std::move(*ids);
    QZ_CHECK(ctx.charge(masteries.size()));
    std::sort(masteries.begin(), masteries.end());
  }

  std::int32_t awaken = 0;
  Json blessing = nullptr;
  QZ_TRY(double_ascend, f.double_ascend.object(v, hero));
  if (double_ascend != 0) {
    QZ_TRY(grade, f.ascend_grade.i32(v, double_ascend));
    QZ_TRY(blessing_id, f.blessing.nullable_i32(v, double_ascend));
    awaken = grade;
    if (blessing_id && *blessing_id != 0) blessing = Json{{"id", *blessing_id}};
  }

  QZ_TRY(power, f.power.nullable_f64(v, hero));
  QZ_TRY(id, f.id.i32(v, hero));

  // id, the plain integers, awaken, blessing, masteries, skills, the flags, marker, gear, relics, power.
  Json out = core::object_with_room(f.ints.size() + f.flags.size() + 9);
  append_member(out, "id", id);
  for (std::size_t i = 0; i < f.ints.size(); ++i) {
    QZ_TRY(value, f.ints[i]->i32(v, hero));
    append_member(out, std::string(HERO_INTS[i].first), value);
  }
  append_member(out, "awaken", awaken);
  append_member(out, "blessing", std::move(blessing));
  append_member(out, "masteries", masteries);
  append_member(out, "skills", skills.build());
  for (std::size_t i = 0; i < f.flags.size(); ++i) {
    QZ_TRY(value, f.flags[i]->boolean(v, hero));
    append_member(out, std::string(HERO_FLAGS[i].first), value);
  }
  QZ_TRY(marker, f.marker.i32(v, hero));
  append_member(out, "marker", marker);
  Json gear = Json::object();
  if (auto g = gear_by_hero.find(key); g != gear_by_hero.end()) {
    gear = core::object_with_room(g->second.size());
    // Slots come in ascending order, each once.
    for (const auto& [slot, artifact_id] : g->second) append_member(gear, std::to_string(slot), artifact_id);
  }
  const std::size_t gear_count = gear.size();
  append_member(out, "gear", std::move(gear));
  Json relics = Json::array();
  if (auto r = relic_ids_by_hero.find(key); r != relic_ids_by_hero.end()) relics = r->second;
  const std::size_t relic_count = relics.size();
  append_member(out, "relics", std::move(relics));
  append_member(out, "power", power ? Json(round_to_i64(*power)) : Json(nullptr));
  QZ_CHECK(ctx.charge(out.size() + 1 + gear_count + relic_count));

  if (id != key) ctx.warnings.push_back("hero key " + std::to_string(key) + " != id " + std::to_string(id));
  id_out = id;
  return out;
}

}  // namespace

ReadResult<Json> extract_heroes(ExtractContext& ctx, std::uint64_t game_data, const GearByHero& gear_by_hero,
                                const RelicIdsByHero& relic_ids_by_hero, core::PyjsonItems& texts) {
  QZ_TRY(hero_data, ctx.fields.field("UserGameData", "HeroData").object(ctx.view, game_data));
  QZ_TRY(by_id, ctx.fields.field("UserHeroData", "HeroById").object(ctx.view, hero_data));
  QZ_TRY(entries, ctx.view.read_dict_i32_u64(by_id));
  ArrayById heroes(entries.size());
  HeroFields fields(ctx.fields);
  for (const auto& [key, hero] : entries) {
    if (hero == 0) continue;
    std::int32_t id = 0;
    QZ_TRY(element, read_hero(ctx, fields, key, hero, gear_by_hero, relic_ids_by_hero, id));
    heroes.add(id, std::move(element));
  }
  return heroes.finish(texts);
}

}  // namespace qz::reader
