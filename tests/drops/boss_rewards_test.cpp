#include "src/drops/boss_rewards.h"

#include <gtest/gtest.h>

#include "core/json.h"

namespace qz::app::drops {
namespace {

using Loot = std::map<std::string, std::int64_t>;

TEST(BossRewards, TableHoldsTheThreeBossesAsCompiledIn) {
  const auto& table = boss_rewards_table();
  ASSERT_EQ(table.size(), 3u);
  const BossRewards* cb = find_boss_rewards("clan_boss");
  ASSERT_NE(cb, nullptr);
  EXPECT_EQ(cb->diffs, (std::vector<std::string>{"easy", "normal", "hard", "brutal", "nightmare", "ultra"}));
  EXPECT_EQ(cb->base, 0);
  EXPECT_EQ(cb->keys.size(), 25u);
  EXPECT_EQ(cb->keys.front(), "i1002");
  EXPECT_EQ(cb->keys.back(), "p143");

  const BossRewards* hydra = find_boss_rewards("hydra");
  ASSERT_NE(hydra, nullptr);
  EXPECT_EQ(hydra->diffs, (std::vector<std::string>{"normal", "hard", "brutal", "nightmare"}));
  EXPECT_EQ(hydra->keys, (std::vector<std::string>{"h6740", "gear", "r800", "i12001"}));

  const BossRewards* chimera = find_boss_rewards("chimera");
  ASSERT_NE(chimera, nullptr);
  EXPECT_EQ(chimera->base, 1);
  EXPECT_EQ(chimera->keys,
            (std::vector<std::string>{"h9200", "r800", "i19001", "i19002", "r4000", "r4100", "r4101", "r4102"}));

  EXPECT_EQ(find_boss_rewards("mix"), nullptr);
  EXPECT_TRUE(boss_reward_keys("mix").empty());
}

TEST(BossRewards, EveryBossKeyHasAGroupAndNoOtherKeyIsListed) {
  const auto& groups = reward_keys_table();
  EXPECT_EQ(groups.size(), 35u);
  std::set<std::string> listed;
  for (const char* boss : BOSS_NAMES)
    for (const auto& key : boss_reward_keys(boss)) listed.insert(key);
  std::set<std::string> grouped;
  for (const auto& [key, group] : groups) grouped.insert(key);
  EXPECT_EQ(listed, grouped);
  EXPECT_EQ(groups.at("r4102"), "relic");
  EXPECT_EQ(groups.at("i12001"), "soul");
}

TEST(BossRewards, TheDocumentIsOneBlankIndentedWithItsDisplayGroups) {
  auto doc = core::parse_json(boss_rewards_document());
  ASSERT_TRUE(doc);
  EXPECT_EQ((*doc)["v"], 1);
  EXPECT_EQ((*doc)["groups"], core::Json::parse(R"(["shard","parts","gear","tome","brew","silver","gems",
                                                   "potion","coin","relic","soul"])"));
  EXPECT_EQ((*doc)["group_names"]["coin"]["ru"], "Золото клана");
  EXPECT_EQ((*doc)["keys"]["h6740"]["en"], "Mithrala Lifebane");
  // Icons: the pages only ask whether there is one.
  EXPECT_NE((*doc)["keys"]["i1004"]["ic"], "");
  EXPECT_EQ((*doc)["keys"]["i5505"]["ic"], "");
  EXPECT_EQ((*doc)["group_names"]["shard"]["ic"], "");
  EXPECT_EQ(boss_rewards_document().substr(0, 10), "{\n \"v\": 1,");
}

TEST(BossRewards, BossGives) {
  struct Case {
    const char* key;
    const char* boss;
    bool gives;
  } cases[] = {
      {"gear", "clan_boss", true}, {"gear", "hydra", true},      {"gear", "chimera", false}, {"r800", "hydra", true},
      {"r800", "chimera", true},   {"r800", "clan_boss", false}, {"slv", "mix", false},      {"GEAR", "hydra", false},
  };
  for (const auto& c : cases) EXPECT_EQ(boss_gives(c.key, c.boss), c.gives) << c.key << " " << c.boss;
}

TEST(BossRewards, ClassifyLootKeepsShardsPartsAndTomesAndSumsGroups) {
  Loot loot{{"i1002", 2}, {"p101", 3}, {"p143", 1}, {"gear", 4}, {"x999", 5}};
  auto out = classify_loot(loot);
  std::vector<std::pair<std::string, std::int64_t>> got(out.begin(), out.end());
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::int64_t>>{
                     {"@gear", 4}, {"@other", 5}, {"@potion", 4}, {"i1002", 2}}));

  auto more = classify_loot({{"h6740", 10}, {"i5003", 1}, {"slv", 100}, {"r4000", 2}, {"r4101", 3}});
  EXPECT_EQ(more, (Loot{{"@relic", 5}, {"@silver", 100}, {"h6740", 10}, {"i5003", 1}}));

  // A sum past the 64-bit range stays at its end instead of wrapping.
  auto big = classify_loot({{"p101", INT64_MAX}, {"p102", 5}});
  EXPECT_EQ(big.at("@potion"), INT64_MAX);
}

TEST(BossRewards, TablesFromOtherDocuments) {
  EXPECT_TRUE(build_boss_rewards_table("not json").empty());
  EXPECT_TRUE(build_reward_keys_table("[1,2]").empty());
  // Lists with anything but strings, and a base that is not an integer, read
  // as empty lists and 0; bosses other than the three are not taken.
  auto table = build_boss_rewards_table(R"({"bosses": {
      "clan_boss": {"diffs": ["a", 1], "keys": ["x"], "base": 2.5},
      "hydra": {"diffs": ["n"], "keys": "x", "base": -3},
      "mix": {"diffs": ["m"], "keys": [], "base": 0}}})");
  ASSERT_EQ(table.size(), 2u);
  EXPECT_TRUE(table.at("clan_boss").diffs.empty());
  EXPECT_EQ(table.at("clan_boss").keys, std::vector<std::string>{"x"});
  EXPECT_EQ(table.at("clan_boss").base, 0);
  EXPECT_TRUE(table.at("hydra").keys.empty());
  EXPECT_EQ(table.at("hydra").base, -3);
  auto groups = build_reward_keys_table(R"({"keys": {"a": {"g": "gear"}, "b": {"g": 3}, "c": {}}})");
  EXPECT_EQ(groups, (RewardGroups{{"a", "gear"}}));
}

}  // namespace
}  // namespace qz::app::drops
