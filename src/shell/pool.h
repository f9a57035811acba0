#pragma once
// The elastic pool that runs the asynchronous commands' blocking jobs. A job
// never waits for a free thread while the pool is below its cap: a new
// thread is started for it, so twenty slow game reads in flight do not
// delay a cheap command. Threads that stay idle for a while end by
// themselves.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace qz::app::shell {

class WorkerPool {
 public:
  struct Options {
    std::size_t max_threads = 256;
    std::chrono::milliseconds idle_timeout{30'000};
  };

  WorkerPool() : WorkerPool(Options{}) {}
  explicit WorkerPool(Options options);
  // Stops taking jobs, hands every queued job's `cancel` its turn, and waits
  // for the running jobs to end.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Runs `job` on a pool thread. When the pool is stopping, or no thread
  // exists and none can be started, `cancel` runs instead, on the caller's
  // thread. Neither may throw; the pool swallows what they throw.
  void submit(std::function<void()> job, std::function<void()> cancel = {});

  std::size_t threads() const;
  std::size_t queued() const;

  // The process-wide pool of the command bridge; never destroyed.
  static WorkerPool& shared();

 private:
  struct Task {
    std::function<void()> job;
    std::function<void()> cancel;
  };
  void worker();

  Options options_;
  mutable std::mutex mutex_;
  std::condition_variable work_cv_;
  std::condition_variable done_cv_;
  std::deque<Task> queue_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace qz::app::shell
