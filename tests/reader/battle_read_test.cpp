// The battle reader against the fake game: the live fight chosen among
// finished, validating and background ones, the snapshot document, a first
// candidate that cannot be read, and a fight that goes on between two reads
// (only the new turn records are read again).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "reader/battle/battle.h"
#include "reader/memory/game_process.h"
#include "reader/session/session.h"
#include "tests/fakegame/fake_game.h"
#include "tests/fakegame/fights/battle_model.h"

namespace qz::test {
namespace {

using reader::BattleReadState;
using reader::ReaderSession;

// Counts the reads that touch one address range (a block of the fake game),
// and shows patched bytes instead of the game's where a test patched them.
class CountingSource final : public reader::MemorySource {
 public:
  explicit CountingSource(const reader::MemorySource& inner) : inner_(&inner) {}
  bool read_memory(std::uint64_t address, std::span<std::byte> out) const override {
    for (auto& w : watched_) {
      if (address < w.base + w.size && address + out.size() > w.base) w.reads->fetch_add(1);
    }
    bool ok = inner_->read_memory(address, out);
    for (const auto& [at, bytes] : patches_) {
      const std::uint64_t begin = std::max(address, at);
      const std::uint64_t end = std::min(address + out.size(), at + bytes.size());
      if (begin >= end) continue;
      std::memcpy(out.data() + (begin - address), bytes.data() + (begin - at), end - begin);
      // A patch that covers the whole read stands for memory of its own.
      ok = ok || (at <= address && address + out.size() <= at + bytes.size());
    }
    return ok;
  }
  // Reads of [at, at + bytes.size()) see `bytes` from now on.
  void patch(std::uint64_t at, std::vector<std::byte> bytes) { patches_.emplace_back(at, std::move(bytes)); }
  void patch_u64(std::uint64_t at, std::uint64_t value) { patch(at, as_bytes(value)); }
  void patch_i32(std::uint64_t at, std::int32_t value) { patch(at, as_bytes(value)); }
  void unpatch() { patches_.clear(); }
  std::vector<reader::MemoryRegion> list_regions() const override { return inner_->list_regions(); }
  // Reads that touched [base, base + size) from now on.
  std::shared_ptr<std::atomic<int>> watch(std::uint64_t base, std::uint64_t size) {
    auto counter = std::make_shared<std::atomic<int>>(0);
    watched_.push_back({base, size, counter});
    return counter;
  }

 private:
  struct Watched {
    std::uint64_t base, size;
    std::shared_ptr<std::atomic<int>> reads;
  };
  template <typename T>
  static std::vector<std::byte> as_bytes(T value) {
    std::vector<std::byte> out(sizeof value);
    std::memcpy(out.data(), &value, sizeof value);
    return out;
  }
  const reader::MemorySource* inner_;
  std::vector<Watched> watched_;
  std::vector<std::pair<std::uint64_t, std::vector<std::byte>>> patches_;
};

// One fake game with fights and a reader session attached to it.
class FightGame {
 public:
  explicit FightGame(const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth = {}) {
    folder_.write("GameAssembly.dll", "stand-in GameAssembly.dll of the battle tests\n");
    auto game = FakeGame::start(folder_.path(), fight_scenario(fights, growth).scenario);
    if (!game) {
      ADD_FAILURE() << game.error();
      return;
    }
    game_ = std::make_unique<FakeGame>(std::move(*game));
    auto opened = platform::system_processes().open_process(game_->pid(), "Raid.exe");
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return;
    }
    process_ = std::make_unique<reader::GameProcess>(std::move(*opened));
    source_ = std::make_unique<CountingSource>(*process_);
    auto session =
        reader::attach_session(*source_, reader::load_layout_packs().front(), reader::load_layout_sections().front());
    if (!session) {
      ADD_FAILURE() << "attach failed";
      return;
    }
    session_ = std::make_unique<ReaderSession>(std::move(*session));
  }
  bool ok() const { return session_ != nullptr; }
  FakeGame& game() { return *game_; }
  ReaderSession& session() { return *session_; }
  BattleReadState& state() { return session_->battle; }
  CountingSource& source() { return *source_; }
  std::uint64_t context(std::size_t i) { return game_->label(FightScenario::context_label(i)); }

