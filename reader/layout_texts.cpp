// The layout pack and layout section compiled into the program: client
// 11.95.0, build a0a46287a6a8.

#include <string_view>

#include "reader/layout.h"
#include "reader/section.h"

namespace qz::reader {

namespace {

constexpr std::string_view PACK_11_95_0 = R"json({
  "format": "quorvane-layout/v1",
  "game_version": "11.95.0",
  "builds": [
    "a0a46287a6a8"
  ],
  "source": "Offsets from the dump of GameAssembly.dll and global-metadata.dat of client 11.95.0; verified on a running client.",
  "runtime": {
    "fixed_frac_bits": 32,
    "class": {
      "name": 16,
      "namespace": 24,
      "self": 120,
      "instance_size": 248
    },
    "string": {
      "length": 16,
      "chars": 20
    },
    "array": {
      "length": 24,
      "data": 32
    },
    "list": {
      "items": 16,
      "size": 24
    },
    "dict": {
      "buckets": 16,
      "entries": 24,
      "count": 32,
      "free_list": 36,
      "free_count": 40
    }
  },
  "root": {
    "namespace": "Client.Model.Guard",
    "class": "UserWrapper",
    "check": {
      "field": "User",
      "class": "Client.Model.Gameplay.User.User"
    },
    "instance_size": 696
  },
  "artifact_storage": {
    "namespace": "Client.Model.Gameplay.Artifacts",
    "class": "ExternalArtifactsStorage",
    "note": "Since the game moved artifacts into this storage, UserGameData.ArtifactData.Artifacts is empty; the artifacts live in CachedArtifacts.Artifacts, a dictionary from integer id to artifact."
  },
  "types": {
    "ExternalArtifactsStorage": {
      "CachedArtifacts": 16,
      "ArtifactData": 32
    },
    "CachedArtifacts": {
      "Revision": 16,
      "Artifacts": 24
    },
    "UserWrapper": {
      "User": 16
    },
    "User": {
      "Id": 16,
      "GameData": 32
    },
    "UserGameData": {
      "Account": 48,
      "HeroData": 64,
      "ArtifactData": 80,
      "VillageData": 104,
      "ShardData": 120,
      "ArenaData": 176,
      "StatsData": 232,
      "Arena3x3Data": 304,
      "AcademyData": 360,
      "LiveArenaData": 392,
      "RelicData": 480
    },
    "UserAccount": {
      "TotalPower": 24,
      "Level": 48,
      "Resources": 96
    },
    "Resources": {
      "RawValues": 16
    },
    "UserHeroData": {
      "HeroById": 24,
      "BattlePresets": 56
    },
    "Hero": {
      "Id": 24,
      "TypeId": 28,
      "Grade": 32,
      "Level": 36,
      "Experience": 40,
      "EmpowerLevel": 48,
      "Locked": 52,
      "InStorage": 53,
      "InBathhouse": 54,
      "Marker": 88,
      "Skills": 96,
      "MasteryData": 104,
      "DoubleAscendData": 112,
      "Power": 120
    },
    "Skill": {
      "Id": 24,
      "TypeId": 28,
      "Level": 32
    },
    "HeroMasteryData": {
      "Masteries": 32
    },
    "HeroDoubleAscendData": {
      "Grade": 16,
      "BlessingId": 20
    },
    "UserArtifactData": {
      "Artifacts": 40,
      "ArtifactDataByHeroId": 48
    },
    "HeroArtifactData": {
      "ArtifactIdByKind": 16
    },
    "Artifact": {
      "Id": 16,
      "Revision": 20,
      "SellPrice": 40,
      "Level": 48,
      "AscendLevel": 52,
      "IsActivated": 60,
      "KindId": 64,
      "RankId": 72,
      "RarityId": 76,
      "PrimaryBonus": 80,
      "SecondaryBonuses": 88,
      "AscendBonus": 96,
      "SetKindId": 104,
      "RequiredFraction": 108,
      "IsSeen": 112,
      "FailedUpgrades": 116
    },
    "ArtifactBonus": {
      "KindId": 16,
      "Value": 24,
      "PowerUpValue": 32,
      "RarityBasedPowerUpValue": 40,
      "Level": 56
    },
    "BonusValue": {
      "IsAbsolute": 16,
      "Value": 24
    },
    "UserRelicData": {
      "Relics": 32,
      "RelicDataByHeroId": 48
    },
    "Relic": {
      "Id": 16,
      "TypeId": 20,
      "Rank": 24,
      "Level": 28
    },
    "HeroRelicData": {
      "RelicIds": 16
    },
    "UserVillageData": {
      "CapitolBonusLevelByStatByElement": 48,
      "ObservatoryBonusLevelByStatByLocation": 56
    },
    "UserShardData": {
      "Shards": 16,
      "SummonResults": 48
    },
    "Shard": {
      "TypeId": 16,
      "Count": 20
    },
    "ShardSummonResult": {
      "ShardTypeId": 16,
      "Rarity": 20,
      "Count": 24,
      "LastHeroId": 28
    },
    "UserStatsData": {
      "SummonResultByShardId": 32,
      "MaxArenaLeagueId": 100
    },
    "UserArenaData": {
      "ArenaPoints": 16,
      "LastWeeklyRewardLeagueId": 96
    },
    "UserArena3X3Data": {
      "LeagueId": 256
    },
    "UserLiveArenaData": {
      "Points": 24,
      "Victories": 56,
      "Defeats": 60
    },
    "UserAcademyData": {
      "Guardians": 32
    },
    "UserAcademyGuardiansData": {
      "SlotsByFraction": 16
    },
    "AcademyGuardiansRaritySlots": {
      "SlotsByRarity": 16
    },
    "AcademyGuardiansSlot": {
      "FirstHero": 16,
      "SecondHero": 24
    }
  },
  "expect_class": {
    "User.GameData": "Client.Model.Gameplay.User.Data.UserGameData",
    "UserGameData.HeroData": "Client.Model.Gameplay.Heroes.Data.UpdatableHeroData",
    "UserGameData.ArtifactData": "Client.Model.Gameplay.Artifacts.Data.UpdatableArtifactData",
    "UserGameData.RelicData": "Client.Model.Gameplay.Relics.UpdatableUserRelicData",
    "UserGameData.VillageData": "Client.Model.Gameplay.Village.Data.UpdatableVillageData",
    "UserGameData.ShardData": "Client.Model.Gameplay.Shards.Data.UpdatableUserShardData",
    "UserGameData.Account": "Client.Model.Gameplay.Account.Data.UpdatableUserAccount",
    "UserGameData.ArenaData": "Client.Model.Gameplay.Battle.Data.UpdatableArenaData",
    "UserGameData.Arena3x3Data": "Client.Model.Gameplay.Battle.Data.UpdatableArena3x3Data",
    "UserGameData.StatsData": "Client.Model.Gameplay.Stats.Data.UpdatableUserStatsData",
    "ExternalArtifactsStorage.CachedArtifacts": "Client.Model.Gameplay.Artifacts.CachedArtifacts",
    "Hero": "SharedModel.Meta.Heroes.Hero",
    "Artifact": "SharedModel.Meta.Artifacts.Artifact",
    "Relic": "SharedModel.Meta.Relics.UserData.Relic"
  }
})json";

