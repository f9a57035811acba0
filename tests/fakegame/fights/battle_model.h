#pragma once
// Fights as plain data, laid out in the fake game's memory as the game keeps
// them: battle contexts with their state, setup and statistics (per hero,
// round and turn, lists of turn records), the two teams with their heroes,
// guardians and skills. A fight can also go on while the fake game runs: its
// growth is a scenario step that adds a turn and a record.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qz::test {

using core::Json;

struct TurnRecord {
  std::optional<std::int32_t> dte = {}, dealt = {}, taken = {}, heal = {}, shield = {};
  std::optional<bool> revived = {};
  std::int32_t skill = 0;
};

// One (round, turn) list of a hero's statistics.
struct StatTurn {
  std::int32_t round = 1, turn = 1;
  std::vector<TurnRecord> records;
};

struct HeroStatsData {
  std::int32_t id = 0;
  std::uint64_t team_owner = 0;
  std::int32_t type_id = 0;
  bool dead = false, summoned = false;
  std::vector<StatTurn> turns;  // grouped into rounds in order of first appearance
};

struct SkillData {
  std::int32_t type_id = 0, cooldown = 0, source = 0, group = 0;
};

struct BattleHeroData {
  std::int32_t id = 0, type_id = 0, slot = 0, turn_count = 0;
  bool main_boss = false, hero_boss = false;
  double health = 0;
  std::optional<double> max_health;  // none: no BattleStats object
  std::optional<bool> dead;          // none: no HeroState object
  double limited_taken = 0;
  std::optional<bool> unlimited_flag;  // the nullable flag; none: no value
  double unlimited_taken = 0;
  std::optional<std::vector<SkillData>> skills;  // none: a null skill list
  bool wrong_class = false;                      // the object is not a BattleHero
};

struct TeamData {
  std::uint64_t owner = 0;
  std::vector<std::optional<BattleHeroData>> heroes;  // none: a null list item
  std::optional<BattleHeroData> guardian;
};

struct SetupData {
  std::int32_t kind = 0, stage = 0;
};

struct FightData {
  std::int32_t kind_id = 0;
  std::optional<SetupData> setup;
  std::int32_t round = 1, turn = 1, player_turns = 0;
  bool auto_mode = false, finished = false, validating = false, background = false, player_first = true;
  std::optional<std::int32_t> finish_cause;
  std::optional<std::int32_t> active_hero;  // the id of a team hero
  std::optional<TeamData> first, second;
  std::vector<HeroStatsData> stats;
  bool null_statistics = false;
};

// A fight going on: the scenario's one step adds `new_turn` to the last
// round of hero stats `hero` and appends `appended` to that hero's list
// `grown_turn`, and sets the fight's current turn.
struct FightGrowth {
  std::size_t fight = 0;
  std::size_t hero = 0;
  std::optional<StatTurn> new_turn;
  std::optional<std::pair<std::size_t, TurnRecord>> appended;
  // A turn of a round the hero had no entry for: its round object, turn
  // table and list laid out now, added to the hero's round table by the step.
  std::optional<StatTurn> new_round;
  std::int32_t current_turn = 0;
  // A team hero (by id) whose turn count becomes the given one; its
  // statistics lists stay as they are.
  std::optional<std::pair<std::int32_t, std::int32_t>> hero_turn_count;
  // The fight ends with this cause: its finish info laid out now, linked in
  // and the finished flag set by the step.
  std::optional<std::int32_t> finish_cause;
};

struct FightScenario {
  Json scenario;
  // Labels of the fights' contexts: "fight0", "fight1", ... in the given order.
  static std::string context_label(std::size_t i) { return "fight" + std::to_string(i); }
};

// The scenario with the account root class (so that a session can attach),
// the battle classes with field tables as the shipped layout names them, and
// the fights. Turn records live in the block "turns"; the growth's records
// in "turns_new". The module block maps "GameAssembly.dll" from the
// scenario's folder; the caller writes that file.
FightScenario fight_scenario(const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth = {});

// The fights added to another scenario that has the game's account (a
// counters graph's): their classes and objects in blocks of their own
// ("fights", "turns", "turns_new", "names"), no account root of their own,
// and the growth's step after the scenario's steps.
Json add_fights(Json scenario, const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth = {});

// A fight of `heroes` heroes in all (half a side, the last enemy a boss)
// and `turns` turns, with two turn records a turn for every hero, the same
// for the same seed.
FightData generate_fight(int heroes, int turns, std::uint32_t seed);

}  // namespace qz::test
