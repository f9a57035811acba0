#include "src/souls/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/souls/souls_rig.h"

namespace qz::app::souls {
namespace {

using namespace qz::test;

template <typename Pred>
bool wait_for(Pred done) {
  for (int i = 0; i < 20000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

TEST(SoulsWorker, RecordsOnItsRoundsAndSavesTheHeldStoreOnTheOrderlyExit) {
  SoulsRig rig;
  // The state saved just now (another account), so the next account's first
  // reading waits for a save moment that the exit comes before.
  rig.round(R"({"counts":{"5":1}})", AK_B);
  core::ExitList exits;
  std::atomic<int> polls{0};
  SoulsWorker worker(
      rig.souls,
      [&] {
        ++polls;
        return std::optional(counters_doc(AK_A, R"({"counts":{"5":1}})"));
      },
      rig.clock, exits);
  worker.start();
  worker.thread().wake();
  ASSERT_TRUE(wait_for([&] { return worker.thread().rounds() >= 1; }));
  EXPECT_GE(polls.load(), 1);
  EXPECT_EQ(rig.souls.lock()->account, AK_A);
  EXPECT_FALSE(std::filesystem::exists(rig.file(AK_A)));

  EXPECT_EQ(exits.pending(), (std::vector<std::string>{"souls", "souls"}));
  exits.run_exit();
  EXPECT_FALSE(worker.thread().running());
  EXPECT_TRUE(std::filesystem::exists(rig.file(AK_A)));
  EXPECT_FALSE(rig.souls.lock()->dirty);
}

}  // namespace
}  // namespace qz::app::souls