  reader::BattleContexts find() {
    return reader::find_battle_contexts(*source_, state().context_class, session_->layout->runtime, *session_->fields);
  }
  std::uint64_t select(std::span<const std::uint64_t> accepted) {
    return reader::read_live_battle(state(), *source_, session_->layout->runtime, *session_->section, *session_->fields,
                                    accepted);
  }
  reader::ReadResult<Json> snapshot() {
    reader::View v(*source_, session_->layout->runtime);
    return reader::battle_snapshot(state(), v, *session_->section, *session_->fields);
  }
  // The snapshot read with every cache of the fight emptied first.
  reader::ReadResult<Json> fresh_snapshot() {
    state().turn_cache.clear();
    state().hero_sums.clear();
    state().snapshot_memo.reset();
    return snapshot();
  }
  // A word of the game's memory as the reader sees it (patches included).
  std::uint64_t u64_at(std::uint64_t address) {
    reader::View v(*source_, session_->layout->runtime);
    return v.read_u64(address).value_or(0);
  }
  std::int32_t i32_at(std::uint64_t address) {
    reader::View v(*source_, session_->layout->runtime);
    return v.read_i32(address).value_or(0);
  }
  std::vector<std::byte> bytes_at(std::uint64_t address, std::uint64_t length) {
    reader::View v(*source_, session_->layout->runtime);
    return v.read_bytes(address, length).value_or(std::vector<std::byte>{});
  }

