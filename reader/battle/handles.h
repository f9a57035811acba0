#pragma once
// The battle reader's handles on the layout's types and fields. Looking a
// field up by its name costs more than reading it from the game, so the
// reads take their handles from here: made once for the field access they
// belong to and kept with the battle state.

#include <memory>

#include "reader/memory/field_access.h"
#include "reader/session/battle_state.h"

namespace qz::reader {

// The fight's own objects: its context, state, setup, teams and finish.
struct FightHandles {
  explicit FightHandles(GameFields& s);
  GameClass& BattleHero;
  GameClass& BattleSetup;
  GameClass& BattleState;
  GameClass& BattleStatistics;
  GameClass& BattleTeam;
  GameClass& FinishBattleInfo;
  const Field& BattleContext_Setup;
  const Field& BattleContext_State;
  const Field& BattleContext_Statistics;
  const Field& BattleHero_Id;
  const Field& BattleSetup_KindId;
  const Field& BattleSetup_StageId;
  const Field& BattleState_ActiveHero;
  const Field& BattleState_BattleFinishInfo;
  const Field& BattleState_BattleFinished;
  const Field& BattleState_BattleKindId;
  const Field& BattleState_CurrentRound;
  const Field& BattleState_CurrentTurn;
  const Field& BattleState_FirstTeam;
  const Field& BattleState_IsAutoBattleMode;
  const Field& BattleState_IsPlayerTeamFirst;
  const Field& BattleState_PlayerTurnCount;
  const Field& BattleState_SecondTeam;
  const Field& BattleTeam_TeamOwnerId;
  const Field& FinishBattleInfo_Cause;
  const Field& BattleStatistics_StatisticsByHero;
};

// A team's heroes, their health, state and skills.
struct HeroHandles {
  explicit HeroHandles(GameFields& s);
  GameClass& BattleHero;
  GameClass& BattleSkill;
  GameClass& BattleStats;
  GameClass& BattleTeam;
  GameClass& HeroState;
  GameClass& SkillType;
  const Field& BattleHero_HasUnlimitedDamageTaken;
  const Field& BattleHero_Health;
  const Field& BattleHero_HeroState;
  const Field& BattleHero_Id;
  const Field& BattleHero_IsHeroBoss;
  const Field& BattleHero_IsMainBoss;
  const Field& BattleHero_LimitedDamageTaken;
  const Field& BattleHero_Skills;
  const Field& BattleHero_SlotId;
  const Field& BattleHero_Stats;
  const Field& BattleHero_TurnCount;
  const Field& BattleHero_TypeId;
  const Field& BattleHero_UnlimitedDamageTaken;
  const Field& BattleSkill_Cooldown;
  const Field& BattleSkill_Source;
  const Field& BattleSkill_Type;
  const Field& BattleSkill_TypeId;
  const Field& BattleStats_Health;
  const Field& BattleTeam_Heroes;
  const Field& BattleTeam_TeamGuardian;
  const Field& HeroState_IsDead;
  const Field& SkillType_Group;
};

// The heroes' statistics: per hero, round and turn.
struct StatsHandles {
  explicit StatsHandles(GameFields& s);
  GameClass& turn_type;
  GameClass& hero_type;
  GameClass& round_type;
  const Field& per_round;
  const Field& per_turn;
  const Field& team_owner;
  const Field& type_id;
  const Field& is_dead;
  const Field& is_summoned;
};

// All of them, for one field access.
struct BattleHandles {
  explicit BattleHandles(GameFields& s) : fields(&s), fight(s), hero(s), stats(s) {}
  const GameFields* fields;  // the field access the handles belong to
  FightHandles fight;
  HeroHandles hero;
  StatsHandles stats;
};

// The state's handles on `s`: made on first use, and again when the state
// is read with another field access.
BattleHandles& battle_handles(BattleReadState& state, GameFields& s);

}  // namespace qz::reader
