#include "tests/reader/counters_graph.h"

#include <cstdlib>
#include <map>

namespace qz::test {

namespace {

// Names and field records live in a file mapping, as the game's metadata
// does: the object scans search private memory only.
constexpr std::uint64_t META_SIZE = 1024 * 1024;

struct ClassDesc {
  const char* type;       // the label the tests use
  const char* full_name;  // namespace and name
  std::vector<std::pair<const char*, int>> fields;
};

// The client's classes as the counters read them. Fields of the layout
// section stand where the section puts them; the others, found by name,
// where this client happens to keep them.
const std::vector<ClassDesc>& classes() {
  static const std::vector<ClassDesc> all = {
      {"UserWrapper", "Client.Model.Guard.UserWrapper", {{"User", 16}}},
      {"User", "Client.Model.Gameplay.User.User", {{"Id", 16}, {"SocialData", 24}, {"GameData", 32}}},
      {"UserGameData",
       "Client.Model.Gameplay.User.Data.UserGameData",
       {{"Account", 48},
        {"HeroData", 64},
        {"ArtifactData", 80},
        {"BlackMarketData", 88},
        {"ShardData", 120},
        {"InboxData", 136},
        {"QuestData", 168},
        {"SessionChestData", 216},
        {"StatsData", 232},
        {"DoubleAscendData", 376},
        {"LiveArenaData", 392},
        {"AllianceData", 400},
        {"CommonData", 408}}},
      {"UserAccount",
       "Client.Model.Gameplay.Account.Data.UpdatableUserAccount",
       {{"TotalPower", 24},
        {"Level", 48},
        {"Resources", 96},
        {"Experience", 104},
        {"CurrentLevelInGameTimeMs", 112},
        {"ResourcesGained", 120},
        {"ResourcesSpent", 128},
        {"ResourcesAddedByRefills", 136},
        {"GemsAdded", 144},
        {"GemsSpent", 152},
        {"Activities", 160}}},
      {"Resources", "Client.Model.Gameplay.Account.Data.Resources", {{"RawValues", 16}}},
      {"UserHeroData", "Client.Model.Gameplay.Heroes.Data.UpdatableHeroData", {{"HeroById", 24}, {"HeroParts", 40}}},
      {"Hero",
       "SharedModel.Meta.Heroes.Hero",
       {{"Id", 24},
        {"TypeId", 28},
        {"Grade", 32},
        {"Level", 36},
        {"EmpowerLevel", 48},
        {"Locked", 52},
        {"InStorage", 53},
        {"InBathhouse", 54},
        {"Marker", 88},
        {"Skills", 96},
        {"MasteryData", 104},
        {"DoubleAscendData", 112},
        {"Power", 120}}},
      {"Skill", "SharedModel.Meta.Skills.Skill", {{"Id", 24}, {"TypeId", 28}, {"Level", 32}}},
      {"UserArtifactData", "Client.Model.Gameplay.Artifacts.Data.UpdatableArtifactData", {{"LastArtifactId", 56}}},
      {"UserShardData", "Client.Model.Gameplay.Shards.Data.UpdatableUserShardData", {{"Shards", 16}}},
      {"Shard", "SharedModel.Meta.Shards.Shard", {{"TypeId", 16}, {"Count", 20}}},
      {"UserStatsData",
       "Client.Model.Gameplay.Stats.Data.UpdatableUserStatsData",
       {{"SummonResultByShardId", 32},
        {"TotalBattleCount", 40},
        {"BattleResultCountByArea", 48},
        {"AutoBattleResultCountByArea", 56},
        {"QuickBattleCountByAreaTotal", 64},
        {"DailyQuestCompleted", 72},
        {"TimesAllDailyQuestsCompleted", 76},
        {"TimesAllWeeklyQuestsCompleted", 80},
        {"ArenaVictoriesDuringWeek", 84},
        {"ArenaDefeatsDuringWeek", 88},
        {"Arena3X3VictoriesDuringPeriod", 92},
        {"Arena3X3DefeatsDuringPeriod", 96},
        {"HeroRankUpsByGrade", 104},
        {"UsedSkillUpItems", 112}}},
      {"UserLiveArenaData",
       "Client.Model.Gameplay.Arena.UserLiveArenaData",
       {{"Points", 24}, {"Victories", 56}, {"Defeats", 60}}},
      {"UserActivities",
       "Client.Model.Gameplay.Activity.UserActivities",
       {{"AllianceBossData", 16}, {"HydraData", 24}, {"ChimeraData", 32}}},
      {"BossActivity",
       "Client.Model.Gameplay.Activity.BossActivity",
       {{"MaxDamage", 16}, {"CurrentRevisionTotalDamage", 24}, {"CurrentTotalDamage", 32}}},
      {"UserCommonData",
       "Client.Model.Gameplay.Common.UserCommonData",
       {{"RegistrationTime", 16}, {"SessionsCount", 24}, {"TotalInGameTimeMs", 32}, {"InGameTimeMs", 40}}},
      {"UserAllianceData",
       "Client.Model.Gameplay.Alliance.UserAllianceData",
       {{"ReceivedRewards", 16}, {"HydraData", 24}, {"ChimeraData", 32}}},
      {"AllianceBossRewardTakingData",
       "SharedModel.Meta.Alliance.AllianceBossRewardTakingData",
       {{"BossRevision", 16}, {"DamageRange", 24}, {"RewardPeriodDate", 32}}},
      {"UserAllianceHydraData", "Client.Model.Gameplay.Alliance.UserAllianceHydraData", {{"ClaimedRewards", 16}}},
      {"UserAllianceChimeraData", "Client.Model.Gameplay.Alliance.UserAllianceChimeraData", {{"ClaimedRewards", 16}}},
      {"UserBlackMarketData",
       "Client.Model.Gameplay.BlackMarket.UserBlackMarketData",
       {{"Items", 16}, {"BlackMarketItemsGained", 24}, {"BlackMarketItemsSpent", 32}}},
      {"BlackMarketItem", "SharedModel.Meta.BlackMarket.BlackMarketItem", {{"Count", 16}}},
      {"UserDoubleAscendData",
       "SharedModel.Meta.DoubleAscend.UserDoubleAscendData",
       {{"HeroSoulsCount", 16},
        {"CollectionSlotCount", 24},
        {"WishedHeroesByRarity", 32},
        {"SummonCountByTypeId", 40},
        {"LastSummonedHeroIdByRarity", 88}}},
      {"StaticDoubleAscendData",
       "SharedModel.Meta.DoubleAscend.Static.StaticDoubleAscendData",
       {{"HeroSoulTypeById", 48}}},
      {"HeroSoulType",
       "SharedModel.Meta.DoubleAscend.Static.HeroSoulType",
       {{"Grade", 24}, {"Rarity", 28}, {"PerfectState", 32}, {"BaseHeroTypeId", 36}}},
      {"UserSocialData", "Client.Model.Gameplay.Social.Data.UserSocialData", {{"SocialName", 104}}},
      {"UserInboxData",
       "Client.Model.Gameplay.Inbox.Data.UpdatableUserInboxData",
       {{"LastItemId", 24}, {"Items", 32}, {"PersonalMessages", 40}}},
      {"InboxItem",
       "SharedModel.Meta.Inbox.InboxItem",
       {{"Id", 16}, {"TypeId", 20}, {"IsRead", 24}, {"GivenTime", 32}, {"ValidTill", 40}, {"Prize", 48}}},
      {"UserPersonalMessage",
       "SharedModel.Meta.PersonalMail.UserPersonalMessage",
       {{"Id", 16}, {"ValidTill", 24}, {"IsSeen", 32}, {"IsRead", 33}, {"IsRewardTaken", 35}}},
      {"UserQuestData",
       "Client.Model.Gameplay.Quests.Data.UpdatableUserQuestData",
       {{"OpenedStates", 24}, {"PeriodicData", 40}, {"AdvancedDailyData", 112}}},
      {"QuestState",
       "SharedModel.Meta.Quests.Data.QuestState",
       {{"QuestId", 16},
        {"PrototypeId", 20},
        {"IsRead", 32},
        {"PrizeGiven", 36},
        {"StateId", 40},
        {"TimeDeadline", 88},
        {"TakePrizeDeadline", 120},
        {"PeriodicQuestGroupId", 168},
        {"BattlePassId", 192},
        {"AdvancedDailyTypeId", 200}}},
      {"UserQuestDataPeriodic",
       "SharedModel.Meta.PeriodicQuests.Data.UserData.UserQuestDataPeriodic",
       {{"Groups", 16}}},
      {"UserPeriodicQuestGroupData",
       "SharedModel.Meta.PeriodicQuests.Data.UserData.UserPeriodicQuestGroupData",
       {{"GroupId", 16}, {"DeadLine", 64}, {"PeriodicQuestsData", 72}}},
      {"UserPeriodicQuestStateData",
       "SharedModel.Meta.PeriodicQuests.Data.UserData.UserPeriodicQuestStateData",
       {{"QuestId", 16}, {"IsReceivedBonus", 20}, {"QuestStateId", 24}, {"QuestState", 32}}},
      {"UserQuestAdvancedDailyData",
       "SharedModel.Meta.Quests.Data.UserQuestAdvancedDailyData",
       {{"MilestoneId", 16}, {"CompletedThisPeriodDailyQuests", 32}}},
      {"UserSessionChestData",
       "Client.Model.Gameplay.SessionChests.Data.UpdatableUserSessionChestData",
       {{"PrizeReceivedMinutes", 16},
        {"LastMilisecondsUpdateTime", 24},
        {"TotalMsInGameToday", 32},
        {"UserLevelForSessionChest", 36}}},
      {"StaticSessionChestData", "SharedModel.Meta.SessionChests.StaticSessionChestData", {{"SessionChestInfos", 16}}},
      {"SessionChestInfo",
       "SharedModel.Meta.SessionChests.SessionChestInfo",
       {{"MinUserLevel", 16}, {"MaxUserLevel", 20}, {"UserPrizeByMinutes", 24}}},
  };
  return all;
}

const ClassDesc& desc_of(std::string_view type) {
  for (const auto& c : classes()) {
    if (c.type == type) return c;
  }
  std::abort();
}

std::string class_label(std::string_view type) { return "C." + std::string(type); }

}  // namespace

CountersGraph::CountersGraph() {
  for (const auto& c : classes()) {
    const std::string full = c.full_name;
    const std::size_t dot = full.rfind('.');
    Json fields = Json::array();
    for (const auto& [name, at] : c.fields) fields.push_back(Json::array({name, at}));
    items.push_back({{"in", "heap"},
                     {"label", class_label(c.type)},
                     {"class",
                      {{"name", full.substr(dot + 1)},
                       {"namespace", full.substr(0, dot)},
                       {"names_in", "meta"},
                       {"fields", std::move(fields)}}}});
  }
}

std::uint64_t CountersGraph::off(std::string_view type, std::string_view field) {
  for (const auto& [name, at] : desc_of(type).fields) {
    if (field == name) return static_cast<std::uint64_t>(at);
  }
  std::abort();
}

Json CountersGraph::ref(std::string_view type, std::string_view field, const std::string& label) {
  return {{"at", off(type, field)}, {"u64", label.empty() ? Json(0) : Json(label)}};
}
Json CountersGraph::i32(std::string_view type, std::string_view field, std::int64_t v) {
  return {{"at", off(type, field)}, {"i32", v}};
}
Json CountersGraph::u8(std::string_view type, std::string_view field, int v) {
  return {{"at", off(type, field)}, {"u8", v}};
}
Json CountersGraph::u64(std::string_view type, std::string_view field, std::uint64_t v) {
  return {{"at", off(type, field)}, {"u64", v}};
}
Json CountersGraph::i64(std::string_view type, std::string_view field, std::int64_t v) {
  return {{"at", off(type, field)}, {"u64", static_cast<std::uint64_t>(v)}};
}
Json CountersGraph::f64(std::string_view type, std::string_view field, double v) {
  return {{"at", off(type, field)}, {"f64", v}};
}
Json CountersGraph::datetime(std::string_view type, std::string_view field, std::optional<double> seconds) {
  if (!seconds) return {{"at", off(type, field)}, {"u64", 0}};
  return {{"at", off(type, field)}, {"datetime", *seconds}, {"kind", 1}};
}
Json CountersGraph::nullable(std::string_view type, std::string_view field, std::optional<std::int32_t> v) {
  Json f = {{"at", off(type, field)}};
  if (v) {
    f["nullable_i32"] = *v;
  } else {
    f["nullable_i32"] = nullptr;
    f["raw"] = 77;  // the value bytes of an empty nullable are not read
  }
  return f;
}

std::string CountersGraph::fresh(std::string_view prefix) { return std::string(prefix) + std::to_string(next_++); }

std::string CountersGraph::obj(std::string_view type, Json fields, std::uint64_t size) {
  return obj_of_class(type.empty() ? std::string() : class_label(type), std::move(fields), size);
}

std::string CountersGraph::obj_of_class(const std::string& cls, Json fields, std::uint64_t size) {
  std::string label = fresh("o");
  Json shape = {{"size", size}, {"fields", std::move(fields)}};
  if (!cls.empty()) shape["class"] = cls;
  items.push_back({{"in", "heap"}, {"label", label}, {"object", std::move(shape)}});
  return label;
}

std::string CountersGraph::list(const std::vector<std::string>& refs) {
  std::string label = fresh("l");
  Json values = Json::array();
  for (const auto& r : refs) values.push_back(r.empty() ? Json(0) : Json(r));
  items.push_back(
      {{"in", "heap"}, {"label", label}, {"list", {{"items", std::move(values)}, {"capacity", refs.size() + 2}}}});
  return label;
}

std::string CountersGraph::ints(const std::vector<std::int32_t>& values) {
  std::string label = fresh("l");
  items.push_back({{"in", "heap"}, {"label", label}, {"list", {{"of", "i32"}, {"items", values}}}});
  return label;
}

std::string CountersGraph::dict_i32(const std::vector<std::pair<std::int32_t, std::int32_t>>& entries) {
  std::string label = fresh("d");
  Json e = Json::array();
  for (const auto& [k, v] : entries) e.push_back(Json::array({k, v}));
  items.push_back({{"in", "heap"}, {"label", label}, {"dict", {{"width", 4}, {"entries", std::move(e)}}}});
  return label;
}

std::string CountersGraph::dict_ref(const std::vector<std::pair<std::int32_t, std::string>>& entries) {
  std::string label = fresh("d");
  Json e = Json::array();
  // A free slot first, as after a removal in the game.
  e.push_back({{"key", 4242}, {"value", 0}, {"next", -2}});
  for (const auto& [k, v] : entries) e.push_back(Json::array({k, v.empty() ? Json(0) : Json(v)}));
  items.push_back({{"in", "heap"}, {"label", label}, {"dict", {{"width", 8}, {"entries", std::move(e)}}}});
  return label;
}

std::string CountersGraph::dict_u64(const std::vector<std::pair<std::int32_t, std::uint64_t>>& entries) {
  std::string label = fresh("d");
  Json e = Json::array();
  for (const auto& [k, v] : entries) e.push_back(Json::array({k, v}));
  items.push_back({{"in", "heap"}, {"label", label}, {"dict", {{"width", 8}, {"entries", std::move(e)}}}});
  return label;
}

std::string CountersGraph::dict_f64(const std::vector<std::pair<std::int32_t, double>>& entries) {
  std::vector<std::pair<std::int32_t, std::uint64_t>> bits;
  for (const auto& [k, v] : entries) bits.emplace_back(k, std::bit_cast<std::uint64_t>(v));
  return dict_u64(bits);
}

std::string CountersGraph::str(std::string_view text) {
  std::string label = fresh("s");
  items.push_back({{"in", "heap"}, {"label", label}, {"string", {{"text", std::string(text)}}}});
  return label;
}

std::string CountersGraph::stranger_class(std::string_view full_name) {
  std::string label = fresh("C.stranger");
  const std::string full(full_name);
  const std::size_t dot = full.rfind('.');
  items.push_back({{"in", "heap"},
                   {"label", label},
                   {"class",
                    {{"name", full.substr(dot + 1)},
                     {"namespace", full.substr(0, dot)},
                     {"names_in", "meta"},
                     {"fields", Json::array({Json::array({"Value", 16})})}}}});
  return label;
}

void CountersGraph::root(std::int64_t user_id, const std::string& game_data, const std::string& social) {
  std::string user = obj("User", Json::array({i64("User", "Id", user_id), ref("User", "GameData", game_data),
                                              ref("User", "SocialData", social)}));
  obj("UserWrapper", Json::array({ref("UserWrapper", "User", user)}), 696);
}

Json CountersGraph::scenario(std::uint64_t heap_size) const {
  return Json{{"blocks", Json::array({
                             {{"name", "heap"}, {"size", heap_size}},
                             {{"name", "meta"}, {"file", "global-metadata.dat"}, {"size", META_SIZE}},
                             {{"name", "dll"}, {"file", "GameAssembly.dll"}, {"prot", "r"}},
                         })},
              {"items", items}};
}

std::expected<FakeGame, std::string> start_counters_game(const TempDir& folder, const Json& scenario) {
  folder.write("global-metadata.dat", std::string(META_SIZE, '\0'));
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the counters tests\n");
  return FakeGame::start(folder.path(), scenario);
}

FullAccountLabels full_account(CountersGraph& g, const FullAccountSize& size) {
  using G = CountersGraph;
  using A = Json::array_t;
  FullAccountLabels out;
  const double now = COUNTERS_NOW;

  out.raw_resources = g.dict_f64({{300, 3}, {1, 130.7}, {2, 2'500'000}, {4, 512}, {1000, 2}});
  std::string resources = g.obj("Resources", A{G::ref("Resources", "RawValues", out.raw_resources)});
  std::string gained =
      g.obj("Resources", A{G::ref("Resources", "RawValues", g.dict_f64({{1, 0.5}, {2, 250.9}, {4, 1e15}}))});
  auto boss = [&](std::int64_t max, std::int64_t current) {
    return g.obj("BossActivity", A{G::i64("BossActivity", "MaxDamage", max),
                                   G::i64("BossActivity", "CurrentRevisionTotalDamage", current),
                                   G::i64("BossActivity", "CurrentTotalDamage", current)});
  };
  std::string activities =
      g.obj("UserActivities", A{G::ref("UserActivities", "AllianceBossData", boss(9'000'000'000, 12345)),
                                G::ref("UserActivities", "HydraData", boss(77, 7))});
  std::string account = g.obj(
      "UserAccount", A{G::i32("UserAccount", "Level", 61), G::f64("UserAccount", "TotalPower", 1234567.8),
                       G::ref("UserAccount", "Resources", resources), G::i64("UserAccount", "Experience", 987654),
                       G::ref("UserAccount", "ResourcesGained", gained), G::f64("UserAccount", "GemsAdded", 1500.25),
                       G::ref("UserAccount", "Activities", activities)});

  std::vector<std::pair<std::int32_t, std::string>> heroes;
  // Heroes as the full read finds them: one skill each, no masteries, no
  // awakening, no power.
  for (int i = 0; i < size.heroes; ++i) {
    std::string skill = g.obj("Skill", A{G::i32("Skill", "Id", 10 * (100 + i) + 1), G::i32("Skill", "TypeId", 500 + i),
                                         G::i32("Skill", "Level", 1 + i % 6)});
    heroes.emplace_back(100 + i, g.obj("Hero",
                                       A{G::i32("Hero", "Id", 100 + i), G::i32("Hero", "TypeId", 5000 + 10 * i),
                                         G::i32("Hero", "Grade", 1 + i % 6), G::i32("Hero", "Level", 1 + 5 * i % 60),
                                         G::u8("Hero", "Locked", i % 2), G::i32("Hero", "Marker", i),
                                         G::ref("Hero", "Skills", g.list({skill}))},
                                       136));
  }
  std::string hero_data =
      g.obj("UserHeroData", A{G::ref("UserHeroData", "HeroById", g.dict_ref(heroes)),
                              G::ref("UserHeroData", "HeroParts", g.dict_i32({{501, 3}, {502, 0}}))});
  out.artifacts = g.obj("UserArtifactData", A{G::i32("UserArtifactData", "LastArtifactId", 40123)});
  const std::string& artifacts = out.artifacts;

  std::vector<std::string> shards;
  for (auto [type, count] : {std::pair{1, 12}, {3, 4}, {6, 1}}) {
    shards.push_back(g.obj("Shard", A{G::i32("Shard", "TypeId", type), G::i32("Shard", "Count", count)}, 32));
  }
  std::string shard_data = g.obj("UserShardData", A{G::ref("UserShardData", "Shards", g.list(shards))});

  std::string stats =
      g.obj("UserStatsData",
            A{G::ref("UserStatsData", "SummonResultByShardId", g.dict_ref({{3, g.dict_i32({{4, 10}, {5, 1}})}})),
              G::i32("UserStatsData", "TotalBattleCount", 5000),
              G::ref("UserStatsData", "BattleResultCountByArea",
                     g.dict_ref({{2, g.dict_i32({{1, 40}, {2, 3}})}, {4, g.dict_i32({{1, 12}})}})),
              G::ref("UserStatsData", "QuickBattleCountByAreaTotal", g.dict_i32({{1, 4}, {2, 6}})),
              G::i32("UserStatsData", "DailyQuestCompleted", 3), G::i32("UserStatsData", "ArenaVictoriesDuringWeek", 9),
              G::ref("UserStatsData", "HeroRankUpsByGrade", g.dict_i32({{6, 2}, {5, 7}})),
              G::ref("UserStatsData", "UsedSkillUpItems", g.dict_i32({{1, 30}, {2, 12}}))});
  std::string live = g.obj("UserLiveArenaData",
                           A{G::i32("UserLiveArenaData", "Victories", 11), G::i32("UserLiveArenaData", "Defeats", 2),
                             G::i64("UserLiveArenaData", "Points", 2100)});
  std::string common = g.obj("UserCommonData", A{G::datetime("UserCommonData", "RegistrationTime", now - 100 * 86'400),
                                                 G::i32("UserCommonData", "SessionsCount", 800),
                                                 G::i64("UserCommonData", "TotalInGameTimeMs", 3'600'000'000),
                                                 G::i64("UserCommonData", "InGameTimeMs", 1'200'000)});

  // Inbox: mails of a few types, one personal message.
  std::vector<std::string> mails;
  for (int i = 0; i < size.mails; ++i) {
    mails.push_back(
        g.obj("InboxItem",
              A{G::i32("InboxItem", "TypeId", i % 2 == 0 ? 6 : 13), G::u8("InboxItem", "IsRead", i % 3 == 0 ? 1 : 0),
                G::datetime("InboxItem", "ValidTill", now + 3600 * (i + 1) * 7),
                G::ref("InboxItem", "Prize", i % 2 == 0 ? "C.User" : "")},
              64));
  }
  out.spare_mail = g.obj("InboxItem",
                         A{G::i32("InboxItem", "TypeId", 97), G::u8("InboxItem", "IsRead", 0),
                           G::datetime("InboxItem", "ValidTill", now + 600)},
                         64);
  out.inbox_items = g.list(mails);
  std::string message = g.obj("UserPersonalMessage", A{G::u8("UserPersonalMessage", "IsRead", 1)}, 48);
  std::string inbox = g.obj("UserInboxData", A{G::ref("UserInboxData", "Items", out.inbox_items),
                                               G::ref("UserInboxData", "PersonalMessages", g.list({message}))});

  // Quests: a daily group with a deadline, opened quests of every category.
  std::vector<std::string> group_states;
  for (int state : {15, 15, 20, 10}) {
    group_states.push_back(
        g.obj("UserPeriodicQuestStateData", A{G::i32("UserPeriodicQuestStateData", "QuestStateId", state)}, 48));
  }
  std::string group = g.obj("UserPeriodicQuestGroupData",
                            A{G::i32("UserPeriodicQuestGroupData", "GroupId", 1),
                              G::datetime("UserPeriodicQuestGroupData", "DeadLine", now + 5000.5),
                              G::ref("UserPeriodicQuestGroupData", "PeriodicQuestsData", g.list(group_states))},
                            96);
  std::string periodic =
      g.obj("UserQuestDataPeriodic", A{G::ref("UserQuestDataPeriodic", "Groups", g.list({group}))}, 32);
  std::vector<std::string> opened;
  for (int i = 0; i < size.quests; ++i) {
    const int kind = i % 4;
    opened.push_back(
        g.obj("QuestState",
              A{G::nullable("QuestState", "AdvancedDailyTypeId", kind == 0 ? std::optional(2) : std::nullopt),
                G::nullable("QuestState", "PeriodicQuestGroupId", kind == 1 ? std::optional(2) : std::nullopt),
                G::nullable("QuestState", "BattlePassId", kind == 2 ? std::optional(9) : std::nullopt),
                G::i32("QuestState", "StateId", i % 3 == 0 ? 30 : 20), G::u8("QuestState", "PrizeGiven", i % 2)},
              256));
  }
  std::string advanced = g.obj("UserQuestAdvancedDailyData",
                               A{G::i32("UserQuestAdvancedDailyData", "CompletedThisPeriodDailyQuests", 4)}, 48);
  std::string quests = g.obj("UserQuestData", A{G::ref("UserQuestData", "PeriodicData", periodic),
                                                G::ref("UserQuestData", "OpenedStates", g.list(opened)),
                                                G::ref("UserQuestData", "AdvancedDailyData", advanced)});

  // Session chests and their table.
  std::string chest =
      g.obj("UserSessionChestData", A{G::ref("UserSessionChestData", "PrizeReceivedMinutes", g.ints({15})),
                                      G::i32("UserSessionChestData", "TotalMsInGameToday", 1'200'000),
                                      G::datetime("UserSessionChestData", "LastMilisecondsUpdateTime", std::nullopt)});
  auto info = [&](int min, int max, std::vector<std::pair<std::int32_t, std::string>> prizes) {
    return g.obj("SessionChestInfo",
                 A{G::i32("SessionChestInfo", "MinUserLevel", min), G::i32("SessionChestInfo", "MaxUserLevel", max),
                   G::ref("SessionChestInfo", "UserPrizeByMinutes", g.dict_ref(prizes))},
                 48);
  };
  const std::string low = info(1, 40, {{5, "C.User"}});
  const std::string high = info(41, 100, {{60, "C.User"}, {15, "C.User"}, {30, "C.User"}});
  const std::string infos = g.list({low, high});
  g.obj("StaticSessionChestData", A{G::ref("StaticSessionChestData", "SessionChestInfos", infos)});

  // Souls, their types, soul stones and the market.
  std::vector<std::pair<std::int32_t, std::string>> soul_types;
  std::vector<std::pair<std::int32_t, std::int32_t>> soul_counts;
  for (int i = 0; i < size.soul_types; ++i) {
    soul_types.emplace_back(
        700 + i,
        g.obj("HeroSoulType",
              A{G::i32("HeroSoulType", "Grade", 1 + i % 6), G::i32("HeroSoulType", "Rarity", 1 + i % 5),
                G::u8("HeroSoulType", "PerfectState", i % 2), G::i32("HeroSoulType", "BaseHeroTypeId", 5000 + i)},
              48));
    if (i < 3) soul_counts.emplace_back(700 + i, i);
  }
  g.obj("StaticDoubleAscendData", A{G::ref("StaticDoubleAscendData", "HeroSoulTypeById", g.dict_ref(soul_types))}, 64);
  std::string ascend =
      g.obj("UserDoubleAscendData",
            A{G::ref("UserDoubleAscendData", "HeroSoulsCount", g.dict_i32(soul_counts)),
              G::i32("UserDoubleAscendData", "CollectionSlotCount", 6),
              G::ref("UserDoubleAscendData", "WishedHeroesByRarity", g.dict_ref({{5, g.ints({51, 52})}, {4, ""}})),
              G::ref("UserDoubleAscendData", "SummonCountByTypeId", g.dict_i32({{1, 3}})),
              G::ref("UserDoubleAscendData", "LastSummonedHeroIdByRarity", g.dict_i32({{5, 5001}}))},
            128);
  std::string stone = g.obj("BlackMarketItem", A{G::i32("BlackMarketItem", "Count", 2)}, 32);
  std::string market =
      g.obj("UserBlackMarketData",
            A{G::ref("UserBlackMarketData", "Items", g.dict_ref({{12002, stone}, {55, stone}})),
              G::ref("UserBlackMarketData", "BlackMarketItemsGained", g.dict_i32({{12002, 5}, {300, 2}})),
              G::ref("UserBlackMarketData", "BlackMarketItemsSpent", g.dict_i32({{12001, 1}}))});

  // Clan rewards.
  std::string taking = g.obj("AllianceBossRewardTakingData",
                             A{G::u64("AllianceBossRewardTakingData", "BossRevision", 321),
                               G::i32("AllianceBossRewardTakingData", "DamageRange", 3),
                               G::datetime("AllianceBossRewardTakingData", "RewardPeriodDate", now - 86'400)});
  out.hydra =
      g.obj("UserAllianceHydraData", A{G::ref("UserAllianceHydraData", "ClaimedRewards", g.dict_u64({{2, 17}}))}, 32);
  const std::string& hydra = out.hydra;
  std::string alliance =
      g.obj("UserAllianceData", A{G::ref("UserAllianceData", "ReceivedRewards", g.dict_ref({{4, taking}})),
                                  G::ref("UserAllianceData", "HydraData", hydra)});

  out.game_data =
      g.obj("UserGameData",
            A{G::ref("UserGameData", "Account", account), G::ref("UserGameData", "HeroData", hero_data),
              G::ref("UserGameData", "ArtifactData", artifacts), G::ref("UserGameData", "BlackMarketData", market),
              G::ref("UserGameData", "ShardData", shard_data), G::ref("UserGameData", "InboxData", inbox),
              G::ref("UserGameData", "QuestData", quests), G::ref("UserGameData", "SessionChestData", chest),
              G::ref("UserGameData", "StatsData", stats), G::ref("UserGameData", "DoubleAscendData", ascend),
              G::ref("UserGameData", "LiveArenaData", live), G::ref("UserGameData", "AllianceData", alliance),
              G::ref("UserGameData", "CommonData", common)});
  std::string social = g.obj("UserSocialData", A{G::ref("UserSocialData", "SocialName", g.str("  Ёлка  "))});
  std::string user = g.obj("User", A{G::i64("User", "Id", 8812345678), G::ref("User", "GameData", out.game_data),
                                     G::ref("User", "SocialData", social)});
  out.wrapper = g.obj("UserWrapper", A{G::ref("UserWrapper", "User", user)}, 696);
  out.spare_wrapper = g.obj_of_class("", A{G::ref("UserWrapper", "User", user)}, 696);
  // Objects the root lookup must pass over: a wrapper without a user, and
  // one whose user field holds another kind of object.
  g.obj("UserWrapper", A{}, 696);
  g.obj("UserWrapper", A{G::ref("UserWrapper", "User", out.game_data)}, 696);
  return out;
}

Json hydra_chest_step(const FullAccountLabels& labels, std::uint64_t marker, std::int32_t artifacts) {
  auto at = [](const std::string& label, std::string_view type, std::string_view field) {
    return label + "+" + std::to_string(CountersGraph::off(type, field));
  };
  // The game replaces the claims dictionary and then bumps the artifact id.
  const std::string claims = labels.hydra + ".claims_after";
  return Json::array({
      {{"in", "heap"},
       {"label", claims},
       {"dict", {{"width", 8}, {"entries", Json::array({Json::array({2, marker})})}}}},
      {{"at", at(labels.hydra, "UserAllianceHydraData", "ClaimedRewards")}, {"u64", claims}},
      {{"at", at(labels.artifacts, "UserArtifactData", "LastArtifactId")}, {"i32", 40123 + artifacts}},
  });
}

reader::PartResult CountersRun::part(reader::PartResult (*fn)(const reader::PartInput&), std::string_view game_data,
                                     double now, std::optional<std::int32_t> level, std::string_view user) {
  const reader::View view(*source, session->layout->runtime);
  reader::CountersFields fields(*session->fields);
  const reader::PartInput in{*source,
                             view,
                             *session,
                             fields,
                             user.empty() ? 0 : at(user),
                             game_data.empty() ? 0 : at(game_data),
                             now,
                             level.has_value(),
                             level.value_or(0)};
  return fn(in);
}

std::expected<std::unique_ptr<CountersRun>, std::string> run_counters(const CountersGraph& graph) {
  return run_counters_scenario(graph, graph.scenario());
}

std::expected<std::unique_ptr<CountersRun>, std::string> run_counters_scenario(const CountersGraph&,
                                                                               const Json& scenario) {
  auto run = std::make_unique<CountersRun>();
  auto game = start_counters_game(run->folder, scenario);
  if (!game) return std::unexpected(game.error());
  run->game.emplace(std::move(*game));
  auto process = reader::open_game_process(run->game->pid());
  if (!process) return std::unexpected(process.error());
  run->process.emplace(std::move(*process));
  run->source.emplace(*run->process);
  auto session =
      reader::attach_session(*run->source, reader::load_layout_packs().front(), reader::load_layout_sections().front());
  if (!session) return std::unexpected(reader::format_reader_error(session.error()));
  run->session.emplace(std::move(*session));
  return run;
}

}  // namespace qz::test