 private:
  TempDir folder_;
  std::unique_ptr<FakeGame> game_;
  std::unique_ptr<reader::GameProcess> process_;
  std::unique_ptr<CountingSource> source_;
  std::unique_ptr<ReaderSession> session_;
};

BattleHeroData hero(std::int32_t id, double health) {
  BattleHeroData h;
  h.id = id;
  h.type_id = id * 10;
  h.slot = 1;
  h.health = health;
  h.dead = false;
  h.skills = std::vector<SkillData>{};
  return h;
}

HeroStatsData dealer(std::int32_t id, std::uint64_t owner, std::int32_t amount) {
  return HeroStatsData{id, owner, id * 10, false, false, {StatTurn{1, 1, {TurnRecord{.dealt = amount}}}}};
}

// A readable fight at `turn` with flags.
FightData fight(std::int32_t turn, bool finished = false, bool validating = false, bool background = false) {
  FightData f;
  f.kind_id = 1;
  f.turn = turn;
  f.finished = finished;
  f.validating = validating;
  f.background = background;
  f.first = TeamData{500, {hero(1, 100)}, std::nullopt};
  f.second = TeamData{600, {hero(2, 100)}, std::nullopt};
  f.stats = {dealer(1, 500, turn), dealer(2, 600, 1)};
  return f;
}

TEST(BattleRead, LiveFightChosenOverFinishedValidatingAndBackgroundOnes) {
  FightData no_statistics = fight(90);
  no_statistics.null_statistics = true;
  FightGame g(
      {fight(50, true), fight(60, false, true), fight(70, false, false, true), fight(12), fight(30), no_statistics});
  ASSERT_TRUE(g.ok());
  ASSERT_NE(g.state().context_class, 0u);

  auto contexts = g.find();
  EXPECT_EQ(contexts.found, 6u + 3u) << "the six contexts and the class's three field records that point back at it";
  std::vector<std::uint64_t> want;
  for (std::size_t i = 0; i < 5; ++i) want.push_back(g.context(i));
  std::sort(want.begin(), want.end());
  EXPECT_EQ(contexts.accepted, want) << "the context without statistics is left out";

  g.state().last_problem = "earlier";
  g.state().current_context = 12345;
  EXPECT_EQ(g.select(contexts.accepted), g.context(4)) << "the unfinished fight with the larger turn";
  EXPECT_EQ(g.state().current_context, 12345u);
  EXPECT_EQ(g.state().last_problem, "earlier");

  // Only finished, validating and background fights: no candidate, nothing recorded.
  const std::vector<std::uint64_t> decoys = {g.context(0), g.context(1), g.context(2)};
  EXPECT_EQ(g.select(decoys), 0u);
  EXPECT_EQ(g.state().last_problem, "earlier");
}

TEST(BattleRead, FirstCandidateThatCannotBeReadGivesWayToTheNext) {
  FightData broken = fight(40);
  broken.first->heroes[0]->wrong_class = true;
  FightData also_broken = fight(35);
  also_broken.second->heroes[0]->wrong_class = true;
  FightGame g({broken, also_broken, fight(20)});
  ASSERT_TRUE(g.ok());
  auto contexts = g.find();
  ASSERT_EQ(contexts.accepted.size(), 3u);

  g.state().last_problem.reset();
  EXPECT_EQ(g.select(contexts.accepted), g.context(2));
  EXPECT_FALSE(g.state().last_problem);

  const std::vector<std::uint64_t> only_broken = {g.context(1), g.context(0)};
  EXPECT_EQ(g.select(only_broken), 0u);
  EXPECT_EQ(g.state().last_problem,
            "no readable fight: BattleHero: expected SharedModel.Battle.Core.Hero.BattleHero, got "
            "SharedModel.Meta.Heroes.BattleStats (layout does not match this build)")
      << "the first candidate's (the larger turn's) text";
  EXPECT_EQ(g.state().current_context, 0u);
}

FightData small_fight() {
  FightData f;
  f.kind_id = 0;
  f.setup = SetupData{3, 7};
  f.round = 2;
  f.turn = 5;
  f.player_turns = 3;
  f.auto_mode = true;
  f.finished = true;
  f.finish_cause = 0;
  f.active_hero = 11;

  BattleHeroData h11 = hero(11, 10.5);
  h11.type_id = 101;
  h11.max_health = 200.5;
  h11.turn_count = 3;
  h11.limited_taken = 40.5;
  h11.skills = std::vector<SkillData>{{1111, 3, 0, 0}, {1112, 0, 0, 1}, {1113, -1, 0, 0}};
  BattleHeroData h12 = hero(12, 11.5);
  h12.type_id = 102;
  h12.slot = 2;
  h12.dead.reset();
  h12.turn_count = 2;
  h12.unlimited_flag = true;
  h12.unlimited_taken = 1234.5;
  h12.skills.reset();
  BattleHeroData g13 = hero(13, 11.4);
  g13.type_id = 103;
  g13.slot = 3;
  g13.dead.reset();
  g13.hero_boss = true;
  g13.max_health = 300;
  g13.turn_count = 1;
  g13.unlimited_flag = false;
  f.first = TeamData{500, {h11, std::nullopt, h12}, g13};

  BattleHeroData e21 = hero(21, 100);
  e21.type_id = 201;
  e21.main_boss = true;
  e21.max_health = 5000;
  e21.turn_count = 4;
  e21.limited_taken = 700.25;
  e21.skills.reset();
  BattleHeroData e22 = hero(22, 250);
  e22.type_id = 202;
  e22.slot = 2;
  e22.hero_boss = true;
  e22.dead = true;
  e22.skills.reset();
  f.second = TeamData{600, {e21, e22}, std::nullopt};

  f.stats = {
      {11,
       500,
       101,
       false,
       false,
       {{1, 1, {{.dealt = 500, .skill = 1111}, {.dte = 0, .dealt = 900, .skill = 1111}}},
        {2, 4, {{.dealt = 300, .skill = 1113}}}}},
      {12, 500, 102, true, false, {{1, 2, {{.taken = 50}, {.heal = 70, .skill = 1201}}}}},
      {21, 600, 201, false, false, {{1, 3, {{.dealt = 1000, .skill = 2101}, {.taken = 800}}}}},
      {30, 500, 301, false, true, {{2, 5, {{.dealt = 42, .skill = 3001}}}}},
      {31, 600, 302, false, true, {{2, 5, {{.taken = 0}}}}},
  };
  return f;
}

TEST(BattleRead, SnapshotDocument) {
  FightGame g({small_fight()});
  ASSERT_TRUE(g.ok());
  g.state().current_context = g.context(0);
  auto snap = g.snapshot();
  ASSERT_TRUE(snap) << snap.error();
  const Json want = Json::parse(R"({
    "kind": "clan_boss", "stage": 7, "round": 2, "turn": 5, "player_turns": 3, "boss_turns": 4,
    "auto": true, "finished": true, "finish_cause": "team_defeated", "result": "win", "active_hero": 11,
    "total_dealt": 842, "enemy_hp_lost": 700,
    "heroes": [
      {"side": "ally", "id": 11, "type": 101, "slot": 1, "boss": false, "hp": 10, "hp_max": 200, "dead": false,
       "turns": 3, "dealt": 800, "taken": 0, "hits": 2, "taken_state": 40, "heal": 0, "shield": 0, "max_hit": 500,
       "skills": [{"id": 1111, "slot": "A1", "cd": 3, "ready": false, "dealt": 500, "hits": 1, "heal": 0},
                  {"id": 1112, "slot": "P", "cd": null, "ready": null, "dealt": 0, "hits": 0, "heal": 0},
                  {"id": 1113, "slot": "A2", "cd": 0, "ready": true, "dealt": 300, "hits": 1, "heal": 0}]},
      {"side": "ally", "id": 12, "type": 102, "slot": 2, "boss": false, "hp": 12, "hp_max": null, "dead": true,
       "turns": 2, "dealt": 0, "taken": 50, "hits": 0, "taken_state": 1234, "heal": 70, "shield": 0, "max_hit": 0,
       "skills": [{"id": 1201, "slot": null, "cd": null, "ready": null, "dealt": 0, "hits": 0, "heal": 70}]},
      {"side": "ally", "id": 13, "type": 103, "slot": 3, "boss": true, "hp": 11, "hp_max": 300, "dead": false,
       "turns": 1, "dealt": 0, "taken": 0, "hits": 0, "taken_state": 0, "heal": 0, "shield": 0, "max_hit": 0,
       "skills": []},
      {"side": "enemy", "id": 21, "type": 201, "slot": 1, "boss": true, "hp": 100, "hp_max": 5000, "dead": false,
       "turns": 4, "dealt": 1000, "taken": 800, "hits": 1, "taken_state": 700, "heal": 0, "shield": 0,
       "max_hit": 1000,
       "skills": [{"id": 2101, "slot": null, "cd": null, "ready": null, "dealt": 1000, "hits": 1, "heal": 0}]},
      {"side": "enemy", "id": 22, "type": 202, "slot": 2, "boss": true, "hp": 250, "hp_max": null, "dead": true,
       "turns": 0, "dealt": 0, "taken": 0, "hits": 0, "taken_state": 0, "heal": 0, "shield": 0, "max_hit": 0,
       "skills": []},
      {"side": "ally", "id": 30, "type": 301, "slot": null, "boss": false, "hp": null, "hp_max": null,
       "dead": false, "turns": null, "dealt": 42, "taken": 0, "hits": 1, "taken_state": null, "summoned": true,
       "heal": 0, "shield": 0, "max_hit": 42,
       "skills": [{"id": 3001, "slot": null, "cd": null, "ready": null, "dealt": 42, "hits": 1, "heal": 0}]}
    ],
    "totals": {"ally_dealt": 842, "ally_taken": 50, "enemy_dealt": 1000, "enemy_taken_stats": 800,
               "enemy_taken_state": 700, "boss_hp": 350, "ally_heal": 70, "ally_shield": 0},
    "timeline": [
      {"round": 1, "turn": 1, "ally_dealt": 500, "enemy_dealt": 0, "by_hero": {"11": 500}},
      {"round": 1, "turn": 3, "ally_dealt": 0, "enemy_dealt": 1000, "by_hero": {"21": 1000}},
      {"round": 2, "turn": 4, "ally_dealt": 300, "enemy_dealt": 0, "by_hero": {"11": 300}},
      {"round": 2, "turn": 5, "ally_dealt": 42, "enemy_dealt": 0, "by_hero": {"30": 42}}
    ]})");
  EXPECT_EQ(core::write_compact(*snap), core::write_compact(want));  // member order included
  EXPECT_TRUE(g.session().fields->layout_drift().empty());
}

