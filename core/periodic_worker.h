#pragma once
// The one shape of every background loop: a thread that runs one round of
// work (`tick`), waits, and runs the next. The tick answers how long to wait
// before the next round, so a loop can change its pace (a faster poll while a
// fight runs, a check every six hours). The logic lives in the tick and is
// tested by calling it directly with a fake clock; this class is only the
// thread, its wait and its stop.
//
// stop() wakes the wait at once and returns when the round in progress ends.
// A round that waits or transfers (a download, a countdown) passes the
// worker's stop_token() on, so that a stop ends that wait at once too and
// an orderly exit never waits on a server or a timer.
// A tick that throws is logged and the loop goes on after its last period.
// With a fake clock the wait never ends on its own (the fake time does not
// pass by itself): a round that is due runs when the worker is woken.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

#include "core/clock.h"

namespace qz::core {

class PeriodicWorker {
 public:
  // One round of work; answers the wait before the next round.
  using Tick = std::function<std::chrono::milliseconds()>;

  PeriodicWorker(std::string name, Tick tick, Clock& clock = system_clock());
  ~PeriodicWorker();  // stops
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

  // Starts the thread; the first round runs after `first_delay`. A second
  // start while running does nothing.
  void start(std::chrono::milliseconds first_delay = {});
  // Ends the wait and joins the thread. From the worker's own thread (a tick
  // that stops its loop) it only asks: the loop ends after this round.
  void stop();
  // Asked to stop by stop() from this start on (a later start makes a new
  // one): the round in progress hands it to whatever it waits on.
  std::stop_token stop_token() const;
  // Runs the next round now (or as soon as the round in progress ends).
  void wake();
  bool running() const { return running_.load(std::memory_order_acquire); }
  const std::string& name() const { return name_; }
  // Rounds run so far (for tests and diagnostics).
  std::uint64_t rounds() const { return rounds_.load(std::memory_order_acquire); }

 private:
  void loop(std::chrono::milliseconds first_delay);
  // Waits until `delay` of the clock's time has passed, or a wake or stop.
  // Answers false when asked to stop.
  bool wait(std::chrono::milliseconds delay);

  std::string name_;
  Tick tick_;
  Clock& clock_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  std::stop_source stopping_;
  bool woken_ = false;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> rounds_{0};
};

}  // namespace qz::core
