// The counters document on the fake game: the account root lookup and its
// caches, the parts account, resources, shards, summoned and heroes, and the
// whole read with its failures.

#include "reader/counters/counters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "tests/reader/counters_graph.h"

namespace qz::test {
namespace {

using G = CountersGraph;
using reader::PartResult;

const char* const HASH_8812345678 = "c79bf0d3ed81e437fd5e3d70b7b2bbbc280caad52438689029ea60184b83b9b0";

Json all_resources(std::initializer_list<std::pair<const char*, std::int64_t>> set) {
  Json out = Json::object();
  for (const auto& [name, id] : reader::load_layout_sections().front().resources) out[name] = 0;
  for (const auto& [name, value] : set) out[name] = value;
  return out;
}

Json error(std::string text) { return Json{{"error", std::move(text)}}; }

std::string game_data(G& g, Json fields) { return g.obj("UserGameData", std::move(fields)); }

struct PartCase {
  const char* name;
  PartResult (*part)(const reader::PartInput&);
  std::string game_data;
  Json expected;
  std::optional<std::int32_t> level = std::nullopt;
};

void expect_cases(CountersRun& run, const std::vector<PartCase>& cases) {
  for (const auto& c : cases) {
    EXPECT_EQ(part_json(run.part(c.part, c.game_data, COUNTERS_NOW, c.level)), c.expected) << c.name;
  }
}

TEST(CountersParts, ResourcesShardsSummonedHeroes) {
  G g;
  std::vector<PartCase> cases;
  auto account_with = [&](const std::string& resources) {
    return g.obj("UserAccount",
                 Json::array({G::i32("UserAccount", "Level", 57), G::ref("UserAccount", "Resources", resources)}));
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Resources.
  cases.push_back(
      {"no account: every resource 0", reader::counters_resources, game_data(g, Json::array()), all_resources({})});
  cases.push_back({"no Resources object: every resource 0", reader::counters_resources,
                   game_data(g, Json::array({G::ref("UserGameData", "Account", account_with(""))})),
                   all_resources({})});
  {
    std::string raw = g.dict_f64({{1, 12.9},
                                  {2, -0.5},
                                  {4, 1e300},
                                  {3, nan},
                                  {6, -inf},
                                  {7, -1e300},
                                  {300, 5},
                                  {300, 99},
                                  {9999, 4},
                                  {1000, 2.5e18}});
    std::string res = g.obj("Resources", Json::array({G::ref("Resources", "RawValues", raw)}));
    cases.push_back({"values truncated and saturated, the first of a repeated id", reader::counters_resources,
                     game_data(g, Json::array({G::ref("UserGameData", "Account", account_with(res))})),
                     all_resources({{"energy", 12},
                                    {"silver", 0},
                                    {"gems", INT64_MAX},
                                    {"arena_tokens", 0},
                                    {"tag_tokens", INT64_MIN},
                                    {"live_tokens", INT64_MIN},
                                    {"cb_keys", 5},
                                    {"hydra_keys", 2'500'000'000'000'000'000}})});
  }
  // Shards.
  const Json no_shards = {{"mystery", 0}, {"ancient", 0}, {"void", 0}, {"sacred", 0}, {"primal", 0}};
  auto shard_data = [&](std::vector<std::pair<int, int>> shards) {
    std::vector<std::string> refs;
    for (const auto& [type, count] : shards) {
      refs.push_back(
          g.obj("Shard", Json::array({G::i32("Shard", "TypeId", type), G::i32("Shard", "Count", count)}), 32));
    }
    refs.push_back("");  // a null entry is passed over
    return game_data(
        g,
        Json::array({G::ref("UserGameData", "ShardData",
                            g.obj("UserShardData", Json::array({G::ref("UserShardData", "Shards", g.list(refs))})))}));
  };
  cases.push_back({"no shard data", reader::counters_shards, game_data(g, Json::array()), no_shards});
  {
    Json expected = no_shards;
    expected["mystery"] = 7;
    expected["primal"] = 1'000'000;
    expected["2"] = 5;
    cases.push_back({"an unnamed type appended, a repeated type keeps its place", reader::counters_shards,
                     shard_data({{2, 5}, {1, 3}, {7, 1'000'000}, {1, 7}}), expected});
  }
  cases.push_back({"a negative count", reader::counters_shards, shard_data({{1, 3}, {3, -1}}),
                   error("Shard.Count -1 (layout does not match this build?)")});
  cases.push_back({"a count above a million", reader::counters_shards, shard_data({{3, 1'000'001}}),
                   error("Shard.Count 1000001 (layout does not match this build?)")});
  // Summoned.
  auto stats_with = [&](std::vector<std::pair<std::int32_t, std::string>> by_shard) {
    std::string stats =
        g.obj("UserStatsData", Json::array({G::ref("UserStatsData", "SummonResultByShardId", g.dict_ref(by_shard))}));
    return game_data(g, Json::array({G::ref("UserGameData", "StatsData", stats)}));
  };
  cases.push_back({"no stats", reader::counters_summoned, game_data(g, Json::array()), Json::object()});
  cases.push_back({"shards by name, rarities by number", reader::counters_summoned,
                   stats_with({{6, g.dict_i32({{10, 1}, {2, 3}})},
                               {3, g.dict_i32({{0, 4}})},
                               {1, ""},
                               {5, g.dict_i32({})},
                               {9, g.dict_i32({{4, 1}, {4, 2}})}}),
                   Json::parse(R"({"9": {"4": 2}, "ancient": {"0": 4}, "sacred": {}, "void": {"2": 3, "10": 1}})")});
  cases.push_back({"rarity 11", reader::counters_summoned, stats_with({{1, g.dict_i32({{11, 1}})}}),
                   error("summon result 11:1 (layout does not match this build?)")});
  cases.push_back({"a count above ten million", reader::counters_summoned,
                   stats_with({{1, g.dict_i32({{3, 10'000'001}})}}),
                   error("summon result 3:10000001 (layout does not match this build?)")});
  cases.push_back({"a negative count", reader::counters_summoned, stats_with({{1, g.dict_i32({{3, -1}})}}),
                   error("summon result 3:-1 (layout does not match this build?)")});
  // Heroes.
  auto heroes_with = [&](std::vector<std::pair<std::int32_t, std::string>> heroes) {
    std::string data = g.obj("UserHeroData", Json::array({G::ref("UserHeroData", "HeroById", g.dict_ref(heroes))}));
    return game_data(g, Json::array({G::ref("UserGameData", "HeroData", data)}));
  };
  cases.push_back({"no hero data", reader::counters_heroes, game_data(g, Json::array()), Json{{"count", nullptr}}});
  cases.push_back({"no heroes", reader::counters_heroes, heroes_with({}), Json{{"count", 0}}});
  cases.push_back({"live entries counted", reader::counters_heroes,
                   heroes_with({{1, "C.User"}, {5, ""}, {9, "C.User"}}), Json{{"count", 3}}});

  g.root(42, game_data(g, Json::array()));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  expect_cases(**run, cases);
}

TEST(CountersParts, AccountIdentityLevelAndDisplayName) {
  G g;
  auto social_named = [&](std::optional<std::string> text) {
    return g.obj("UserSocialData",
                 Json::array({G::ref("UserSocialData", "SocialName", text ? g.str(*text) : std::string())}));
  };
  auto user = [&](std::int64_t id, const std::string& social = "") {
    return g.obj("User", Json::array({G::i64("User", "Id", id), G::ref("User", "SocialData", social)}));
  };
  const std::string forty(40, 'x');
  struct NameCase {
    const char* name;
    std::string user;
    std::optional<std::string> expected;
  };
  std::vector<NameCase> names = {
      {"forty characters", user(8812345678, social_named(std::string(39, 'x') + "\u0401")),
       std::string(39, 'x') + "\u0401"},
      {"forty-one characters", user(8812345678, social_named(forty + "y")), std::nullopt},
      {"blanks around are trimmed", user(8812345678, social_named("  \u0401\u043b\u043a\u0430 \u0431  ")),
       "\u0401\u043b\u043a\u0430 \u0431"},
      {"a commercial at", user(8812345678, social_named("me@mail")), std::nullopt},
      {"a tab inside", user(8812345678, social_named("a\tb")), std::nullopt},
      {"a C1 control inside", user(8812345678, social_named("a\u0085b")), std::nullopt},
      {"only blanks", user(8812345678, social_named("   ")), std::nullopt},
      {"no name text", user(8812345678, social_named(std::nullopt)), std::nullopt},
      {"no social data", user(8812345678), std::nullopt},
      {"social data of another class",
       user(8812345678, g.obj_of_class(g.stranger_class("Client.Model.Other.Social"), Json::array())), std::nullopt},
  };
  const std::string id_zero = user(0), id_negative = user(-5);
  g.root(8812345678, g.obj("UserGameData", Json::array()));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  CountersRun& r = **run;

  EXPECT_EQ(part_json(r.part(reader::counters_account, "", COUNTERS_NOW, std::nullopt, id_zero)),
            error("User.Id 0 (layout does not match this build?)"));
  EXPECT_EQ(part_json(r.part(reader::counters_account, "", COUNTERS_NOW, std::nullopt, id_negative)),
            error("User.Id -5 (layout does not match this build?)"));

  // The switch off: no name is read at all.
  EXPECT_EQ(part_json(r.part(reader::counters_account, "", COUNTERS_NOW, 57, names[0].user)),
            (Json{{"id_hash", HASH_8812345678}, {"level", 57}}));
  EXPECT_EQ(part_json(r.part(reader::counters_account, "", COUNTERS_NOW, std::nullopt, names[0].user)),
            (Json{{"id_hash", HASH_8812345678}, {"level", nullptr}}));
  r.session->counters.read_display_name = true;
  for (const auto& c : names) {
    Json expected = {{"id_hash", HASH_8812345678}, {"level", 3}};
    if (c.expected) expected["name"] = *c.expected;
    EXPECT_EQ(part_json(r.part(reader::counters_account, "", COUNTERS_NOW, 3, c.user)), expected) << c.name;
  }
  ASSERT_TRUE(r.session->counters.id_hash_cache);
  EXPECT_EQ(r.session->counters.id_hash_cache->first, 8812345678u);
}

TEST(CountersParts, DisplayNameRules) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"\u3000Name\u2003", "Name"},  // Unicode blanks are trimmed too
      {"a\u007fb", std::nullopt},   {"a\u009fb", std::nullopt},
      {"a\u00a0b", "a\u00a0b"},  // a no-break space inside stays
      {"\U0001F600", "\U0001F600"}, {std::string(40, 'a') + "\u3000", std::string(40, 'a')},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reader::accepted_display_name(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace qz::test