TEST(BattleRead, SecondTeamFirstAndNoContext) {
  FightData f = small_fight();
  f.player_first = false;
  f.finish_cause = 3;  // "premature": no result
  f.setup.reset();
  FightGame g({f});
  ASSERT_TRUE(g.ok());
  g.state().current_context = g.context(0);
  auto snap = g.snapshot();
  ASSERT_TRUE(snap) << snap.error();
  EXPECT_EQ(snap->at("kind"), "0");
  EXPECT_EQ(snap->at("stage"), nullptr);
  EXPECT_EQ(snap->at("finish_cause"), "premature");
  EXPECT_EQ(snap->at("result"), nullptr);
  EXPECT_EQ(snap->at("heroes")[0].at("id"), 21) << "the second team's heroes come first, as allies";
  EXPECT_EQ(snap->at("heroes")[0].at("side"), "ally");
  EXPECT_EQ(snap->at("boss_turns"), 1) << "the guardian, now on the enemy side, is the only boss";
  EXPECT_EQ(snap->at("totals").at("boss_hp"), 11);

  g.state().current_context = 0;
  auto none = g.snapshot();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "BattleContext without State/Statistics");
}

std::int64_t dealt_of(const Json& snap, std::int32_t id) {
  for (const auto& h : snap.at("heroes")) {
    if (h.at("id") == id) return h.at("dealt").get<std::int64_t>();
  }
  return -1;
}

