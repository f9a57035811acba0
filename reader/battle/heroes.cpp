#include "reader/battle/heroes.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <unordered_set>

#include "core/json_builder.h"
#include "core/try.h"
#include "reader/account/extract_values.h"
#include "reader/battle/handles.h"

namespace qz::reader {

using core::Json;

namespace {

// The hero reads' handles (kept with the battle state) and what one read
// learns of the fields the client confirmed.
struct HeroFields : HeroHandles {
  HeroFields(GameFields& s, const HeroHandles& handles) : HeroHandles(handles), s(s) {}
  GameFields& s;
  // Which skill fields the client confirmed, asked once a read has checked
  // an object of the type (the first check settles the type's layout).
  std::optional<bool> skills_confirmed;  // BattleHero.Skills
  std::optional<bool> skill_values;      // BattleSkill.TypeId and .Cooldown
  std::optional<bool> skill_source;      // BattleSkill.Source
  std::optional<bool> skill_group;       // SkillType.Group
};

std::int32_t skill_id_of(const Json& skill) {
  const Json* id = core::find_member(skill, "id");
  auto value = id ? core::get_i64(*id) : std::nullopt;
  if (!value || *value < std::numeric_limits<std::int32_t>::min() || *value > std::numeric_limits<std::int32_t>::max())
    return 0;
  return static_cast<std::int32_t>(*value);
}

// The hero's skills as the game lists them; none when the list cannot be used.
ReadResult<std::optional<std::vector<SkillEntry>>> read_skill_entries(BattleReadState& state, const View& v,
                                                                      HeroFields& h, std::uint64_t hero) {
  GameFields& s = h.s;
  using Entries = std::optional<std::vector<SkillEntry>>;
  if (!h.skills_confirmed) h.skills_confirmed = s.field_confirmed("BattleHero", "Skills");
  if (!*h.skills_confirmed) return Entries{};
  QZ_TRY(list, h.BattleHero_Skills.object(v, hero));
  if (list == 0) return Entries{};
  QZ_TRY(skills, v.read_object_list(list));
  std::vector<SkillEntry> out;
  for (std::uint64_t skill : skills) {
    if (skill == 0) continue;
    QZ_CHECK(h.BattleSkill.check(v, skill));
    if (!h.skill_values) {
      h.skill_values = s.field_confirmed("BattleSkill", "TypeId") && s.field_confirmed("BattleSkill", "Cooldown");
      h.skill_source = s.field_confirmed("BattleSkill", "Source");
    }
    if (!*h.skill_values) return Entries{};
    SkillEntry e;
    QZ_TRY(type_id, h.BattleSkill_TypeId.i32(v, skill));
    QZ_TRY(cooldown, h.BattleSkill_Cooldown.i32(v, skill));
    e.type_id = type_id;
    e.cooldown = cooldown;
    if (*h.skill_source) {
      QZ_TRY(source, h.BattleSkill_Source.i32(v, skill));
      e.source = source;
      e.source_known = true;
    }
    QZ_TRY(type, h.BattleSkill_Type.object(v, skill, &h.SkillType));
    if (type != 0 && !h.skill_group) h.skill_group = s.field_confirmed("SkillType", "Group");
    if (type != 0 && *h.skill_group) {
      auto known = state.skill_groups.find(type);
      if (known != state.skill_groups.end()) {
        e.group = known->second;
      } else {
        QZ_TRY(group, h.SkillType_Group.i32(v, type));
        e.group = group == 1 ? SKILL_GROUP_PASSIVE : SKILL_GROUP_ACTIVE;
        state.skill_groups.emplace(type, e.group);
      }
    }
    out.push_back(e);
  }
  return Entries{std::move(out)};
}

ReadResult<TeamHero> read_hero(BattleReadState& state, const View& v, HeroFields& h, std::uint64_t hero,
                               std::span<const HeroStatsRead> stats) {
  QZ_CHECK(h.BattleHero.check(v, hero));
  TeamHero out;
  QZ_TRY(id, h.BattleHero_Id.i32(v, hero));
  out.id = id;
  QZ_TRY(battle_stats, h.BattleHero_Stats.object(v, hero, &h.BattleStats));
  QZ_TRY(hero_state, h.BattleHero_HeroState.object(v, hero, &h.HeroState));
  // The hero's statistics: the last record of its id (a fight has a few heroes).
  const HeroStatsRead* mine = nullptr;
  for (auto it = stats.rbegin(); it != stats.rend() && mine == nullptr; ++it) {
    if (it->id == id) mine = &*it;
  }

  if (battle_stats != 0) {
    QZ_TRY(health, h.BattleStats_Health.fixed(v, battle_stats));
    out.health_max = health;
  }
  out.dead = mine != nullptr && mine->dead;
  if (hero_state != 0) {
    QZ_TRY(is_dead, h.HeroState_IsDead.boolean(v, hero_state));
    out.dead = is_dead;
  }
  QZ_TRY(main_boss, h.BattleHero_IsMainBoss.boolean(v, hero));
  out.boss = main_boss;
  if (!main_boss) {
    QZ_TRY(hero_boss, h.BattleHero_IsHeroBoss.boolean(v, hero));
    out.boss = hero_boss;
  }
  QZ_TRY(type_id, h.BattleHero_TypeId.i32(v, hero));
  QZ_TRY(slot, h.BattleHero_SlotId.i32(v, hero));
  QZ_TRY(health, h.BattleHero_Health.fixed(v, hero));
  QZ_TRY(turns, h.BattleHero_TurnCount.i32(v, hero));
  out.type_id = type_id;
  out.slot = slot;
  out.health = health;
  out.turns = turns;

  // Damage taken as the hero's own state holds it: the unlimited long
  // fixed-point part when the nullable flag says so, else the limited part.
  QZ_TRY(flag_at, h.BattleHero_HasUnlimitedDamageTaken.at(0));
  QZ_TRY(has_flag, v.read_u8(hero + flag_at));
  bool unlimited = false;
  if (has_flag != 0) {
    QZ_TRY(flag, v.read_u8(hero + flag_at + 1));
    unlimited = flag != 0;
  }
  if (unlimited) {
    QZ_TRY(long_fixed, h.BattleHero_UnlimitedDamageTaken.object(v, hero));
    QZ_TRY(value, read_long_fixed(h.s, v, long_fixed));
    out.taken_state = value;
  } else {
    QZ_TRY(value, h.BattleHero_LimitedDamageTaken.fixed(v, hero));
    out.taken_state = value;
  }

  auto entries = read_skill_entries(state, v, h, hero);
  if (!entries) {
    state.last_problem = "skills: " + entries.error();
  } else {
    out.skills = std::move(*entries);
  }
  return out;
}

// The bytes of an object its listed fields span: at least its class pointer.
std::uint64_t extent(std::initializer_list<const Field*> fields) {
  std::uint64_t end = 8;
  for (const Field* f : fields) {
    if (auto at = f->at(0)) end = std::max(end, *at + 8);
  }
  return end;
}

// The non-null references `field` holds in each of `objects` (from the view's pages).
std::vector<std::uint64_t> references(const View& v, std::span<const std::uint64_t> objects, const Field& field) {
  std::vector<std::uint64_t> out;
  out.reserve(objects.size());
  for (std::uint64_t object : objects) {
    auto at = field.at(object);
    if (!at) continue;
    if (auto ref = v.read_u64(*at); ref && *ref != 0) out.push_back(*ref);
  }
  return out;
}

// Brings in, level by level, the pages the team's heroes and their skills
// are read from: a few batches of reads instead of a system call per page.
// Whatever fails here is left for the reads to meet.
void prefetch_team(BattleReadState& state, const View& v, HeroFields& h, std::span<const std::uint64_t> heroes) {
  v.prefetch(heroes,
             extent({&h.BattleHero_HasUnlimitedDamageTaken, &h.BattleHero_Health, &h.BattleHero_HeroState,
                     &h.BattleHero_Id, &h.BattleHero_IsHeroBoss, &h.BattleHero_IsMainBoss,
                     &h.BattleHero_LimitedDamageTaken, &h.BattleHero_Skills, &h.BattleHero_SlotId, &h.BattleHero_Stats,
                     &h.BattleHero_TurnCount, &h.BattleHero_TypeId, &h.BattleHero_UnlimitedDamageTaken}));
  const RuntimeLayout& rt = v.layout();
  const std::uint64_t list_end = std::max(rt.list.items + 8, rt.list.size + 4);
  const std::vector<std::uint64_t> lists = references(v, heroes, h.BattleHero_Skills);
  std::vector<View::ByteRange> ranges;
  for (std::uint64_t stats : references(v, heroes, h.BattleHero_Stats)) {
    ranges.push_back({stats, extent({&h.BattleStats_Health})});
  }
  for (std::uint64_t hero_state : references(v, heroes, h.BattleHero_HeroState)) {
    ranges.push_back({hero_state, extent({&h.HeroState_IsDead})});
  }
  for (std::uint64_t list : lists) ranges.push_back({list, list_end});
  v.prefetch_ranges(ranges);

  std::vector<std::uint64_t> arrays;
  arrays.reserve(lists.size());
  for (std::uint64_t list : lists) {
    if (auto items = v.read_u64(list + rt.list.items); items && *items != 0) arrays.push_back(*items);
  }
  v.prefetch(arrays, std::max(rt.array.length + 8, rt.array.data));
  ranges.clear();
  for (std::uint64_t list : lists) {
    if (auto header = v.read_list_header(list)) ranges.push_back({header->data, header->count * 8});
  }
  v.prefetch_ranges(ranges);

  std::vector<std::uint64_t> skills;
  for (std::uint64_t list : lists) {
    auto items = v.read_object_list(list);
    if (!items) continue;
    for (std::uint64_t skill : *items) {
      if (skill != 0) skills.push_back(skill);
    }
  }
  v.prefetch(skills,
             extent({&h.BattleSkill_Cooldown, &h.BattleSkill_Source, &h.BattleSkill_Type, &h.BattleSkill_TypeId}));
  std::vector<std::uint64_t> types;
  for (std::uint64_t type : references(v, skills, h.BattleSkill_Type)) {
    if (!state.skill_groups.contains(type)) types.push_back(type);
  }
  v.prefetch(types, extent({&h.SkillType_Group}));
}

}  // namespace

Json skill_objects(std::span<const SkillEntry> entries) {
  const bool any_marked =
      std::any_of(entries.begin(), entries.end(), [](const SkillEntry& e) { return e.source_known && e.source == 1; });
  int numbered = 0;
  Json out = Json::array();
  for (const SkillEntry& e : entries) {
    const bool marked = e.source_known && e.source == 1;
    Json slot = nullptr;
    if ((any_marked && !marked) || e.group == SKILL_GROUP_UNKNOWN) {
      slot = nullptr;
    } else if (e.group == SKILL_GROUP_PASSIVE) {
      slot = "P";
    } else if (numbered < 4) {
      ++numbered;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      // GCC 12 takes the insert at the front of this string concatenation for a copy
      // that may overlap itself (a false -Wrestrict: the two strings are distinct).
      slot = "A" + std::to_string(numbered);
#pragma GCC diagnostic pop
    }
    core::ObjectBuilder skill(7);
    skill.set("id", e.type_id);
    skill.set("slot", std::move(slot));
    if (e.group == SKILL_GROUP_PASSIVE) {
      skill.set("cd", nullptr);
      skill.set("ready", nullptr);
    } else {
      skill.set("cd", std::max(e.cooldown, 0));
      skill.set("ready", e.cooldown <= 0);
    }
    out.push_back(skill.build());
  }
  return out;
}

StatFields confirmed_stat_fields(const GameFields& s) {
  return StatFields{s.field_confirmed("TurnStatistics", "RestoredHp"), s.field_confirmed("TurnStatistics", "Shield"),
                    s.field_confirmed("TurnStatistics", "SkillId")};
}

void add_skill_statistics(const StatFields& fields, Json& skill, const SkillTally* tally) {
  if (!fields.skill) return;
  core::append_member(skill, "dealt", tally ? tally->dealt : 0);
  core::append_member(skill, "hits", tally ? tally->hits : 0);
  core::append_member(skill, "heal", fields.heal ? Json(tally ? tally->heal : 0) : Json(nullptr));
}

void add_hero_statistics(const StatFields& fields, Json& hero, const TurnAggregate& sums,
                         const std::optional<Json>& game_skills) {
  if (fields.heal) core::append_member(hero, "heal", sums.heal);
  if (fields.shield) core::append_member(hero, "shield", sums.shield);
  core::append_member(hero, "max_hit", sums.max_hit);
  if (!game_skills && !fields.skill) return;
  Json list = Json::array();
  std::unordered_set<std::int32_t> seen;
  if (game_skills && game_skills->is_array()) {
    for (const Json& skill : *game_skills) {
      const std::int32_t id = skill_id_of(skill);
      if (!seen.insert(id).second) continue;
      Json copy = skill;
      auto tally = sums.skills.find(id);
      add_skill_statistics(fields, copy, tally == sums.skills.end() ? nullptr : &tally->second);
      list.push_back(std::move(copy));
    }
  }
  if (fields.skill) {
    std::vector<std::pair<std::int32_t, const SkillTally*>> extra;
    for (const auto& [id, tally] : sums.skills) {
      if (!seen.contains(id)) extra.emplace_back(id, &tally);
    }
    std::sort(extra.begin(), extra.end(), [](const auto& a, const auto& b) {
      if (a.second->dealt != b.second->dealt) return a.second->dealt > b.second->dealt;
      if (a.second->heal != b.second->heal) return a.second->heal > b.second->heal;
      return a.first < b.first;
    });
    for (const auto& [id, tally] : extra) {
      core::ObjectBuilder b(7);
      b.set("id", id);
      b.set("slot", nullptr);
      b.set("cd", nullptr);
      b.set("ready", nullptr);
      Json skill = b.build();
      add_skill_statistics(fields, skill, tally);
      list.push_back(std::move(skill));
    }
  }
  core::append_member(hero, "skills", std::move(list));
}

Json team_hero_json(const TeamHero& hero, std::string_view side, const TurnAggregate& sums, const StatFields& fields) {
  core::ObjectBuilder b(20);
  b.set("side", side);
  b.set("id", hero.id);
  b.set("type", hero.type_id);
  b.set("slot", hero.slot);
  b.set("boss", hero.boss);
  b.set("hp", round_to_i64(hero.health));
  b.set("hp_max", hero.health_max ? Json(round_to_i64(*hero.health_max)) : Json(nullptr));
  b.set("dead", hero.dead);
  b.set("turns", hero.turns);
  b.set("dealt", sums.dealt);
  b.set("taken", sums.taken);
  b.set("hits", sums.hits);
  b.set("taken_state", round_to_i64(hero.taken_state));
  Json out = b.build();
  std::optional<Json> game_skills;
  if (hero.skills) game_skills = skill_objects(*hero.skills);
  add_hero_statistics(fields, out, sums, game_skills);
  return out;
}

namespace {

ReadResult<std::vector<TeamHero>> read_team_with(BattleReadState& state, const View& v, HeroFields& h,
                                                 std::uint64_t team, std::span<const HeroStatsRead> stats,
                                                 bool fetch_ahead) {
  std::vector<TeamHero> out;
  if (team == 0) return out;
  QZ_TRY(list, h.BattleTeam_Heroes.object(v, team));
  QZ_TRY(items, v.read_object_list(list));
  std::vector<std::uint64_t> heroes;
  heroes.reserve(items.size() + 1);
  for (std::uint64_t item : items) {
    if (item != 0) heroes.push_back(item);
  }
  QZ_TRY(guardian, h.BattleTeam_TeamGuardian.object(v, team));
  if (guardian != 0) heroes.push_back(guardian);
  out.reserve(heroes.size());
  if (fetch_ahead) prefetch_team(state, v, h, heroes);
  for (std::uint64_t address : heroes) {
    QZ_TRY(hero, read_hero(state, v, h, address, stats));
    out.push_back(std::move(hero));
  }
  return out;
}

}  // namespace

ReadResult<TwoTeams> read_teams(BattleReadState& state, const View& v, GameFields& s, std::uint64_t first,
                                std::uint64_t second, std::span<const HeroStatsRead> stats, bool fetch_ahead) {
  TwoTeams out;
  if (first == 0 && second == 0) return out;
  HeroFields h(s, battle_handles(state, s).hero);
  QZ_TRY(first_heroes, read_team_with(state, v, h, first, stats, fetch_ahead));
  QZ_TRY(second_heroes, read_team_with(state, v, h, second, stats, fetch_ahead));
  out.first = std::move(first_heroes);
  out.second = std::move(second_heroes);
  return out;
}

}  // namespace qz::reader
