// The counters parts "stats", "souls" and "loot" and their field readers on
// the fake game, one game data object per case.

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "reader/counters/counters.h"
#include "reader/counters/fields.h"
#include "tests/reader/counters_graph.h"

namespace qz::test {
namespace {

using G = CountersGraph;
using A = Json::array_t;
constexpr double DAY = 86'400;

struct StatsCase {
  const char* name;
  std::string game_data;
  Json expected;
};

TEST(CountersStats, StatsCases) {
  G g;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  auto gd = [&](A fields) { return g.obj("UserGameData", std::move(fields)); };
  auto live = g.obj("UserLiveArenaData",
                    A{G::i32("UserLiveArenaData", "Victories", 4), G::i32("UserLiveArenaData", "Defeats", -1),
                      G::i64("UserLiveArenaData", "Points", 1'000'000'001)});
  auto common = [&](std::optional<double> registered, std::int64_t total_ms) {
    return g.obj("UserCommonData", A{G::datetime("UserCommonData", "RegistrationTime", registered),
                                     G::i64("UserCommonData", "TotalInGameTimeMs", total_ms)});
  };
  std::vector<StatsCase> cases = {
      {"live arena without statistics", gd(A{G::ref("UserGameData", "LiveArenaData", live)}),
       Json::parse(R"({"arena": {"live_win": 4}})")},
      {"a statistics object whose class has none of the fields",
       gd(A{G::ref("UserGameData", "StatsData", g.obj_of_class(g.stranger_class("X.Stats"), A{}))}),
       Json::parse(R"({"missing": ["UserStatsData.Arena3X3DefeatsDuringPeriod",
          "UserStatsData.Arena3X3VictoriesDuringPeriod", "UserStatsData.ArenaDefeatsDuringWeek",
          "UserStatsData.ArenaVictoriesDuringWeek", "UserStatsData.AutoBattleResultCountByArea",
          "UserStatsData.BattleResultCountByArea", "UserStatsData.DailyQuestCompleted",
          "UserStatsData.HeroRankUpsByGrade", "UserStatsData.QuickBattleCountByAreaTotal",
          "UserStatsData.TimesAllDailyQuestsCompleted", "UserStatsData.TimesAllWeeklyQuestsCompleted",
          "UserStatsData.TotalBattleCount", "UserStatsData.UsedSkillUpItems"]})")},
      {"areas, results and counts in and out of bounds",
       gd(A{G::ref(
           "UserGameData", "StatsData",
           g.obj("UserStatsData",
                 A{G::i32("UserStatsData", "TotalBattleCount", -1),
                   G::i32("UserStatsData", "DailyQuestCompleted", 1'000'000'001),
                   G::i32("UserStatsData", "TimesAllDailyQuestsCompleted", 1'000'000'000),
                   G::ref("UserStatsData", "BattleResultCountByArea",
                          g.dict_ref({{3, g.dict_i32({{1, 2}, {4, 5}})},
                                      {99, g.dict_i32({{2, 1}})},
                                      {12, g.dict_i32({{1, 1}})},
                                      {6, g.dict_i32({{1, 7}})},
                                      {7, g.dict_i32({{1, 0}, {2, 1'000'000'001}})},
                                      {8, ""}})),
                   G::ref("UserStatsData", "QuickBattleCountByAreaTotal", g.dict_i32({{1, 3}, {13, 0}, {14, 2}})),
                   G::ref("UserStatsData", "UsedSkillUpItems", g.dict_i32({{1, 0}, {2, -4}}))}))}),
       Json::parse(R"({"battles": {"by_area": {"12": {"win": 1}, "99": {"loss": 1}, "arena": {"4": 5, "win": 2},
                                               "arena3x3": {"win": 7}},
                                   "auto_by_area": {}, "quick_by_area": {"foggy_forest": 2, "story": 3}},
                       "quests": {"all_daily": 1000000000, "all_weekly": 0},
                       "arena": {"week_win": 0, "week_loss": 0, "tag_win": 0, "tag_loss": 0},
                       "heroes": {"rank_ups": {}, "skill_ups": 0}})")},
      {"account doubles and an activity object without bosses",
       gd(A{G::ref("UserGameData", "Account",
                   g.obj("UserAccount", A{G::f64("UserAccount", "TotalPower", 999'999'999'999'999.9),
                                          G::f64("UserAccount", "GemsAdded", 1e15),
                                          G::u64("UserAccount", "GemsSpent", std::bit_cast<std::uint64_t>(nan)),
                                          G::i64("UserAccount", "Experience", (std::int64_t{1} << 50) + 1),
                                          G::ref("UserAccount", "Activities", g.obj("UserActivities", A{}))}))}),
       Json::parse(R"({"account": {"power": 999999999999999, "level_ms": 0}})")},
      {"registration exactly at the lower bound drops the time in game",
       gd(A{G::ref("UserGameData", "CommonData", common(1'500'000'000, 5))}),
       Json::parse(R"j({"online": {"sessions": 0, "session_ms": 0},
                       "missing": ["UserCommonData.TotalInGameTimeMs (implausible)"]})j")},
      {"ten days of play in ten days",
       gd(A{G::ref("UserGameData", "CommonData", common(COUNTERS_NOW - 10 * DAY, 864'000'000))}),
       Json::parse(R"({"online": {"registered_at": 1699136000, "days": 10, "sessions": 0, "total_ms": 864000000,
                                  "session_ms": 0}})")},
      {"one millisecond more",
       gd(A{G::ref("UserGameData", "CommonData", common(COUNTERS_NOW - 10 * DAY, 864'000'001))}),
       Json::parse(R"j({"online": {"registered_at": 1699136000, "days": 10, "sessions": 0, "session_ms": 0},
                       "missing": ["UserCommonData.TotalInGameTimeMs (implausible)"]})j")},
      {"registered two days ahead", gd(A{G::ref("UserGameData", "CommonData", common(COUNTERS_NOW + 2 * DAY, 0))}),
       Json::parse(R"j({"online": {"sessions": 0, "session_ms": 0},
                       "missing": ["UserCommonData.TotalInGameTimeMs (implausible)"]})j")},
      {"registered half a day ahead: any time in game is more than none",
       gd(A{G::ref("UserGameData", "CommonData", common(COUNTERS_NOW + DAY / 2, 0))}),
       Json::parse(R"j({"online": {"registered_at": 1700043200, "days": 0, "sessions": 0, "session_ms": 0},
                       "missing": ["UserCommonData.TotalInGameTimeMs (implausible)"]})j")},
  };
  g.root(42, gd(A{}));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  for (const auto& c : cases)
    EXPECT_EQ(part_json((*run)->part(reader::counters_stats, c.game_data, COUNTERS_NOW)), c.expected) << c.name;
}

TEST(CountersStats, SoulsCases) {
  G g;
  auto souls = [&](std::vector<std::pair<std::int32_t, std::int32_t>> counts,
                   std::vector<std::pair<std::int32_t, std::string>> wish, std::string market = "") {
    std::string data = g.obj("UserDoubleAscendData",
                             A{G::ref("UserDoubleAscendData", "HeroSoulsCount", g.dict_i32(counts)),
                               G::ref("UserDoubleAscendData", "WishedHeroesByRarity", g.dict_ref(wish)),
                               G::i32("UserDoubleAscendData", "CollectionSlotCount", 2)},
                             128);
    return g.obj("UserGameData", A{G::ref("UserGameData", "DoubleAscendData", data),
                                   G::ref("UserGameData", "BlackMarketData", market)});
  };
  auto market = [&](std::vector<std::pair<std::int32_t, std::int32_t>> have,
                    std::vector<std::pair<std::int32_t, std::int32_t>> spent) {
    std::vector<std::pair<std::int32_t, std::string>> items;
    for (const auto& [id, n] : have)
      items.emplace_back(id, g.obj("BlackMarketItem", A{G::i32("BlackMarketItem", "Count", n)}, 32));
    return g.obj("UserBlackMarketData", A{G::ref("UserBlackMarketData", "Items", g.dict_ref(items)),
                                          G::ref("UserBlackMarketData", "BlackMarketItemsSpent", g.dict_i32(spent))});
  };
  // One soul-type candidate whose second record is out of bounds: no table.
  std::string bad_types =
      g.dict_ref({{5, g.obj("HeroSoulType",
                            A{G::i32("HeroSoulType", "Grade", 2), G::i32("HeroSoulType", "Rarity", 3),
                              G::i32("HeroSoulType", "BaseHeroTypeId", 9)},
                            48)},
                  {7, g.obj("HeroSoulType",
                            A{G::i32("HeroSoulType", "Grade", 0), G::i32("HeroSoulType", "Rarity", 3),
                              G::i32("HeroSoulType", "BaseHeroTypeId", 9)},
                            48)}});
  std::string candidate =
      g.obj("StaticDoubleAscendData", A{G::ref("StaticDoubleAscendData", "HeroSoulTypeById", bad_types)}, 64);
  const Json empty_rest = Json::parse(R"({"summons": {}, "last": {}, "slots": 2})");
  auto expect = [&](const char* counts, const char* wish, Json stones) {
    Json out = Json::object();
    out["counts"] = Json::parse(counts);
    out["wish"] = Json::parse(wish);
    for (const auto& [k, v] : empty_rest.items()) out[k] = v;
    out["stones"] = std::move(stones);
    return out;
  };
  std::vector<StatsCase> cases = {
      {"no double-ascend data", g.obj("UserGameData", A{}), nullptr},
      {"counts of 1 and more, an empty wish list",
       souls({{5, 0}, {7, 3}}, {{2, g.ints({})}, {6, g.ints({11, 12})}}, market({{12002, 4}}, {{12001, 2}})),
       expect(
           R"({"7": 3})", R"({"2": [], "6": [11, 12]})",
           Json::parse(
               R"({"12001": {"have": 0, "gained": 0, "spent": 2}, "12002": {"have": 4, "gained": 0, "spent": 0}})"))},
      {"a stone count above the bound", souls({}, {}, market({{10700, 100'000'001}}, {})), expect("{}", "{}", nullptr)},
      {"a soul count above a million", souls({{7, 1'000'001}}, {}),
       Json{{"error", "HeroSoulsCount 1000001 (layout does not match this build?)"}}},
      {"a wish of rarity 7", souls({}, {{7, g.ints({1})}}),
       Json{{"error", "WishedHeroesByRarity rarity 7 (layout does not match this build?)"}}},
      {"data of another class",
       g.obj("UserGameData",
             A{G::ref("UserGameData", "DoubleAscendData", g.obj_of_class(g.stranger_class("X.Other"), A{}))}),
       Json{{"error", "DoubleAscendData: got X.Other (layout does not match this build?)"}}},
  };
  g.root(42, g.obj("UserGameData", A{}));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  CountersRun& r = **run;
  ASSERT_TRUE(reader::locate_account_root(*r.source, *r.session));
  ASSERT_EQ(r.session->counters.double_ascend_candidates, std::vector<std::uint64_t>{r.at(candidate)});
  for (const auto& c : cases)
    EXPECT_EQ(part_json(r.part(reader::counters_souls, c.game_data, COUNTERS_NOW)), c.expected) << c.name;
  EXPECT_FALSE(r.session->counters.soul_types);  // a failed build is tried again on the next read
}

// A memory source whose 8-byte value at one address changes with every
// fresh view that reads it (a page is read once per view).
class ChangingSource final : public reader::MemorySource {
 public:
  ChangingSource(const reader::MemorySource& inner, std::uint64_t address, std::vector<std::uint64_t> values)
      : inner_(&inner), address_(address), values_(std::move(values)) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    if (!inner_->read_memory(address, out)) return false;
    if (address <= address_ && address_ + 8 <= address + out.size()) {
      const std::uint64_t v = values_[std::min(reads_, values_.size() - 1)];
      std::memcpy(out.data() + (address_ - address), &v, 8);
      ++reads_;
    }
    return true;
  }
  std::vector<reader::MemoryRegion> list_regions() const override { return inner_->list_regions(); }
  mutable std::size_t reads_ = 0;

 private:
  const reader::MemorySource* inner_;
  std::uint64_t address_;
  std::vector<std::uint64_t> values_;
};

TEST(CountersStats, LootCases) {
  G g;
  auto taking = [&](std::uint64_t rev, int range, std::optional<double> period) {
    return g.obj("AllianceBossRewardTakingData",
                 A{G::u64("AllianceBossRewardTakingData", "BossRevision", rev),
                   G::i32("AllianceBossRewardTakingData", "DamageRange", range),
                   G::datetime("AllianceBossRewardTakingData", "RewardPeriodDate", period)});
  };
  const std::string changing = taking(100, 1, std::nullopt);
  auto alliance = [&](std::string received, std::string hydra) {
    return g.obj("UserAllianceData", A{G::ref("UserAllianceData", "ReceivedRewards", received),
                                       G::ref("UserAllianceData", "HydraData", hydra)});
  };
  const std::string hydra =
      g.obj("UserAllianceHydraData",
            A{G::ref("UserAllianceHydraData", "ClaimedRewards",
                     g.dict_u64({{1, 5}, {2, (std::uint64_t{1} << 50) + 1}, {3, static_cast<std::uint64_t>(-1)}}))},
            32);
  // A hero data class without HeroParts: the same missing text in every pass.
  const std::string partless = g.stranger_class("Client.Model.Gameplay.Heroes.Data.OldHeroData");
  const std::string gained =
      g.obj("Resources", A{G::ref("Resources", "RawValues", g.dict_f64({{1, 0.5}, {2, 250.9}, {4, 1e15}}))});
  std::vector<StatsCase> cases = {
      {"no alliance data", g.obj("UserGameData", A{}), Json::object()},
      {"claims: revisions, ranks and periods at their bounds",
       g.obj("UserGameData", A{G::ref("UserGameData", "AllianceData",
                                      alliance(g.dict_ref({{1, taking((std::uint64_t{1} << 50) + 1, 2, std::nullopt)},
                                                           {2, taking(7, 0, 1'500'000'000)},
                                                           {3, taking(8, 5, 1'500'000'001)},
                                                           {4, taking(9, 4, std::nullopt)},
                                                           {5, ""}}),
                                               ""))}),
       Json::parse(R"({"cb": {"2": {"rev": 7}, "3": {"rev": 8, "period": 1500000001}, "4": {"rev": 9, "rank": 4}}})")},
      {"only hydra claims", g.obj("UserGameData", A{G::ref("UserGameData", "AllianceData", alliance("", hydra))}),
       Json::parse(R"({"hydra": {"1": 5}})")},
      {"resources gained, no gear id, a field the client lacks",
       g.obj("UserGameData", A{G::ref("UserGameData", "Account",
                                      g.obj("UserAccount", A{G::ref("UserAccount", "ResourcesGained", gained)})),
                               G::ref("UserGameData", "ArtifactData",
                                      g.obj("UserArtifactData", A{G::i32("UserArtifactData", "LastArtifactId", -1)})),
                               G::ref("UserGameData", "HeroData", g.obj_of_class(partless, A{}))}),
       Json::parse(R"({"res": {"2": 250}, "missing": ["UserHeroData.HeroParts"]})")},
  };
  const std::string changing_gd =
      g.obj("UserGameData", A{G::ref("UserGameData", "AllianceData", alliance(g.dict_ref({{4, changing}}), "")),
                              G::ref("UserGameData", "HeroData", g.obj_of_class(partless, A{}))});
  g.root(42, g.obj("UserGameData", A{}));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  CountersRun& r = **run;
  for (const auto& c : cases)
    EXPECT_EQ(part_json(r.part(reader::counters_loot, c.game_data, COUNTERS_NOW)), c.expected) << c.name;

  // Claims that change while they are read are read again; when they keep
  // changing, the fourth read stands.
  const std::uint64_t rev_at = r.at(changing) + G::off("AllianceBossRewardTakingData", "BossRevision");
  struct Changing {
    std::vector<std::uint64_t> values;
    std::uint64_t expected_rev;
    std::size_t reads;
  };
  for (const Changing& c :
       {Changing{{100}, 100, 2}, Changing{{100, 101}, 101, 3}, Changing{{100, 101, 102, 103, 104}, 103, 4}}) {
    ChangingSource source(*r.process, rev_at, c.values);
    const reader::View view(source, r.session->layout->runtime);
    reader::CountersFields fields(*r.session->fields);
    const reader::PartInput in{source, view, *r.session, fields, 0, r.at(changing_gd), COUNTERS_NOW, false, 0};
    auto loot = reader::counters_loot(in);
    ASSERT_TRUE(loot) << loot.error();
    EXPECT_EQ(*loot, Json::parse(R"({"cb": {"4": {"rev": )" + std::to_string(c.expected_rev) +
                                 R"(, "rank": 1}}, "missing": ["UserHeroData.HeroParts"]})"));
    EXPECT_EQ(source.reads_, c.reads);
  }
}

TEST(CountersStats, KeysBackToIds) {
  EXPECT_EQ(reader::id_of_key("12"), 12);
  EXPECT_EQ(reader::id_of_key("+12"), 12);
  EXPECT_EQ(reader::id_of_key("-7"), -7);
  EXPECT_EQ(reader::id_of_key("2147483647"), 2147483647);
  for (const char* bad : {"", "+", "-", "+-1", "1x", "2147483648", " 1"})
    EXPECT_EQ(reader::id_of_key(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qz::test