TEST(BattleRead, FightThatGoesOnReadsOnlyItsNewTurns) {
  FightData f = generate_fight(6, 30, 11);
  FightGrowth growth;
  growth.fight = 0;
  growth.hero = 0;
  growth.new_turn = StatTurn{f.stats[0].turns.back().round, 31, {TurnRecord{.dealt = 777, .skill = 5}}};
  growth.current_turn = 31;
  FightGame g({f}, growth);
  ASSERT_TRUE(g.ok());
  auto old_turns = g.source().watch(g.game().block_base("turns"), g.game().block_size("turns"));
  auto new_turns = g.source().watch(g.game().block_base("turns_new"), g.game().block_size("turns_new"));

  auto contexts = g.find();
  ASSERT_EQ(contexts.accepted.size(), 1u);
  g.state().current_context = g.select(contexts.accepted);
  ASSERT_NE(g.state().current_context, 0u);
  g.state().turn_cache.clear();  // as after adopting the fight
  g.state().hero_sums.clear();

  old_turns->store(0);
  auto cold = g.snapshot();
  ASSERT_TRUE(cold) << cold.error();
  EXPECT_GT(old_turns->load(), 0);
  EXPECT_EQ(cold->at("turn"), 30);
  const std::size_t lists = g.state().turn_cache.size();
  EXPECT_EQ(lists, 6u * 30u);

  old_turns->store(0);
  auto warm = g.snapshot();
  ASSERT_TRUE(warm) << warm.error();
  EXPECT_EQ(old_turns->load(), 0) << "no turn record is read again";
  EXPECT_EQ(*warm, *cold);

  ASSERT_TRUE(g.game().step());
  old_turns->store(0);
  new_turns->store(0);
  auto grown = g.snapshot();
  ASSERT_TRUE(grown) << grown.error();
  EXPECT_EQ(old_turns->load(), 0) << "the turns summed before are not read again";
  EXPECT_GT(new_turns->load(), 0);
  EXPECT_EQ(grown->at("turn"), 31);
  EXPECT_EQ(dealt_of(*grown, 1), dealt_of(*cold, 1) + 777);
  EXPECT_EQ(dealt_of(*grown, 2), dealt_of(*cold, 2));
  EXPECT_EQ(grown->at("timeline").back().at("turn"), 31);
  EXPECT_EQ(g.state().turn_cache.size(), lists + 1);
}

