#pragma once
// The heroes of one side of the fight: who they are, their health, whether
// they are dead or a boss, their damage, healing and shields from the
// statistics, and their skills with slot, cooldown and per-skill damage.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.h"
#include "reader/battle/stats.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"
#include "reader/session/battle_state.h"

namespace qz::reader {

// One readable skill of a hero.
inline constexpr std::uint8_t SKILL_GROUP_ACTIVE = 0;
inline constexpr std::uint8_t SKILL_GROUP_PASSIVE = 1;
inline constexpr std::uint8_t SKILL_GROUP_UNKNOWN = 2;
struct SkillEntry {
  bool source_known = false;
  std::int32_t source = 0;
  std::int32_t type_id = 0;
  std::int32_t cooldown = 0;
  std::uint8_t group = SKILL_GROUP_UNKNOWN;
  friend bool operator==(const SkillEntry&, const SkillEntry&) = default;
};

// The skill objects {"id", "slot", "cd", "ready"} of a hero's skills in
// order. Slots: "P" for the passive group, "A1".."A4" for the first four
// active ones; null for an unknown group, for the fifth active skill on, and
// for every skill not marked with source 1 when any skill is so marked.
core::Json skill_objects(std::span<const SkillEntry> entries);

// Which optional turn record fields the running client confirmed.
struct StatFields {
  bool heal = false;    // TurnStatistics.RestoredHp
  bool shield = false;  // TurnStatistics.Shield
  bool skill = false;   // TurnStatistics.SkillId
  friend bool operator==(const StatFields&, const StatFields&) = default;
};
StatFields confirmed_stat_fields(const GameFields& s);

// Adds "dealt", "hits" and "heal" (null without a confirmed heal field) to a
// skill object that lacks them when skill ids are confirmed; nothing otherwise.
void add_skill_statistics(const StatFields& fields, core::Json& skill, const SkillTally* tally);

// Adds "heal", "shield" (each only when confirmed), "max_hit" and "skills"
// to a hero object. "skills" lists the game skills (a repeated id once),
// then, when skill ids are confirmed, the skills known only from the
// statistics by dealt, then heal (both descending), then id. No game skill
// list and no confirmed skill ids: no "skills" key.
void add_hero_statistics(const StatFields& fields, core::Json& hero, const TurnAggregate& sums,
                         const std::optional<core::Json>& game_skills);

// A hero of a team as read from the game, before it becomes a hero object:
// everything its object depends on besides its statistics.
struct TeamHero {
  std::int32_t id = 0;
  std::int32_t type_id = 0;
  std::int32_t slot = 0;
  bool boss = false;
  double health = 0;
  std::optional<double> health_max;  // none without a stats object
  bool dead = false;
  std::int32_t turns = 0;
  double taken_state = 0;
  std::optional<std::vector<SkillEntry>> skills;  // none: no usable game skill list
  friend bool operator==(const TeamHero&, const TeamHero&) = default;
};

// The heroes of two BattleTeams (0: none), the first team's first (its
// failure ends the read), each team's heroes in list order, then its
// guardian (`fetch_ahead`: their pages brought in level by level first). A
// failed skills read leaves "skills: {text}" in the state's last problem and
// the hero without game skills; any other failure ends the read.
struct TwoTeams {
  std::vector<TeamHero> first;
  std::vector<TeamHero> second;
};
ReadResult<TwoTeams> read_teams(BattleReadState& state, const View& v, GameFields& s, std::uint64_t first,
                                std::uint64_t second, std::span<const HeroStatsRead> stats, bool fetch_ahead = true);

// The hero object of a team hero on `side`, with its sums from the statistics.
core::Json team_hero_json(const TeamHero& hero, std::string_view side, const TurnAggregate& sums,
                          const StatFields& fields);

}  // namespace qz::reader
