#include "core/periodic_worker.h"

#include <pthread.h>

#include <exception>

#include "core/ui_log.h"

namespace qz::core {

PeriodicWorker::PeriodicWorker(std::string name, Tick tick, Clock& clock)
    : name_(std::move(name)), tick_(std::move(tick)), clock_(clock) {}

PeriodicWorker::~PeriodicWorker() { stop(); }

void PeriodicWorker::start(std::chrono::milliseconds first_delay) {
  std::lock_guard lock(mutex_);
  if (thread_.joinable()) return;
  stop_ = false;
  woken_ = false;
  stopping_ = std::stop_source();  // a stop of an earlier start is not this one's
  running_.store(true, std::memory_order_release);
  try {
    thread_ = std::thread([this, first_delay] { loop(first_delay); });
  } catch (const std::exception& e) {
    running_.store(false, std::memory_order_release);
    log_diag(name_ + ": the worker thread could not start: " + e.what());
  }
}

void PeriodicWorker::stop() {
  std::thread joined;
  // Taken under the lock; asked outside it (below).
  std::stop_source stopping = [&] {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
    // From the loop's own thread: it ends after this round.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) joined = std::move(thread_);
    return stopping_;
  }();
  // Whatever the round in progress waits on hears it now (outside the lock:
  // what it runs may ask this worker for its token), before the join.
  stopping.request_stop();
  if (joined.joinable()) joined.join();
}

std::stop_token PeriodicWorker::stop_token() const {
  std::lock_guard lock(mutex_);
  return stopping_.get_token();
}

void PeriodicWorker::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

bool PeriodicWorker::wait(std::chrono::milliseconds delay) {
  const MonoTime due = clock_.mono() + delay;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (stop_) return false;
    if (woken_) {
      woken_ = false;
      return true;
    }
    const MonoTime now = clock_.mono();
    if (now >= due) return true;
    // The clock's remaining time, waited in real time: for the real clock the
    // two agree; a fake clock's time only moves when the test moves it, and
    // the test wakes the worker after.
    cv_.wait_for(lock, due - now);
  }
}

void PeriodicWorker::loop(std::chrono::milliseconds first_delay) {
  // The loop's name on its thread (at most 15 bytes), so that a look at the
  // process's threads tells which loop spends what.
  ::pthread_setname_np(::pthread_self(), name_.substr(0, 15).c_str());
  std::chrono::milliseconds next = first_delay;
  std::chrono::milliseconds last_period{1000};
  while (wait(next)) {
    try {
      next = tick_();
      if (next < std::chrono::milliseconds::zero()) next = {};
      last_period = next;
    } catch (const std::exception& e) {
      log_diag(name_ + ": " + e.what());
      next = last_period;
    } catch (...) {
      log_diag(name_ + ": unknown failure");
      next = last_period;
    }
    rounds_.fetch_add(1, std::memory_order_acq_rel);
  }
  running_.store(false, std::memory_order_release);
}

}  // namespace qz::core
