#pragma once
// The routine's run commands: routine_confirm, routine_run, routine_stop,
// routine_pause, routine_off and routine_log. (routine_set, routine_stats
// and routine_line_reset are the routine data's.)

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

#include "src/routine/records.h"
#include "src/routine/scheduler.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::routine {

// The threads of runs started by routine_run: counted, so that an orderly
// exit can stop them and wait for their books to be kept.
class RunThreads {
 public:
  void begin();
  void end();
  // Waits until no run thread is left or `limit` has passed; true when none is left.
  bool wait_idle(std::chrono::milliseconds limit);

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int active_ = 0;
};

struct RunCommandDeps {
  shell::Events* events = nullptr;                            // "routine" (pause, off) and the run's events
  std::function<void(const RunRequest&)> run;                 // one run on the caller's thread
  std::function<std::optional<std::filesystem::path>()> dir;  // routine_dir
  std::function<std::uint64_t()> now_ms;                      // routine_log's day
  IdleTracker* idle = nullptr;                                // hears the player's stops
  RunThreads* threads = nullptr;
};

void register_routine_run_commands(shell::CommandTable& table, RunCommandDeps deps);

// The body of routine_run's thread: the run, then ROUTINE_RUNNING cleared
// (the claim ends); a run that throws is logged and told as a failed
// "routine-done".
void routine_run_thread(const RunCommandDeps& deps, const RunRequest& request);

}  // namespace qz::app::routine
