#include "src/stats/worker.h"

#include <mutex>

#include "src/live/counters_poll.h"

namespace qz::app::stats {

StatsWorker::StatsWorker(Stats& stats, ContentReceiver& content, Poll poll, core::Clock& clock)
    : stats_(&stats),
      content_(&content),
      poll_(std::move(poll)),
      clock_(&clock),
      worker_(
          "stats", [this] { return tick(); }, clock) {}

std::chrono::milliseconds StatsWorker::tick() {
  // The poll runs first and takes the clock's time after it, as the lock is taken.
  std::optional<Json> document = poll_();
  stats_tick(
      *stats_, *content_, [&document] { return std::move(document); }, clock_->wall_ms(), clock_->mono());
  return TICK_PERIOD;
}

void StatsWorker::flush() {
  auto locked = stats_->lock();
  (void)save_stats_history(locked, clock_->mono());
}

void start_stats_recording() {
  static std::once_flag once;
  std::call_once(once, [] {
    static StatsFightRecorder recorder(process_stats(), program_content_receiver(),
                                       [] { return core::system_clock().mono(); });
    live::install_program_fight_recorder(&recorder);
    static StatsWorker worker(process_stats(), program_content_receiver(), [] { return live::poll_counters(); });
    static core::ExitList::Registration stop = core::exit_list().add_worker("stats", [] { worker.stop(); });
    static core::ExitList::Registration save = core::exit_list().add_store("stats", [] { worker.flush(); });
    worker.start();
  });
}

}  // namespace qz::app::stats
