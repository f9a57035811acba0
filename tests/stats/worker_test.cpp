// The statistics worker as a thread: its round is the tick, it costs no lock
// and no file while the game cannot be read, it stops at once and an orderly
// exit writes what the held history has not written yet.

#include "src/stats/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "tests/stats/accounts.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::stats {
namespace {

namespace fs = std::filesystem;
using fixtures::AK;
using fixtures::HASH;
using namespace std::chrono_literals;

struct WorkerRig {
  test::TempDir dir;
  test::FakeClock clock{1714557600.0};
  Stats stats{{.folder = [this] { return std::optional(dir.path()); }}};
  std::atomic<int> polls{0};
  std::optional<Json> game;  // none: the game is not running
  StatsWorker worker{stats, no_content_receiver(),
                     [this]() -> std::optional<Json> {
                       ++polls;
                       return game;
                     },
                     clock};
};

TEST(StatsWorker, WithoutTheGameARoundIsOnePollAndNothingElse) {
  WorkerRig r;
  // The state's lock is held elsewhere the whole time: a round without a
  // game never waits for it.
  auto held = r.stats.lock();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.worker.tick(), TICK_PERIOD);
  EXPECT_EQ(r.polls, 3);
  EXPECT_TRUE(fs::is_empty(r.dir.path()));
  EXPECT_FALSE(held->history);
}

TEST(StatsWorker, AnOrderlyExitStopsTheWorkerAndWritesTheHeldHistory) {
  WorkerRig r;
  r.game = Json{{"account", {{"id_hash", HASH}}}, {"resources", {{"energy", 100}}}};
  r.worker.tick();  // the first tick saves
  r.clock.advance(60s);
  r.game = Json{{"account", {{"id_hash", HASH}}}, {"resources", {{"energy", 70}}}};
  r.worker.tick();  // not saved: the last save is one minute old
  ASSERT_TRUE(r.stats.lock()->dirty);

  core::ExitList exits;
  r.worker.start();
  auto stop = exits.add_worker("stats", [&] { r.worker.stop(); });
  auto save = exits.add_store("stats", [&] { r.worker.flush(); });
  EXPECT_EQ(exits.run_exit(), 2u);
  EXPECT_FALSE(r.stats.lock()->dirty);
  std::ifstream in(r.dir.path() / (AK + ".json"));
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto saved = parse_history(text);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->days.begin()->second.res.at("energy")[0], 30);
}

}  // namespace
}  // namespace qz::app::stats
