#include "src/shell/pool.h"

#include <pthread.h>

#include <thread>
#include <utility>
#include <vector>

#include "core/ui_log.h"

namespace qz::app::shell {

namespace {
void run_quietly(const std::function<void()>& f, const char* what) {
  if (!f) return;
  try {
    f();
  } catch (const std::exception& e) {
    core::log_diag(std::string("pool ") + what + " threw: " + e.what());
  } catch (...) {
    core::log_diag(std::string("pool ") + what + " threw");
  }
}
}  // namespace

WorkerPool::WorkerPool(Options options) : options_(options) {
  if (options_.max_threads == 0) options_.max_threads = 1;
}

WorkerPool::~WorkerPool() {
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    left.swap(queue_);
  }
  work_cv_.notify_all();
  for (auto& t : left) run_quietly(t.cancel, "cancel");
  std::unique_lock lock(mutex_);
  done_cv_.wait(lock, [&] { return threads_ == 0; });
}

void WorkerPool::submit(std::function<void()> job, std::function<void()> cancel) {
  std::unique_lock lock(mutex_);
  if (stopping_) {
    lock.unlock();
    run_quietly(cancel, "cancel");
    return;
  }
  queue_.push_back({std::move(job), std::move(cancel)});
  if (queue_.size() > idle_ && threads_ < options_.max_threads) {
    try {
      std::thread(&WorkerPool::worker, this).detach();
      ++threads_;
    } catch (const std::exception& e) {
      core::log_diag(std::string("pool cannot start a thread: ") + e.what());
      if (threads_ == 0) {
        // Nobody would ever run the job: give it its cancel now.
        Task t = std::move(queue_.back());
        queue_.pop_back();
        lock.unlock();
        run_quietly(t.cancel, "cancel");
        return;
      }
    }
  }
  lock.unlock();
  work_cv_.notify_one();
}

std::size_t WorkerPool::threads() const {
  std::lock_guard lock(mutex_);
  return threads_;
}

std::size_t WorkerPool::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void WorkerPool::worker() {
  // Named, so that a look at the process's threads tells the commands' work apart.
  ::pthread_setname_np(::pthread_self(), "command pool");
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      auto deadline = std::chrono::steady_clock::now() + options_.idle_timeout;
      bool woke = work_cv_.wait_until(lock, deadline, [&] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    Task t = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_quietly(t.job, "job");
    t = {};
    lock.lock();
  }
  --threads_;
  // Notified under the lock: the destructor cannot finish before this
  // thread has let go of the mutex, and the thread touches nothing after.
  done_cv_.notify_all();
}

WorkerPool& WorkerPool::shared() {
  static WorkerPool* pool = new WorkerPool(Options{});
  return *pool;
}

}  // namespace qz::app::shell
