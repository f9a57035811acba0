#pragma once
// The statistics worker: once a minute, one statistics tick over the shared
// counters poll. While the game is not running a round is one poll that
// finds no game (the reader bridge opens a session at most once per 10 s)
// and nothing else: no lock held, no file touched.

#include <chrono>
#include <functional>
#include <optional>

#include "core/clock.h"
#include "core/exit_list.h"
#include "core/periodic_worker.h"
#include "src/stats/fight_recorder.h"
#include "src/stats/recording.h"

namespace qz::app::stats {

class StatsWorker {
 public:
  using Poll = std::function<std::optional<Json>()>;
  StatsWorker(Stats& stats, ContentReceiver& content, Poll poll, core::Clock& clock = core::system_clock());

  // One round: the tick; answers the wait before the next.
  std::chrono::milliseconds tick();
  // The first round comes one period after start.
  void start() { worker_.start(TICK_PERIOD); }
  void stop() { worker_.stop(); }
  // Writes what the held history has not written yet.
  void flush();

 private:
  Stats* stats_;
  ContentReceiver* content_;
  Poll poll_;
  core::Clock* clock_;
  core::PeriodicWorker worker_;
};

// The program's statistics: the battle tracker's fights go to the
// statistics, the worker starts, and an orderly exit stops it and writes the
// held history. Once; later calls do nothing.
void start_stats_recording();

}  // namespace qz::app::stats
