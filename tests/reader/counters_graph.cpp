#include "counters_graph.h"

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
  return obj_of_class(class_label(type), std::move(fields), size);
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

std::expected<FakeGame, std::string> start_counters_game(const TempFolder& folder, const Json& scenario) {
  folder.write("global-metadata.dat", std::string(META_SIZE, '\0'));
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the counters tests\n");
  return FakeGame::start(folder.path(), scenario);
}

reader::PartResult CountersRun::part(reader::PartResult (*fn)(const reader::PartInput&), std::string_view game_data,
                                     double now, std::optional<std::int32_t> level, std::string_view user) {
  const reader::View view(*source, session->layout->runtime);
  const reader::PartInput in{*source,
                             view,
                             *session,
                             user.empty() ? 0 : at(user),
                             game_data.empty() ? 0 : at(game_data),
                             now,
                             level.has_value(),
                             level.value_or(0)};
  return fn(in);
}

std::expected<std::unique_ptr<CountersRun>, std::string> run_counters(const CountersGraph& graph) {
  auto run = std::make_unique<CountersRun>();
  auto game = start_counters_game(run->folder, graph.scenario());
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
