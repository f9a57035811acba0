// The battle reader's rules that need no game: how one turn record counts,
// skill slots, the fight's result, the timeline's cut and the order of the
// skills known only from the statistics.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "reader/battle/battle.h"
#include "reader/battle/heroes.h"
#include "reader/battle/stats.h"

namespace qz::reader {
namespace {

using core::Json;

// A record layout with every field at a small offset of its own.
constexpr std::uint64_t DTE = 0, DEALT = 8, TAKEN = 16, HEAL = 24, REVIVED = 32, SHIELD = 40, SKILL = 48;

TurnRecordLayout full_layout() {
  TurnRecordLayout l;
  l.dealt_to_enemy = DTE;
  l.dealt = DEALT;
  l.taken = TAKEN;
  l.restored_hp = HEAL;
  l.target_revived = REVIVED;
  l.shield = SHIELD;
  l.skill_id = SKILL;
  l.size = SKILL + 8;
  return l;
}

struct Rec {
  std::optional<std::int32_t> dte{}, dealt{}, taken{}, heal{}, shield{};
  std::optional<bool> revived{};
  std::int32_t skill = 7;
};

std::vector<std::byte> bytes_of(const Rec& r) {
  std::vector<std::byte> b(SKILL + 8, std::byte{0});
  auto put = [&](std::uint64_t at, std::optional<std::int32_t> v) {
    if (!v) {
      // No value: the has-value byte is 0 but the value bytes hold garbage.
      std::int32_t junk = 999;
      std::memcpy(b.data() + at + 4, &junk, 4);
      return;
    }
    b[at] = std::byte{1};
    std::memcpy(b.data() + at + 4, &*v, 4);
  };
  put(DTE, r.dte);
  put(DEALT, r.dealt);
  put(TAKEN, r.taken);
  put(HEAL, r.heal);
  put(SHIELD, r.shield);
  if (r.revived) {
    b[REVIVED] = std::byte{1};
    b[REVIVED + 1] = std::byte{static_cast<unsigned char>(*r.revived)};
  } else {
    b[REVIVED + 1] = std::byte{1};  // a value byte without a value counts for nothing
  }
  std::memcpy(b.data() + SKILL, &r.skill, 4);
  return b;
}

struct RecordCase {
  const char* name;
  std::vector<Rec> records;
  TurnRecordLayout layout;
  TurnAggregate want;
};

TurnAggregate sums(std::int64_t dealt, std::int64_t taken, std::int64_t hits, std::int64_t heal, std::int64_t shield,
                   std::int64_t max_hit, std::map<std::int32_t, SkillTally> skills = {}) {
  return TurnAggregate{dealt, taken, hits, heal, shield, max_hit, std::move(skills)};
}

TurnRecordLayout without(void (*drop)(TurnRecordLayout&)) {
  TurnRecordLayout l = full_layout();
  drop(l);
  return l;
}

TEST(BattleRecordRule, EachRecordCountsByTheRule) {
  const std::vector<RecordCase> cases = {
      {"dealt to enemy absent: dealt counts",
       {{.dealt = 500}},
       full_layout(),
       sums(500, 0, 1, 0, 0, 500, {{7, {500, 0, 1}}})},
      {"dealt to enemy 0 is present and wins", {{.dte = 0, .dealt = 500}}, full_layout(), sums(0, 0, 0, 0, 0, 0)},
      {"dealt to enemy wins over dealt",
       {{.dte = 300, .dealt = 500}},
       full_layout(),
       sums(300, 0, 1, 0, 0, 300, {{7, {300, 0, 1}}})},
      {"dealt 0: no hit, no tally", {{.dealt = 0}}, full_layout(), sums(0, 0, 0, 0, 0, 0)},
      {"negative dealt is a hit and leaves max_hit",
       {{.dealt = -50}},
       full_layout(),
       sums(-50, 0, 1, 0, 0, 0, {{7, {-50, 0, 1}}})},
      {"largest hit",
       {{.dealt = 20}, {.dealt = 90}, {.dealt = 40}},
       full_layout(),
       sums(150, 0, 3, 0, 0, 90, {{7, {150, 0, 3}}})},
      {"taken 0 and negative added as they are",
       {{.taken = 0}, {.taken = -30}, {.taken = 100}},
       full_layout(),
       sums(0, 70, 0, 0, 0, 0)},
      {"heal counts above 0 and creates the tally",
       {{.heal = 80, .skill = 3}},
       full_layout(),
       sums(0, 0, 0, 80, 0, 0, {{3, {0, 80, 0}}})},
      {"heal of 0 or below adds nothing", {{.heal = 0}, {.heal = -5}}, full_layout(), sums(0, 0, 0, 0, 0, 0)},
      {"heal on a revival adds nothing", {{.heal = 80, .revived = true}}, full_layout(), sums(0, 0, 0, 0, 0, 0)},
      {"revived present and false: heal counts",
       {{.heal = 80, .revived = false}},
       full_layout(),
       sums(0, 0, 0, 80, 0, 0, {{7, {0, 80, 0}}})},
      {"revival field not confirmed: every positive heal counts",
       {{.heal = 80, .revived = true}},
       without([](TurnRecordLayout& l) { l.target_revived.reset(); }),
       sums(0, 0, 0, 80, 0, 0, {{7, {0, 80, 0}}})},
      {"heal not confirmed: no heal",
       {{.heal = 80}},
       without([](TurnRecordLayout& l) { l.restored_hp.reset(); }),
       sums(0, 0, 0, 0, 0, 0)},
      {"shield only above 0", {{.shield = 40}, {.shield = -3}, {.shield = 0}}, full_layout(), sums(0, 0, 0, 0, 40, 0)},
      {"shield not confirmed",
       {{.shield = 40}},
       without([](TurnRecordLayout& l) { l.shield.reset(); }),
       sums(0, 0, 0, 0, 0, 0)},
      {"skill id not confirmed: all under skill 0",
       {{.dealt = 10, .skill = 4}, {.dealt = 5, .skill = 9}},
       without([](TurnRecordLayout& l) { l.skill_id.reset(); }),
       sums(15, 0, 2, 0, 0, 10, {{0, {15, 0, 2}}})},
      {"tallies per skill",
       {{.dealt = 10, .skill = 4}, {.dealt = 5, .heal = 6, .skill = 9}, {.dealt = 1, .skill = 4}},
       full_layout(),
       sums(16, 0, 3, 6, 0, 10, {{4, {11, 0, 2}}, {9, {5, 6, 1}}})},
  };
  for (const auto& c : cases) {
    TurnAggregate got;
    for (const Rec& r : c.records) add_turn_record(c.layout, bytes_of(r), got);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(BattleRecordRule, SumsWrapAroundInsteadOfOverflowing) {
  TurnAggregate a;
  a.dealt = INT64_MAX;
  add_turn_record(full_layout(), bytes_of({.dealt = 2}), a);
  EXPECT_EQ(a.dealt, INT64_MIN + 1);
}

TEST(BattleRecordRule, ShortRecordAddsNothing) {
  TurnAggregate a;
  auto b = bytes_of({.dealt = 5});
  b.resize(b.size() - 1);
  add_turn_record(full_layout(), b, a);
  EXPECT_EQ(a, TurnAggregate{});
}

TEST(BattleRecordRule, MergeAddsSumsAndKeepsTheLargestHit) {
  TurnAggregate hero = sums(10, 1, 1, 2, 3, 10, {{4, {10, 2, 1}}});
  merge_turn_aggregate(hero, sums(5, 1, 1, 0, 0, 7, {{4, {5, 0, 1}}, {6, {0, 1, 0}}}));
  EXPECT_EQ(hero, sums(15, 2, 2, 2, 3, 10, {{4, {15, 2, 2}}, {6, {0, 1, 0}}}));
}

SkillEntry skill(std::int32_t id, std::uint8_t group, std::int32_t cd = 0, std::optional<std::int32_t> source = {}) {
  return SkillEntry{source.has_value(), source.value_or(0), id, cd, group};
}

std::vector<Json> slots_of(const Json& skills) {
  std::vector<Json> out;
  for (const auto& s : skills) out.push_back(s.at("slot"));
  return out;
}

TEST(BattleSkills, SlotsByGroupAndMark) {
  struct Case {
    const char* name;
    std::vector<SkillEntry> entries;
    std::vector<Json> want;
  };
  const std::vector<Case> cases = {
      {"four actives numbered, the passive P, the fifth active none",
       {skill(1, 0), skill(2, 0), skill(3, 1), skill(4, 0), skill(5, 0), skill(6, 0)},
       {"A1", "A2", "P", "A3", "A4", nullptr}},
      {"only the marked skill gets a slot",
       {skill(1, 0, 0, 0), skill(2, 0, 0, 1), skill(3, 1, 0, 0), skill(4, 0, 0, 2)},
       {nullptr, "A1", nullptr, nullptr}},
      {"a source that is not known marks nothing", {skill(1, 0, 0, std::nullopt), skill(2, 0)}, {"A1", "A2"}},
      {"unknown group: no slot, not counted", {skill(1, 2), skill(2, 0)}, {nullptr, "A1"}},
      {"marked passive", {skill(1, 1, 0, 1), skill(2, 0, 0, 1)}, {"P", "A1"}},
      {"no skills", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(slots_of(skill_objects(c.entries)), c.want) << c.name;
}

TEST(BattleSkills, CooldownAndReady) {
  Json got = skill_objects(std::vector<SkillEntry>{skill(1, 0, 3), skill(2, 0, 0), skill(3, 0, -1), skill(4, 1, 5)});
  EXPECT_EQ(got, Json::parse(R"([
    {"id": 1, "slot": "A1", "cd": 3, "ready": false},
    {"id": 2, "slot": "A2", "cd": 0, "ready": true},
    {"id": 3, "slot": "A3", "cd": 0, "ready": true},
    {"id": 4, "slot": "P", "cd": null, "ready": null}])"));
}

TEST(BattleSkills, StatisticsOnlySkillsFollowByDealtThenHealThenId) {
  TurnAggregate a =
      sums(300, 0, 3, 50, 0, 100, {{9, {100, 0, 1}}, {4, {100, 50, 1}}, {2, {10, 0, 1}}, {5, {20, 0, 1}}});
  Json game = Json::parse(R"([{"id": 5, "slot": "A1", "cd": 0, "ready": true},
                              {"id": 5, "slot": "A2", "cd": 2, "ready": false},
                              {"id": 8, "slot": "P", "cd": null, "ready": null}])");
  Json hero = Json::object();
  add_hero_statistics({.heal = true, .shield = true, .skill = true}, hero, a, game);
  EXPECT_EQ(hero, Json::parse(R"({"heal": 50, "shield": 0, "max_hit": 100, "skills": [
    {"id": 5, "slot": "A1", "cd": 0, "ready": true, "dealt": 20, "hits": 1, "heal": 0},
    {"id": 8, "slot": "P", "cd": null, "ready": null, "dealt": 0, "hits": 0, "heal": 0},
    {"id": 4, "slot": null, "cd": null, "ready": null, "dealt": 100, "hits": 1, "heal": 50},
    {"id": 9, "slot": null, "cd": null, "ready": null, "dealt": 100, "hits": 1, "heal": 0},
    {"id": 2, "slot": null, "cd": null, "ready": null, "dealt": 10, "hits": 1, "heal": 0}]})"));
}

TEST(BattleSkills, KeysFollowTheConfirmedFields) {
  TurnAggregate a = sums(10, 0, 1, 0, 0, 10, {{4, {10, 0, 1}}});
  Json game = Json::parse(R"([{"id": 4, "slot": "A1", "cd": 0, "ready": true}])");

  Json none = Json::object();
  add_hero_statistics({}, none, a, std::nullopt);
  EXPECT_EQ(none, Json::parse(R"({"max_hit": 10})")) << "no skill ids and no game list: no skills key";

  Json list_only = Json::object();
  add_hero_statistics({}, list_only, a, game);
  EXPECT_EQ(list_only, Json::parse(R"({"max_hit": 10, "skills": [{"id": 4, "slot": "A1", "cd": 0, "ready": true}]})"));

  Json no_heal = Json::object();
  add_hero_statistics({.skill = true}, no_heal, a, std::nullopt);
  EXPECT_EQ(no_heal, Json::parse(R"({"max_hit": 10, "skills": [
    {"id": 4, "slot": null, "cd": null, "ready": null, "dealt": 10, "hits": 1, "heal": null}]})"));
}

Json heroes(const char* text) { return Json::parse(text); }

TEST(BattleResult, FromTheFinishCause) {
  const Json living_ally = heroes(R"([{"side": "ally", "dead": false}, {"side": "enemy", "dead": true}])");
  const Json dead_allies = heroes(R"([{"side": "ally", "dead": true}, {"side": "enemy", "dead": false}])");
  const Json summoned_only =
      heroes(R"([{"side": "ally", "dead": true}, {"side": "ally", "dead": false, "summoned": true}])");
  const Json summoned_false = heroes(R"([{"side": "ally", "dead": false, "summoned": false}])");
  const Json dead_not_bool = heroes(R"([{"side": "ally", "dead": 0}])");
  struct Case {
    Json cause;
    const Json& heroes;
    Json want;
  };
  const std::vector<Case> cases = {
      {"team_defeated", living_ally, "win"},
      {"team_defeated", dead_allies, "loss"},
      {"team_defeated", summoned_only, "loss"},
      {"team_defeated", summoned_false, "win"},
      {"team_defeated", dead_not_bool, "loss"},
      {"retreat", living_ally, "retreat"},
      {"turn_limit", living_ally, "limit"},
      {"time_limit", dead_allies, "limit"},
      {"both_defeated", living_ally, "loss"},
      {"premature", living_ally, nullptr},
      {"connection_timeout", living_ally, nullptr},
      {"12", living_ally, nullptr},
      {nullptr, living_ally, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(battle_result(c.cause, c.heroes), c.want) << c.cause.dump();
}

TEST(BattleResult, SidesSumIntegersOnly) {
  Json h = heroes(R"([{"side": "enemy", "taken_state": 100}, {"side": "enemy", "taken_state": null},
                      {"side": "enemy", "taken_state": 2.5}, {"side": "enemy", "taken_state": 9223372036854775808},
                      {"side": "enemy", "taken_state": -40}, {"side": "ally", "taken_state": 7}, {"side": "enemy"}])");
  EXPECT_EQ(sum_side(h, "enemy", "taken_state"), 60);
}

HeroStatsRead dealing(std::int32_t id,
                      std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, std::int64_t>> turns) {
  HeroStatsRead h;
  h.id = id;
  auto totals = std::make_shared<HeroTotals>();
  totals->turn_dealt = std::move(turns);
  h.totals = std::move(totals);
  return h;
}

TEST(BattleTimeline, TurnsAscendingWithSidesAndHeroes) {
  std::vector<HeroStatsRead> stats = {dealing(12, {{{1, 2}, 5}}), dealing(-3, {{{1, 2}, 7}, {{-1, 9}, 1}}),
                                      dealing(7, {{{1, 2}, 11}, {{1, 1}, 4}})};
  Json t = build_read_timeline(stats, {7, 12});
  EXPECT_EQ(t, Json::parse(R"([
    {"round": -1, "turn": 9, "ally_dealt": 0, "enemy_dealt": 1, "by_hero": {"-3": 1}},
    {"round": 1, "turn": 1, "ally_dealt": 4, "enemy_dealt": 0, "by_hero": {"7": 4}},
    {"round": 1, "turn": 2, "ally_dealt": 16, "enemy_dealt": 7, "by_hero": {"-3": 7, "7": 11, "12": 5}}])"));

  // A key a hero holds twice (a damaged dictionary) adds up.
  std::vector<HeroStatsRead> twice = {dealing(5, {{{2, 1}, 3}, {{2, 1}, 4}})};
  EXPECT_EQ(build_read_timeline(twice, {5}),
            Json::parse(R"([{"round": 2, "turn": 1, "ally_dealt": 7, "enemy_dealt": 0, "by_hero": {"5": 7}}])"));
}

TEST(BattleTimeline, KeepsTheLast300Keys) {
  TurnDealt a, b;
  for (int i = 0; i < 450; ++i) (i % 2 ? a : b).push_back({{i / 10, i % 10}, i + 1});
  a.push_back({{0, 0}, 6});  // a key both share
  std::vector<HeroStatsRead> stats = {dealing(1, a), dealing(2, b)};
  Json t = build_read_timeline(stats, {1});
  ASSERT_EQ(t.size(), 300u);
  EXPECT_EQ(t.front().at("round"), 15);  // the 151st key: (15, 0)
  EXPECT_EQ(t.front().at("turn"), 0);
  EXPECT_EQ(t.back().at("round"), 44);
  EXPECT_EQ(t.back().at("turn"), 9);

  std::vector<HeroStatsRead> few = {dealing(1, {{{0, 0}, 1}})};
  EXPECT_EQ(build_read_timeline(few, {}).size(), 1u);
  EXPECT_EQ(build_read_timeline({}, {}), Json::array());
}

TEST(BattleStatsIndex, LaterRecordOfAnIdWins) {
  std::vector<HeroStatsRead> stats = {dealing(4, {}), dealing(5, {}), dealing(4, {})};
  stats[2].type_id = 99;
  auto index = index_hero_reads(stats);
  EXPECT_EQ(index.size(), 2u);
  EXPECT_EQ(stats[index.at(4)].type_id, 99);
}

TEST(BattleState, ResetKeepsWhatOutlivesAFight) {
  BattleReadState s;
  s.last_problem = "p";
  s.last_good = std::make_shared<const Json>(Json::object());
  s.turn_cache[{1, 2}] = TurnAggregate{};
  s.skill_groups[5] = 1;
  s.context_class = 9;
  s.current_context = 10;
  s.selections = 3;
  s.failures = 4;
  reset_battle_state(s);
  EXPECT_EQ(s.last_problem, "p");
  EXPECT_FALSE(s.last_good);
  EXPECT_TRUE(s.turn_cache.empty());
  EXPECT_EQ(s.skill_groups.size(), 1u);
  EXPECT_EQ(s.context_class, 9u);
  EXPECT_EQ(s.current_context, 0u);
  EXPECT_EQ(s.selections, 3u);
  EXPECT_EQ(s.failures, 0u);

  restart_battle_state(s, 77);
  EXPECT_FALSE(s.last_problem);
  EXPECT_TRUE(s.skill_groups.empty());
  EXPECT_EQ(s.context_class, 77u);
  EXPECT_EQ(s.selections, 0u);
}

}  // namespace
}  // namespace qz::reader
