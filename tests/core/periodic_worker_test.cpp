#include "core/periodic_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>

#include "tests/support/fake_clock.h"

namespace qz::core {
namespace {

using namespace std::chrono_literals;

// Counts rounds and lets the test wait for a given count (no fixed pauses).
struct Rounds {
  std::mutex m;
  std::condition_variable cv;
  int n = 0;
  void bump() {
    std::lock_guard lock(m);
    ++n;
    cv.notify_all();
  }
  bool wait_for_count(int count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 30s, [&] { return n >= count; });
  }
  int get() {
    std::lock_guard lock(m);
    return n;
  }
};

TEST(PeriodicWorker, ARoundRunsOnlyWhenTheClocksTimeHasPassedOrItIsWoken) {
  test::FakeClock clock;
  Rounds rounds;
  PeriodicWorker worker(
      "test",
      [&] {
        rounds.bump();
        return 1000ms;
      },
      clock);
  worker.start(500ms);
  EXPECT_TRUE(worker.running());
  // The fake time has not moved: nothing runs until woken.
  worker.wake();
  ASSERT_TRUE(rounds.wait_for_count(1));
  clock.advance(1000ms);
  worker.wake();
  ASSERT_TRUE(rounds.wait_for_count(2));
  worker.stop();
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(rounds.get(), 2);
}

TEST(PeriodicWorker, StopReturnsAtOnceFromALongWait) {
  Rounds rounds;
  PeriodicWorker worker("test", [&] {
    rounds.bump();
    return std::chrono::milliseconds(24h);
  });
  worker.start();
  ASSERT_TRUE(rounds.wait_for_count(1));
  const auto before = std::chrono::steady_clock::now();
  worker.stop();
  // A day's wait ends at the stop, not at its end (a generous bound).
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);
  EXPECT_EQ(rounds.get(), 1);
}

TEST(PeriodicWorker, AThrowingRoundIsLoggedAndTheLoopGoesOn) {
  Rounds rounds;
  std::atomic<int> calls{0};
  PeriodicWorker worker("test", [&]() -> std::chrono::milliseconds {
    rounds.bump();
    if (calls.fetch_add(1) % 2 == 0) throw std::runtime_error("bad round");
    return 0ms;
  });
  worker.start();
  ASSERT_TRUE(rounds.wait_for_count(4));
  worker.stop();
}

TEST(PeriodicWorker, ARoundMayStopItsOwnLoop) {
  Rounds rounds;
  PeriodicWorker* self = nullptr;
  PeriodicWorker worker("test", [&] {
    rounds.bump();
    self->stop();
    return 0ms;
  });
  self = &worker;
  worker.start();
  ASSERT_TRUE(rounds.wait_for_count(1));
  worker.stop();  // joins the ended loop
  EXPECT_EQ(rounds.get(), 1);
  EXPECT_FALSE(worker.running());
}

// A round that waits on something of its own (a transfer, a countdown)
// hears the stop through the worker's token while it waits; a start after
// the stop runs with a token of its own, not the stopped one.
TEST(PeriodicWorker, AStopReachesTheRoundInProgressAndALaterStartIsNotStopped) {
  Rounds rounds;
  std::atomic<bool> heard{false};
  PeriodicWorker* self = nullptr;
  PeriodicWorker worker("test", [&] {
    const std::stop_token stop = self->stop_token();
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    rounds.bump();
    // A wait of a day that only the stop ends.
    heard = cv.wait_for(lock, stop, 24h, [] { return false; }) || stop.stop_requested();
    return std::chrono::milliseconds(24h);
  });
  self = &worker;
  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    heard = false;
    worker.start();
    ASSERT_TRUE(rounds.wait_for_count(start));
    EXPECT_FALSE(worker.stop_token().stop_requested());
    const auto before = std::chrono::steady_clock::now();
    worker.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 20s);  // a generous bound
    EXPECT_TRUE(heard.load());
  }
}

}  // namespace
}  // namespace qz::core
