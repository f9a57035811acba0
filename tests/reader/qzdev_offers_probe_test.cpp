// qzdev offers-probe against the fake game's small shop: the document it
// prints is the probe's document of that shop, and its failures are texts
// with exit codes.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/fakegame/fake_game.h"
#include "tests/reader/qzdev_tool.h"
#include "tests/reader/shop_scenario.h"
#include "tests/support/files.h"
#include "tests/support/subprocess.h"

namespace {

using qz::core::Json;
using qz::test::FakeGame;
using qz::test::QZDEV;
using qz::test::QZDEV_BUILD;
using qz::test::run_process;
using qz::test::RunResult;
using qz::test::ShopGraph;
using qz::test::TempDir;

// The build of the compiled-in layouts; the stand-in game file has another fingerprint.

// The small shop under an account root the shipped layouts find: the root's
// User at its layout offset, and a User whose GameData is the shop's
// UserGameData.
ShopGraph small_shop_account() {
  ShopGraph g;
  qz::test::add_shop_classes(g);
  qz::test::add_small_shop(g, {.user_id = 8812345678});
  return g;
}

struct Game {
  TempDir folder;
  std::optional<FakeGame> game;
  std::string pid() const { return std::to_string(game->pid()); }
};

std::unique_ptr<Game> start(const Json& scenario) {
  auto g = std::make_unique<Game>();
  g->folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
  g->folder.write("GameAssembly.dll", "stand-in module of the offers probe tool test");
  auto game = FakeGame::start(g->folder.path(), scenario);
  if (!game) {
    ADD_FAILURE() << game.error();
    return nullptr;
  }
  g->game.emplace(std::move(*game));
  return g;
}

TEST(QzdevOffersProbe, PrintsTheProbeDocumentOfTheShop) {
  auto g = start(small_shop_account().scenario());
  ASSERT_TRUE(g);
  const RunResult r = run_process({QZDEV, "offers-probe", "--as-build", QZDEV_BUILD, "--pid", g->pid()}, "");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  auto doc = qz::core::parse_json(r.out);
  ASSERT_TRUE(doc) << r.out;
  Json expected = qz::test::read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/offers_probe_small.json");
  // The read's time is the machine's clock.
  const auto read_at = (*doc).value("read_at", std::int64_t{0});
  EXPECT_NEAR(static_cast<double>(read_at), static_cast<double>(::time(nullptr)), 120.0);
  expected["read_at"] = read_at;
  EXPECT_EQ((*doc).dump(), expected.dump()) << r.out;
}

TEST(QzdevOffersProbe, FailuresAreTextsWithExitCodes) {
  // A game without the account's root class, and one whose own build is unknown.
  ShopGraph bare;
  bare.cls("OtherCls", "Client.Model.Other", "Something");
  auto g = start(bare.scenario());
  ASSERT_TRUE(g);
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string error_part;
  };
  const Case cases[] = {
      {{"--as-build", QZDEV_BUILD, "--pid", g->pid()}, 1, "Client.Model.Guard.UserWrapper not found"},
      {{"--pid", g->pid()}, 1, ": no layout pack for it (fail-closed)"},
      {{"--as-build", "A0A46287A6A8"}, 2, "usage: qzdev offers-probe"},
      {{"--as-build"}, 2, "usage: qzdev offers-probe"},
      {{"--pid", "0"}, 2, "usage: qzdev offers-probe"},
      {{"--what"}, 2, "usage: qzdev offers-probe"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv{QZDEV, "offers-probe"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run_process(argv, "");
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.exit_code, c.exit_code) << shown << ": " << r.err;
    EXPECT_NE(r.err.find(c.error_part), std::string::npos) << shown << ": " << r.err;
  }
}

}  // namespace
