#include "reader/battle/handles.h"

namespace qz::reader {

FightHandles::FightHandles(GameFields& s)
    : BattleHero(s.type("BattleHero")),
      BattleSetup(s.type("BattleSetup")),
      BattleState(s.type("BattleState")),
      BattleStatistics(s.type("BattleStatistics")),
      BattleTeam(s.type("BattleTeam")),
      FinishBattleInfo(s.type("FinishBattleInfo")),
      BattleContext_Setup(s.field("BattleContext", "Setup")),
      BattleContext_State(s.field("BattleContext", "State")),
      BattleContext_Statistics(s.field("BattleContext", "Statistics")),
      BattleHero_Id(s.field("BattleHero", "Id")),
      BattleSetup_KindId(s.field("BattleSetup", "KindId")),
      BattleSetup_StageId(s.field("BattleSetup", "StageId")),
      BattleState_ActiveHero(s.field("BattleState", "ActiveHero")),
      BattleState_BattleFinishInfo(s.field("BattleState", "BattleFinishInfo")),
      BattleState_BattleFinished(s.field("BattleState", "BattleFinished")),
      BattleState_BattleKindId(s.field("BattleState", "BattleKindId")),
      BattleState_CurrentRound(s.field("BattleState", "CurrentRound")),
      BattleState_CurrentTurn(s.field("BattleState", "CurrentTurn")),
      BattleState_FirstTeam(s.field("BattleState", "FirstTeam")),
      BattleState_IsAutoBattleMode(s.field("BattleState", "IsAutoBattleMode")),
      BattleState_IsPlayerTeamFirst(s.field("BattleState", "IsPlayerTeamFirst")),
      BattleState_PlayerTurnCount(s.field("BattleState", "PlayerTurnCount")),
      BattleState_SecondTeam(s.field("BattleState", "SecondTeam")),
      BattleTeam_TeamOwnerId(s.field("BattleTeam", "TeamOwnerId")),
      FinishBattleInfo_Cause(s.field("FinishBattleInfo", "Cause")),
      BattleStatistics_StatisticsByHero(s.field("BattleStatistics", "StatisticsByHero")) {}

HeroHandles::HeroHandles(GameFields& s)
    : BattleHero(s.type("BattleHero")),
      BattleSkill(s.type("BattleSkill")),
      BattleStats(s.type("BattleStats")),
      BattleTeam(s.type("BattleTeam")),
      HeroState(s.type("HeroState")),
      SkillType(s.type("SkillType")),
      BattleHero_HasUnlimitedDamageTaken(BattleHero.field("HasUnlimitedDamageTaken")),
      BattleHero_Health(BattleHero.field("Health")),
      BattleHero_HeroState(BattleHero.field("HeroState")),
      BattleHero_Id(BattleHero.field("Id")),
      BattleHero_IsHeroBoss(BattleHero.field("IsHeroBoss")),
      BattleHero_IsMainBoss(BattleHero.field("IsMainBoss")),
      BattleHero_LimitedDamageTaken(BattleHero.field("LimitedDamageTaken")),
      BattleHero_Skills(BattleHero.field("Skills")),
      BattleHero_SlotId(BattleHero.field("SlotId")),
      BattleHero_Stats(BattleHero.field("Stats")),
      BattleHero_TurnCount(BattleHero.field("TurnCount")),
      BattleHero_TypeId(BattleHero.field("TypeId")),
      BattleHero_UnlimitedDamageTaken(BattleHero.field("UnlimitedDamageTaken")),
      BattleSkill_Cooldown(BattleSkill.field("Cooldown")),
      BattleSkill_Source(BattleSkill.field("Source")),
      BattleSkill_Type(BattleSkill.field("Type")),
      BattleSkill_TypeId(BattleSkill.field("TypeId")),
      BattleStats_Health(BattleStats.field("Health")),
      BattleTeam_Heroes(BattleTeam.field("Heroes")),
      BattleTeam_TeamGuardian(BattleTeam.field("TeamGuardian")),
      HeroState_IsDead(HeroState.field("IsDead")),
      SkillType_Group(SkillType.field("Group")) {}

StatsHandles::StatsHandles(GameFields& s)
    : turn_type(s.type("TurnStatistics")),
      hero_type(s.type("HeroStatistics")),
      round_type(s.type("HeroBattleStatistics")),
      per_round(hero_type.field("StatsPerRound")),
      per_turn(round_type.field("StatisticsByTurn")),
      team_owner(hero_type.field("TeamOwnerId")),
      type_id(hero_type.field("TypeId")),
      is_dead(hero_type.field("IsDead")),
      is_summoned(hero_type.field("IsSummoned")) {}

BattleHandles& battle_handles(BattleReadState& state, GameFields& s) {
  if (!state.handles || state.handles->fields != &s) state.handles = std::make_shared<BattleHandles>(s);
  return *state.handles;
}

}  // namespace qz::reader
