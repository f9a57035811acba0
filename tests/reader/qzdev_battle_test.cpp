// qzdev battle against the fake game: the live fight's snapshot, and the
// reason when there is none.

#include <gtest/gtest.h>

#include "tests/fakegame/fake_game.h"
#include "tests/fakegame/fights/battle_model.h"
#include "tests/reader/qzdev_tool.h"
#include "tests/support/subprocess.h"

namespace qz::test {
namespace {

FightData simple_fight(std::int32_t turn, bool finished) {
  FightData f;
  f.kind_id = 5;
  f.turn = turn;
  f.finished = finished;
  BattleHeroData h;
  h.id = 1;
  h.health = 50;
  f.first = TeamData{1, {h}, std::nullopt};
  f.stats = {HeroStatsData{1, 1, 10, false, false, {StatTurn{1, 1, {TurnRecord{.dealt = 123}}}}}};
  return f;
}

RunResult qzdev_battle(const std::vector<FightData>& fights) {
  TempDir folder;
  folder.write("GameAssembly.dll", "stand-in GameAssembly.dll of the qzdev battle test\n");
  auto game = FakeGame::start(folder.path(), fight_scenario(fights).scenario);
  if (!game) return RunResult{-1, "", game.error()};
  return run_process({QZDEV, "battle", "--as-build", "a0a46287a6a8", "--pid", std::to_string(game->pid())}, "");
}

TEST(QzdevBattle, PrintsTheLiveFight) {
  RunResult r = qzdev_battle({simple_fight(9, true), simple_fight(4, false)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto doc = core::parse_json(r.out);
  ASSERT_TRUE(doc) << r.out;
  EXPECT_EQ(doc->at("kind"), "hydra");
  EXPECT_EQ(doc->at("turn"), 4);
  EXPECT_EQ(doc->at("total_dealt"), 123);
}

TEST(QzdevBattle, SaysWhyThereIsNoFight) {
  RunResult r = qzdev_battle({simple_fight(9, true)});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "no fight in progress\n");
}

}  // namespace
}  // namespace qz::test
