// The reader's shared workers: every part of a job done once, the same
// threads serving every read, failures carried to the caller.

#include "reader/memory/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "reader/memory/scan.h"

namespace qz::reader {
namespace {

// A job as the scans make them: parts taken from a shared counter until none is left.
struct Parts {
  explicit Parts(std::size_t n) : done(n) {}
  std::atomic<std::size_t> next{0};
  std::vector<std::atomic<int>> done;
  std::mutex mutex;
  std::set<std::thread::id> threads;
  void work() {
    {
      std::lock_guard lock(mutex);
      threads.insert(std::this_thread::get_id());
    }
    for (std::size_t i; (i = next.fetch_add(1)) < done.size();) done[i].fetch_add(1);
  }
};

TEST(ReaderWorkers, EveryPartOnceOnThreadsKeptFromReadToRead) {
  start_reader_workers();
  start_reader_workers();  // once is enough; a second start changes nothing
  std::set<std::thread::id> seen;
  for (int round = 0; round < 20; ++round) {
    Parts parts(2000);
    run_on_workers(scan_thread_count(), [&] { parts.work(); });
    for (const auto& d : parts.done) ASSERT_EQ(d.load(), 1);
    EXPECT_TRUE(parts.threads.contains(std::this_thread::get_id()));
    seen.insert(parts.threads.begin(), parts.threads.end());
  }
  // No new threads per read: the caller and the kept workers only.
  EXPECT_LE(seen.size(), scan_thread_count());

  // Reads at once share the workers and each finishes its own job.
  Parts a(5000), b(5000);
  std::thread other([&] { run_on_workers(scan_thread_count(), [&] { a.work(); }); });
  run_on_workers(scan_thread_count(), [&] { b.work(); });
  other.join();
  for (const auto* parts : {&a, &b})
    for (const auto& d : parts->done) ASSERT_EQ(d.load(), 1);
}

TEST(ReaderWorkers, WhatAWorkerThrowsReachesTheCaller) {
  if (scan_thread_count() < 2) GTEST_SKIP() << "no worker besides the caller on this machine";
  const auto caller = std::this_thread::get_id();
  std::atomic<int> ran = 0;
  // Thrown on workers only: the caller's own part returns normally.
  EXPECT_THROW(run_on_workers(scan_thread_count(),
                              [&] {
                                ++ran;
                                if (std::this_thread::get_id() != caller) throw std::runtime_error("damaged");
                                // The caller waits until a worker has taken a part.
                                while (ran.load() < 2) std::this_thread::yield();
                              }),
               std::runtime_error);
  // The workers serve the next job after one that threw.
  Parts parts(100);
  run_on_workers(scan_thread_count(), [&] { parts.work(); });
  for (const auto& d : parts.done) ASSERT_EQ(d.load(), 1);
}

// Reads run on the reader's one kept thread, whoever asks; one asked for
// while that thread is busy runs on its caller's thread; what a read throws
// reaches its caller.
TEST(ReaderThread, ReadsRunOnOneKeptThreadOrTheCallersWhenItIsBusy) {
  start_reader_workers();
  const auto caller = std::this_thread::get_id();
  std::set<std::thread::id> seen;
  for (int round = 0; round < 5; ++round) {
    std::thread::id ran_on;
    std::thread asker([&] { run_on_reader_thread([&] { ran_on = std::this_thread::get_id(); }); });
    asker.join();
    run_on_reader_thread([&] { seen.insert(std::this_thread::get_id()); });
    seen.insert(ran_on);
  }
  ASSERT_EQ(seen.size(), 1u);
  const auto reader = *seen.begin();
  EXPECT_NE(reader, caller);

  // A read that waits inside the reader's thread keeps it busy: the next one runs here.
  std::atomic<bool> inside = false, release = false;
  std::thread::id first_on, second_on;
  std::thread first([&] {
    run_on_reader_thread([&] {
      first_on = std::this_thread::get_id();
      inside = true;
      while (!release.load()) std::this_thread::yield();
    });
  });
  while (!inside.load()) std::this_thread::yield();
  run_on_reader_thread([&] { second_on = std::this_thread::get_id(); });
  release = true;
  first.join();
  EXPECT_EQ(first_on, reader);
  EXPECT_EQ(second_on, caller);

  EXPECT_THROW(run_on_reader_thread([] { throw std::runtime_error("damaged"); }), std::runtime_error);
  std::thread::id after;
  run_on_reader_thread([&] { after = std::this_thread::get_id(); });
  EXPECT_EQ(after, reader);
}

}  // namespace
}  // namespace qz::reader