TEST(BattleRead, ListThatGrowsIsSummedAgainInFull) {
  FightData f = fight(3);
  f.stats[0].turns[0].records.push_back(TurnRecord{.dealt = 10});
  FightGrowth growth;
  growth.appended = {0, TurnRecord{.dealt = 5}};
  growth.current_turn = 4;
  FightGame g({f}, growth);
  ASSERT_TRUE(g.ok());
  g.state().current_context = g.context(0);
  auto before = g.snapshot();
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(dealt_of(*before, 1), 3 + 10);

  auto old_turns = g.source().watch(g.game().block_base("turns"), g.game().block_size("turns"));
  ASSERT_TRUE(g.game().step());
  auto after = g.snapshot();
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(dealt_of(*after, 1), 3 + 10 + 5);
  EXPECT_EQ(after->at("heroes")[0].at("hits"), 3);
  EXPECT_GT(old_turns->load(), 0) << "the grown list's earlier records are read again";
}

// A poll after the fight changed answers what a fresh read of the changed
// fight answers: nothing kept from the poll before (summed lists, the
// heroes' sums, the document built last) may stand in for a changed value.
TEST(BattleRead, PollAfterAChangeEqualsAFreshRead) {
  const FightData base = generate_fight(6, 30, 11);
  const std::int32_t first_hero = base.first->heroes.front()->id;
  struct Case {
    const char* name;
    FightGrowth growth;
  };
  std::vector<Case> cases;
  {
    FightGrowth g;
    g.new_turn = StatTurn{base.stats[0].turns.back().round, 31, {TurnRecord{.dealt = 777, .skill = 5}}};
    g.current_turn = 31;
    cases.push_back({"the fight gains a turn", g});
  }
  const std::size_t last_turn = base.stats[0].turns.size() - 1;
  {
    FightGrowth g;
    g.appended = {last_turn, TurnRecord{.dealt = 55, .skill = 2}};
    g.current_turn = base.turn;
    cases.push_back({"a turn list of the last round grows", g});
  }
  {
    // The round read last as the newest one is read once more after the
    // next one begins: records may have come in between.
    FightGrowth g;
    g.appended = {last_turn, TurnRecord{.dealt = 66, .skill = 2}};
    g.new_round = StatTurn{base.stats[0].turns.back().round + 1, 31, {TurnRecord{.dealt = 888, .skill = 5}}};
    g.current_turn = 31;
    cases.push_back({"a new round begins as the last one's list grows", g});
  }
  {
    FightGrowth g;
    g.current_turn = base.turn;
    g.hero_turn_count = {first_hero, 4242};
    cases.push_back({"a hero's value changes, every list as it was", g});
  }
  {
    FightGrowth g;
    g.current_turn = base.turn + 1;
    cases.push_back({"only the current turn moves", g});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FightGame g({base}, c.growth);
    ASSERT_TRUE(g.ok());
    g.state().current_context = g.context(0);
    auto before = g.snapshot();
    ASSERT_TRUE(before) << before.error();
    auto again = g.snapshot();  // from the caches
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(core::write_compact(*again), core::write_compact(*before));

    ASSERT_TRUE(g.game().step());
    auto polled = g.snapshot();
    ASSERT_TRUE(polled) << polled.error();
    EXPECT_NE(*polled, *before) << "the change shows";

    g.state().turn_cache.clear();
    g.state().hero_sums.clear();
    g.state().snapshot_memo.reset();
    auto fresh = g.snapshot();
    ASSERT_TRUE(fresh) << fresh.error();
    EXPECT_EQ(core::write_compact(*polled), core::write_compact(*fresh));
  }
}