constexpr std::string_view SECTION_11_95_0 = R"json({
  "format": "quorvane-layout-section/v1",
  "extends": "layout-11.95.0.json",
  "game_version": "11.95.0",
  "builds": [
    "a0a46287a6a8"
  ],
  "source": "Offsets from the dump of client 11.95.0. The counter types and the battle types BattleState, BattleSetup, BattleStats, HeroType, HeroStatistics, HeroBattleStatistics and TurnStatistics were verified against the running client's own field tables. BattleHero differs from the dump (its damage taken is split into a limited fixed-point and an unlimited long fixed-point part, and the later fields move by 8) and is corrected here. The display name comes from User.SocialData and UserSocialData.SocialName. BattleContext, BattleTeam, BattleStatistics, HeroState and FinishBattleInfo are not initialised before the first fight of a game session, so their offsets are the dump's and are re-resolved by field name at run time.",
  "runtime": {
    "class": {
      "parent": 88,
      "fields": 128,
      "field_count": 292
    },
    "field_info": {
      "size": 32,
      "name": 0,
      "type": 8,
      "parent": 16,
      "offset": 24
    },
    "datetime": {
      "ticks_mask": 4611686018427387903,
      "unix_epoch_ticks": 621355968000000000
    }
  },
  "battle": {
    "root": {
      "namespace": "SharedModel.Battle.Core",
      "class": "BattleContext",
      "instance_size": 64,
      "check": {
        "State": "SharedModel.Battle.Core.State.BattleState",
        "Statistics": "SharedModel.Battle.Core.BattleStatistics"
      }
    },
    "note": "The live battle context is the one whose State is not finished, not being validated and not a background battle, with the largest CurrentTurn.",
    "damage_rule": "Damage dealt per hero is the sum of DamageDealt over the hero's turn statistics; damage taken is the sum of DamageTaken over the turn statistics that target the hero."
  },
  "counters": {
    "root": "The counters start from the pack's root (UserWrapper.User).",
    "session_chest_static": {
      "namespace": "SharedModel.Meta.SessionChests",
      "class": "StaticSessionChestData",
      "check": {
        "SessionChestInfos": "SharedModel.Meta.SessionChests.SessionChestInfo"
      }
    },
    "resources": {
      "energy": 1,
      "silver": 2,
      "gems": 4,
      "arena_tokens": 3,
      "tag_tokens": 6,
      "live_tokens": 7,
      "cb_keys": 300,
      "auto_battle_tickets": 400,
      "hydra_keys": 1000,
      "chimera_keys": 1050,
      "doom_gold_keys": 700,
      "doom_silver_keys": 701,
      "iron_twins_keys": 1101,
      "fw_keys_banner_lords": 501,
      "fw_keys_high_elves": 502,
      "fw_keys_sacred_order": 503,
      "fw_keys_coven_of_magic": 504,
      "fw_keys_ogryn_tribes": 505,
      "fw_keys_lizardmen": 506,
      "fw_keys_skinwalkers": 507,
      "fw_keys_orcs": 508,
      "fw_keys_demonspawn": 509,
      "fw_keys_undead_hordes": 510,
      "fw_keys_dark_elves": 511,
      "fw_keys_knights_revenant": 512,
      "fw_keys_barbarians": 513,
      "fw_keys_sylvan_watchers": 514,
      "fw_keys_shadowkin": 515,
      "fw_keys_dwarves": 516,
      "cursed_city_keys": 1301,
      "forest_energy": 10000,
      "forest_boss_keys_normal": 10103,
      "forest_boss_keys_hard": 10203,
      "siege_defense_scrolls": 9102,
      "siege_battle_scrolls": 9103,
      "siege_rematch_scrolls": 9104,
      "journey_keys": 11000
    }
  },
  "types": {
    "BattleContext": {
      "Setup": 16,
      "State": 24,
      "Statistics": 32
    },
    "BattleSetup": {
      "KindId": 36,
      "StageId": 56
    },
    "BattleState": {
      "FirstTeam": 40,
      "SecondTeam": 48,
      "ActiveHero": 56,
      "CurrentRound": 64,
      "CurrentTurn": 68,
      "BattleFinished": 72,
      "GiveUp": 73,
      "PlayerTurnCount": 148,
      "IsAutoBattleMode": 184,
      "IsPlayerTeamFirst": 185,
      "ValidationInProgress": 186,
      "IsQuickBattle": 196,
      "IsBackgroundBattle": 197,
      "BattleFinishInfo": 240,
      "BattleKindId": 272
    },
    "FinishBattleInfo": {
      "WinnerId": 16,
      "Cause": 24
    },
    "BattleTeam": {
      "TeamOwnerId": 16,
      "Heroes": 24,
      "TeamGuardian": 32
    },
    "BattleHero": {
      "Type": 16,
      "TypeId": 24,
      "Id": 28,
      "OwnerUserId": 32,
      "InventoryHeroId": 40,
      "Grade": 44,
      "Level": 48,
      "IsHeroBoss": 60,
      "IsMainBoss": 61,
      "IsTeamGuardian": 62,
      "SlotId": 84,
      "Health": 88,
      "LimitedDamageTaken": 96,
      "UnlimitedDamageTaken": 104,
      "DestroyedHealth": 120,
      "Stamina": 136,
      "Stats": 160,
      "Skills": 192,
      "HeroState": 200,
      "TurnCount": 240,
      "HasUnlimitedDamageTaken": 256
    },
    "BattleSkill": {
      "Type": 16,
      "TypeId": 24,
      "Cooldown": 28,
      "MaxCooldown": 32,
      "Source": 136
    },
    "SkillType": {
      "Id": 16,
      "Group": 40
    },
    "LongFixed": {
      "ConvertedValue": 16,
      "Buffer": 24
    },
    "BattleStats": {
      "Health": 16,
      "Attack": 24,
      "Defence": 32,
      "Speed": 40
    },
    "HeroState": {
      "IsDead": 23
    },
    "HeroType": {
      "Id": 16,
      "Name": 24
    },
    "SharedLTextKey": {
      "Key": 16,
      "DefaultValue": 24
    },
    "BattleStatistics": {
      "StatisticsByHero": 16,
      "AutoModeStatistics": 24,
      "StatisticsPerRound": 32
    },
    "HeroStatistics": {
      "TeamOwnerId": 16,
      "Id": 24,
      "InventoryHeroId": 28,
      "Slot": 32,
      "TypeId": 36,
      "IsDead": 64,
      "StatsPerRound": 72,
      "IsSummoned": 88
    },
    "HeroBattleStatistics": {
      "StatisticsByTurn": 16,
      "KilledEnemiesCount": 56,
      "HpOnStart": 80,
      "HpOnFinish": 88,
      "TurnsCount": 96
    },
    "TurnStatistics": {
      "ActiveHeroId": 16,
      "ProducerId": 20,
      "OwnerId": 24,
      "TargetId": 28,
      "SkillId": 52,
      "DamageDealt": 76,
      "DamageDealtToEnemy": 84,
      "CalculatedDamage": 92,
      "ShieldDamage": 100,
      "HitType": 108,
      "RestoredHp": 132,
      "Turn": 200,
      "Shield": 208,
      "TargetRevived": 228,
      "TargetIsBoss": 252,
      "DamageTaken": 424,
      "PureDamageTaken": 432,
      "ShieldDamageTaken": 440
    },
    "UserGameData": {
      "Account": 48,
      "InboxData": 136,
      "QuestData": 168,
      "DailyRewardData": 192,
      "SessionChestData": 216
    },
    "UserAccount": {
      "Level": 48,
      "Resources": 96
    },
    "User": {
      "SocialData": 24
    },
    "UserSocialData": {
      "SocialName": 104
    },
    "UserInboxData": {
      "LastItemId": 24,
      "Items": 32,
      "PersonalMessages": 40
    },
    "InboxItem": {
      "Id": 16,
      "TypeId": 20,
      "IsRead": 24,
      "GivenTime": 32,
      "ValidTill": 40,
      "Prize": 48
    },
    "UserPersonalMessage": {
      "Id": 16,
      "ValidTill": 24,
      "IsSeen": 32,
      "IsRead": 33,
      "IsRewardTaken": 35
    },
    "UserQuestData": {
      "OpenedStates": 24,
      "PeriodicData": 40,
      "AdvancedDailyData": 112
    },
    "QuestState": {
      "QuestId": 16,
      "PrototypeId": 20,
      "IsRead": 32,
      "PrizeGiven": 36,
      "StateId": 40,
      "TimeDeadline": 88,
      "TakePrizeDeadline": 120,
      "PeriodicQuestGroupId": 168,
      "AdvancedDailyTypeId": 200,
      "BattlePassId": 192
    },
    "UserQuestDataPeriodic": {
      "Groups": 16
    },
    "UserPeriodicQuestGroupData": {
      "GroupId": 16,
      "DeadLine": 64,
      "PeriodicQuestsData": 72
    },
    "UserPeriodicQuestStateData": {
      "QuestId": 16,
      "IsReceivedBonus": 20,
      "QuestStateId": 24,
      "QuestState": 32
    },
    "UserQuestAdvancedDailyData": {
      "MilestoneId": 16,
      "CompletedThisPeriodDailyQuests": 32
    },
    "UserSessionChestData": {
      "PrizeReceivedMinutes": 16,
      "LastMilisecondsUpdateTime": 24,
      "TotalMsInGameToday": 32,
      "UserLevelForSessionChest": 36
    },
    "StaticSessionChestData": {
      "SessionChestInfos": 16
    },
    "SessionChestInfo": {
      "MinUserLevel": 16,
      "MaxUserLevel": 20,
      "UserPrizeByMinutes": 24
    }
  },
  "field_names": {
    "BattleHero.Type": "_type",
    "BattleHero.Id": "<Id>k__BackingField",
    "BattleHero.OwnerUserId": "<OwnerUserId>k__BackingField",
    "BattleHero.DestroyedHealth": "<DestroyedHealth>k__BackingField",
    "BattleHero.Stamina": "<Stamina>k__BackingField",
    "BattleHero.Stats": "<Stats>k__BackingField",
    "BattleHero.HeroState": "_heroState",
    "BattleSkill.Type": "<Type>k__BackingField",
    "BattleSkill.Source": "<Source>k__BackingField",
    "BattleHero.HasUnlimitedDamageTaken": "_hasUnlimitedDamageTaken",
    "LongFixed.Buffer": "_buffer",
    "BattleState.BattleKindId": "_battleKindId",
    "HeroStatistics.StatsPerRound": "_statsPerRound",
    "HeroBattleStatistics.StatisticsByTurn": "_statisticsByTurn"
  },
  "class_of": {
    "BattleContext": "SharedModel.Battle.Core.BattleContext",
    "BattleSetup": "SharedModel.Battle.Core.Setup.BattleSetup",
    "BattleState": "SharedModel.Battle.Core.State.BattleState",
    "FinishBattleInfo": "SharedModel.Battle.Core.State.FinishBattleInfo",
    "BattleTeam": "SharedModel.Battle.Core.Hero.BattleTeam",
    "BattleHero": "SharedModel.Battle.Core.Hero.BattleHero",
    "BattleStats": "SharedModel.Meta.Heroes.BattleStats",
    "BattleSkill": "SharedModel.Battle.Core.Skill.BattleSkill",
    "SkillType": "SharedModel.Meta.Skills.SkillType",
    "LongFixed": "SharedModel.Common.LongFixed",
    "HeroState": "SharedModel.Battle.Core.Hero.HeroState",
    "HeroType": "SharedModel.Meta.Heroes.HeroType",
    "SharedLTextKey": "SharedModel.Common.Localization.SharedLTextKey",
    "BattleStatistics": "SharedModel.Battle.Core.BattleStatistics",
    "HeroStatistics": "SharedModel.Battle.Core.Hero.Statistics.HeroStatistics",
    "HeroBattleStatistics": "SharedModel.Battle.Core.Hero.Statistics.HeroBattleStatistics",
    "TurnStatistics": "SharedModel.Battle.Core.Hero.Statistics.TurnStatistics",
    "UserGameData": "Client.Model.Gameplay.User.Data.UserGameData",
    "UserAccount": "Client.Model.Gameplay.Account.Data.UpdatableUserAccount",
    "UserSocialData": "Client.Model.Gameplay.Social.Data.UserSocialData",
    "UserInboxData": "Client.Model.Gameplay.Inbox.Data.UpdatableUserInboxData",
    "InboxItem": "SharedModel.Meta.Inbox.InboxItem",
    "UserPersonalMessage": "SharedModel.Meta.PersonalMail.UserPersonalMessage",
    "UserQuestData": "Client.Model.Gameplay.Quests.Data.UpdatableUserQuestData",
    "QuestState": "SharedModel.Meta.Quests.Data.QuestState",
    "UserQuestDataPeriodic": "SharedModel.Meta.PeriodicQuests.Data.UserData.UserQuestDataPeriodic",
    "UserPeriodicQuestGroupData": "SharedModel.Meta.PeriodicQuests.Data.UserData.UserPeriodicQuestGroupData",
    "UserPeriodicQuestStateData": "SharedModel.Meta.PeriodicQuests.Data.UserData.UserPeriodicQuestStateData",
    "UserQuestAdvancedDailyData": "SharedModel.Meta.Quests.Data.UserQuestAdvancedDailyData",
    "UserSessionChestData": "Client.Model.Gameplay.SessionChests.Data.UpdatableUserSessionChestData",
    "StaticSessionChestData": "SharedModel.Meta.SessionChests.StaticSessionChestData",
    "SessionChestInfo": "SharedModel.Meta.SessionChests.SessionChestInfo"
  },
  "enums": {
    "BattleKindId": {
      "1": "pve",
      "2": "arena",
      "3": "clan_boss",
      "4": "tag_arena",
      "5": "hydra",
      "6": "live_arena",
      "7": "siege",
      "8": "chimera",
      "9": "world_boss"
    },
    "HitType": {
      "0": "normal",
      "1": "crushing",
      "2": "critical",
      "3": "glancing"
    },
    "BattleFinishCause": {
      "0": "team_defeated",
      "1": "retreat",
      "2": "turn_limit",
      "3": "premature",
      "4": "time_limit",
      "5": "connection_timeout",
      "6": "both_defeated"
    },
    "QuestStateId": {
      "0": "undefined",
      "10": "new",
      "20": "in_progress",
      "30": "completed"
    },
    "PeriodicQuestGroupId": {
      "1": "daily",
      "2": "weekly",
      "3": "monthly"
    },
    "PeriodicQuestStateId": {
      "5": "new",
      "10": "active",
      "15": "completed",
      "20": "closed"
    },
    "AdvancedDailyTypeId": {
      "1": "milestone",
      "2": "static",
      "3": "clan_boss",
      "4": "faction_wars",
      "5": "arena",
      "6": "development",
      "7": "forge",
      "8": "custom",
      "9": "refreshable"
    },
    "InboxTypeId": {
      "6": "daily_reward",
      "7": "overflow",
      "8": "arena_weekly",
      "12": "quest",
      "13": "session_chest",
      "17": "clan_activity_chest",
      "18": "arena",
      "30": "global_event",
      "31": "tournament",
      "40": "compensation",
      "42": "regular_gift",
      "43": "battle_pass",
      "97": "personal_message"
    }
  }
})json";

constexpr std::string_view PACKS[] = {PACK_11_95_0};
constexpr std::string_view SECTIONS[] = {SECTION_11_95_0};

}  // namespace

std::span<const std::string_view> embedded_layout_pack_texts() { return PACKS; }

std::span<const std::string_view> embedded_layout_section_texts() { return SECTIONS; }

}  // namespace qz::reader
