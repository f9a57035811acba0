#include "src/shell/pool.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <latch>

#include "tests/shell/fakes.h"

namespace qz::app::shell {
namespace {

using namespace testing;

// A gate that slow jobs wait behind until the test opens it.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> waiting{0};
  void pass() {
    std::unique_lock lock(m);
    ++waiting;
    cv.wait(lock, [&] { return open; });
  }
  void release() {
    {
      std::lock_guard lock(m);
      open = true;
    }
    cv.notify_all();
  }
};

TEST(WorkerPool, SlowJobsInFlightDoNotDelayACheapCommand) {
  Gate gate;
  TableBridge b;
  b.table->add({
      .name = "counters",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [&gate](const Call&) -> Answer {
        gate.pass();
        return Json{{"slow", true}};
      },
      .substitute = null_substitute,
  });
  b.table->add({
      .name = "reader_diag",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [](const Call&) -> Answer {
        return Json{{"session", false}};
      },
      .substitute = null_substitute,
  });
  b.open();

  std::vector<Pending> slow;
  for (int i = 0; i < 20; ++i) slow.push_back(send(*b.dispatcher, make_call("counters")));
  // All twenty are inside their blocking work at once.
  for (int i = 0; i < 2000 && gate.waiting.load() < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(gate.waiting.load(), 20);

  // The cheap command answers while every slow one is still blocked.
  auto cheap = send(*b.dispatcher, make_call("reader_diag"));
  EXPECT_EQ(cheap.wait(), ok(R"({"session":false})"));
  for (auto& p : slow) EXPECT_EQ(p.future.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  gate.release();
  for (auto& p : slow) EXPECT_EQ(p.wait(), ok(R"({"slow":true})"));
}

TEST(WorkerPool, CapQueuesAndShutdownCancelsWhatIsLeft) {
  Gate gate;
  std::atomic<int> ran{0}, cancelled{0};
  {
    auto pool = std::make_unique<WorkerPool>(WorkerPool::Options{2, std::chrono::milliseconds(30'000)});
    for (int i = 0; i < 5; ++i) {
      pool->submit(
          [&] {
            gate.pass();
            ++ran;
          },
          [&] { ++cancelled; });
    }
    for (int i = 0; i < 2000 && gate.waiting.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(pool->threads(), 2u);
    EXPECT_EQ(pool->queued(), 3u);
    // The running two are let go once the pool's end has cancelled the
    // queued three (or after a long while, when it never does).
    std::thread opener([&] {
      for (int i = 0; i < 6000 && cancelled.load() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      gate.release();
    });
    // Destroying the pool cancels the three queued jobs and waits for the two running.
    pool.reset();
    opener.join();
  }
  EXPECT_EQ(ran.load(), 2);
  EXPECT_EQ(cancelled.load(), 3);
}

TEST(WorkerPool, IdleThreadsEndAndNewWorkStartsThemAgain) {
  WorkerPool pool(WorkerPool::Options{8, std::chrono::milliseconds(20)});
  std::latch done(4);
  for (int i = 0; i < 4; ++i) pool.submit([&] { done.count_down(); });
  done.wait();
  for (int i = 0; i < 4000 && pool.threads() > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(pool.threads(), 0u);
  std::latch again(1);
  pool.submit([&] { again.count_down(); });
  again.wait();
}

TEST(WorkerPool, AJobThatThrowsDoesNotTakeTheWorkerDown) {
  WorkerPool pool(WorkerPool::Options{1, std::chrono::milliseconds(30'000)});
  std::latch done(1);
  pool.submit([] { throw std::runtime_error("boom"); });
  pool.submit([&] { done.count_down(); });
  done.wait();
}

}  // namespace
}  // namespace qz::app::shell
