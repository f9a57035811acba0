#pragma once
// The routine scheduler: a periodic worker that starts routine runs by
// itself. Every 15 seconds it checks the player's consent, the schedule, the
// game in front, the current account and whether anything is left to do
// today; when a schedule window is open, the user has been idle long enough,
// or a run cut short today can be resumed, it announces a 10-second
// countdown that any user input cancels, records why it starts, and runs the
// routine on its own thread (no tick runs while the run lasts).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/exit_list.h"
#include "core/periodic_worker.h"
#include "platform/windows.h"
#include "src/routine/account_cfg.h"
#include "src/routine/catalog.h"
#include "src/routine/records.h"
#include "src/routine/settings.h"
#include "src/shell/events.h"

namespace qz::app::routine {

inline constexpr std::chrono::milliseconds SCHEDULER_PERIOD{15'000};
inline constexpr std::chrono::milliseconds COUNTDOWN_STEP{500};
inline constexpr int COUNTDOWN_STEPS = 20;
inline constexpr std::uint64_t COUNTDOWN_INPUT_MS = 400;  // input this recent cancels the countdown
inline constexpr std::uint64_t RESUME_AFTER_MS = 180'000;

// How long the user has left mouse and keyboard alone, as the scheduler
// counts it: the window system's idle time, but never more than the time
// since the program first asked (after start-up it begins at 0) or since the
// player last stopped the routine (a stop from the page is the user's input
// too, so a stopped run is not started again at the next tick).
class IdleTracker {
 public:
  // `system_idle`: the window system's idle time, none when unknown (then idle counts as 0).
  IdleTracker(std::function<std::optional<std::uint64_t>()> system_idle, core::Clock& clock)
      : system_idle_(std::move(system_idle)), clock_(&clock) {}
  std::uint64_t user_idle_ms();
  void note_user_action();

 private:
  std::function<std::optional<std::uint64_t>()> system_idle_;
  core::Clock* clock_;
  std::mutex mutex_;
  std::optional<core::MonoTime> since_;
};

// The program's tracker over the X screen-saver extension's idle time.
IdleTracker& program_idle_tracker();

struct SchedulerPorts {
  core::Clock* clock = nullptr;
  std::function<std::uint64_t()> idle_ms;           // user_idle_ms
  std::shared_ptr<platform::WindowSystem> windows;  // the game's window
  std::function<std::optional<std::filesystem::path>()> dir;
  std::function<std::expected<RoutineCatalog, std::string>()> catalog;
  std::function<std::optional<Json>()> counters;  // the shared counters poll
  std::function<void(const RunRequest&)> run;     // run_routine, on the caller's thread
  shell::Events* events = nullptr;                // "routine-countdown", "routine-cancelled"
};

// Whether anything is left to do today for the account: a collect task that
// is on, not a companion, not off today, with a known needs count above 0;
// or a battle line of a known kind that is not off today and is "ready".
bool has_work(const Catalog& catalog, const AccountCfg& account, const Json& counters, std::uint64_t now_ms);

// The trigger due now, or none; `store_done` receives a window occurrence
// that found no work (it is marked done and the tick ends).
struct TriggerChoice {
  std::optional<std::string> trigger;
  std::optional<std::string> done_without_work;
};
TriggerChoice choose_trigger(const Schedule& schedule, const AccountCfg& account, bool work, std::uint64_t idle_ms,
                             std::uint64_t now_ms);

// The account's record of a start: the window occurrence, the idle start or
// the resume, then windows_done pruned.
void record_start(AccountCfg& account, std::string_view trigger, std::uint64_t now_ms);

class RoutineScheduler {
 public:
  explicit RoutineScheduler(SchedulerPorts ports);
  // One round (the countdown and a run included); answers the wait before the next.
  std::chrono::milliseconds tick();
  void start() { worker_.start(SCHEDULER_PERIOD); }
  void stop() { worker_.stop(); }

 private:
  void start_run(const std::filesystem::path& dir, const std::string& ak, const std::string& trigger,
                 std::uint64_t now);
  void emit(std::string_view event, const Json& payload);

  SchedulerPorts ports_;
  core::PeriodicWorker worker_;
};

// The program's scheduler: started once at set-up over the real desktop and
// the live link; an orderly exit stops a run or countdown in progress and
// the worker. Later calls do nothing.
void start_routine_scheduler(shell::Events& events);

}  // namespace qz::app::routine