// A hero's cache keeps the sums of its settled rounds only while its round
// table still starts with those rounds: a table moved elsewhere keeps them,
// one that shrank or that holds another fight's rounds under the same hero
// is read afresh. Garbage in the table fails the poll with its reason and
// leaves the caches fit for the next poll once the memory is whole again.
TEST(BattleRead, HeroCacheFollowsItsRoundTable) {
  const FightData base = generate_fight(6, 30, 11);
  FightGame g({base});
  ASSERT_TRUE(g.ok());
  g.state().current_context = g.context(0);
  const auto& rt = g.session().layout->runtime;
  const reader::Field& per_round = g.session().fields->field("HeroStatistics", "StatsPerRound");

  const auto first = g.snapshot();
  ASSERT_TRUE(first) << first.error();
  const std::string whole = core::write_compact(*first);
  std::vector<std::uint64_t> heroes;
  for (const auto& entry : g.state().hero_sums) heroes.push_back(entry.first);
  std::sort(heroes.begin(), heroes.end());
  ASSERT_GE(heroes.size(), 2u);
  ASSERT_FALSE(g.state().hero_sums.at(heroes[0]).settled.empty()) << "the fight has settled rounds";
  const std::uint64_t per_round_at = *per_round.at(heroes[0]);
  const std::uint64_t other_per_round_at = *per_round.at(heroes[1]);
  const std::uint64_t dict = g.u64_at(per_round_at);
  const std::uint64_t other_dict = g.u64_at(other_per_round_at);
  const std::uint64_t table = g.u64_at(dict + rt.dict.entries);
  const std::int32_t count = g.i32_at(dict + rt.dict.count);
  ASSERT_GE(count, 3);
  const std::uint64_t entry_values = table + rt.array.data + 16;  // the first entry's value; 24 bytes an entry
  constexpr std::uint64_t elsewhere = 0x100000000000;             // no memory of the fake game lies there

  struct Case {
    const char* name;
    std::function<void()> patch;
    bool fails;    // the poll fails on garbage
    bool changes;  // the fight's figures change
  };
  const std::vector<Case> cases = {
      {"the round table moves to a copy of itself",
       [&] {
         std::vector<std::byte> page(reader::VIEW_PAGE_SIZE);
         const auto bytes = g.bytes_at(table, rt.array.data + 24 * static_cast<std::uint64_t>(count));
         ASSERT_FALSE(bytes.empty());
         std::memcpy(page.data(), bytes.data(), bytes.size());
         g.source().patch(elsewhere, std::move(page));
         g.source().patch_u64(dict + rt.dict.entries, elsewhere);
       },
       false, false},
      {"the round table shrinks", [&] { g.source().patch_i32(dict + rt.dict.count, count - 2); }, false, true},
      {"another fight's rounds under the same heroes",
       [&] {
         g.source().patch_u64(per_round_at, other_dict);
         g.source().patch_u64(other_per_round_at, dict);
       },
       false, true},
      {"a settled round's object is garbage", [&] { g.source().patch_u64(entry_values + 24, 0x10); }, true, false},
      {"the round table's count is garbage", [&] { g.source().patch_i32(dict + rt.dict.count, 1 << 30); }, true, false},
      {"the round table is garbage", [&] { g.source().patch_u64(dict + rt.dict.entries, 0x12345678); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g.source().unpatch();
    auto before = g.snapshot();
    ASSERT_TRUE(before) << before.error();
    ASSERT_EQ(core::write_compact(*before), whole);
    c.patch();
    auto polled = g.snapshot();
    if (c.fails) {
      ASSERT_FALSE(polled);
      EXPECT_FALSE(polled.error().empty());
    } else {
      ASSERT_TRUE(polled) << polled.error();
      EXPECT_EQ(core::write_compact(*polled) != whole, c.changes);
      auto fresh = g.fresh_snapshot();
      ASSERT_TRUE(fresh) << fresh.error();
      EXPECT_EQ(core::write_compact(*polled), core::write_compact(*fresh));
    }
    g.source().unpatch();
    auto healed = g.snapshot();
    ASSERT_TRUE(healed) << healed.error();
    EXPECT_EQ(core::write_compact(*healed), whole) << "the poll after the memory is whole again";
  }
}

}  // namespace
}  // namespace qz::test
