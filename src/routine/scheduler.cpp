#include "src/routine/scheduler.h"

#include "core/calendar.h"
#include "core/flags.h"
#include "core/ui_log.h"
#include "platform/input.h"
#include "src/routine/day_ops.h"
#include "src/routine/env.h"
#include "src/routine/folder.h"
#include "src/routine/run.h"
#include "src/screen/game_window.h"
#include "src/screen/ports.h"

namespace qz::app::routine {

namespace {

constexpr std::string_view WINDOW_PREFIX = "window:";

}  // namespace

std::uint64_t IdleTracker::user_idle_ms() {
  const auto system = system_idle_ ? system_idle_() : std::nullopt;
  std::lock_guard lock(mutex_);
  const core::MonoTime now = clock_->mono();
  if (!since_) since_ = now;
  if (!system) return 0;
  const auto observed = std::chrono::duration_cast<std::chrono::milliseconds>(now - *since_).count();
  return std::min<std::uint64_t>(*system, observed > 0 ? static_cast<std::uint64_t>(observed) : 0);
}

void IdleTracker::note_user_action() {
  std::lock_guard lock(mutex_);
  since_ = clock_->mono();
}

IdleTracker& program_idle_tracker() {
  static IdleTracker* tracker =
      new IdleTracker([input = platform::x11_input_system()] { return input->idle_ms(); }, core::system_clock());
  return *tracker;
}

bool has_work(const Catalog& catalog, const AccountCfg& account, const Json& counters, std::uint64_t now_ms) {
  auto off_today = [&](const std::string& id) {
    auto it = account.day.tasks.find(id);
    return it != account.day.tasks.end() && it->second.off;
  };
  for (const auto& task : catalog.tasks) {
    if (task.group != "collect" || task.companion || !task_is_on(task, account) || off_today(task.id) || !task.needs)
      continue;
    if (auto n = needs_count(*task.needs, counters); n && *n > 0) return true;
  }
  for (const auto& line : line_defaults(catalog, account)) {
    if (off_today(line.id)) continue;
    const Kind* kind = find_kind(catalog, line.kind);
    if (!kind) continue;
    LineDay day;
    if (auto it = account.day.lines.find(line.id); it != account.day.lines.end()) day = it->second;
    if (task_state_word(*kind, line, day, &counters, now_ms).word == "ready") return true;
  }
  return false;
}

TriggerChoice choose_trigger(const Schedule& schedule, const AccountCfg& account, bool work, std::uint64_t idle_ms,
                             std::uint64_t now_ms) {
  TriggerChoice choice;
  const std::uint64_t idle_needed = static_cast<std::uint64_t>(schedule.idle_min) * 60'000;
  const bool idle_enough = idle_ms >= idle_needed;
  if (idle_enough) {
    for (const auto& window : schedule.windows) {
      if (!window.on) continue;
      auto key = window_bounds(window, now_ms);
      if (!key || account.windows_done.contains(*key)) continue;
      if (work)
        choice.trigger = std::string(WINDOW_PREFIX) + *key;
      else
        choice.done_without_work = *key;
      return choice;
    }
    const std::uint64_t since_idle_run = now_ms > account.last_idle_run ? now_ms - account.last_idle_run : 0;
    if (schedule.idle_any && work && since_idle_run >= static_cast<std::uint64_t>(schedule.idle_gap_min) * 60'000) {
      choice.trigger = "idle";
      return choice;
    }
  }
  const std::uint64_t since_cut = now_ms > account.interrupted ? now_ms - account.interrupted : 0;
  if (work && account.interrupted != 0 && schedule.resume &&
      core::format_day(account.interrupted) == core::format_day(now_ms) && since_cut >= RESUME_AFTER_MS && idle_enough)
    choice.trigger = "resume";
  return choice;
}

void record_start(AccountCfg& account, std::string_view trigger, std::uint64_t now_ms) {
  if (trigger.starts_with(WINDOW_PREFIX))
    account.windows_done[std::string(trigger.substr(WINDOW_PREFIX.size()))] = now_ms;
  else if (trigger == "resume")
    account.interrupted = 0;
  else
    account.last_idle_run = now_ms;
  prune_windows_done(account, now_ms);
}

RoutineScheduler::RoutineScheduler(SchedulerPorts ports)
    : ports_(std::move(ports)),
      worker_(
          "routine scheduler", [this] { return tick(); }, ports_.clock ? *ports_.clock : core::system_clock()) {
  if (!ports_.clock) ports_.clock = &core::system_clock();
}

void RoutineScheduler::emit(std::string_view event, const Json& payload) {
  if (!ports_.events) return;
  try {
    ports_.events->emit(event, payload);
  } catch (...) {
  }
}

std::chrono::milliseconds RoutineScheduler::tick() {
  const std::uint64_t idle = ports_.idle_ms ? ports_.idle_ms() : 0;
  if (core::ROUTINE_RUNNING.load() || !core::ROUTINE_CONFIRMED.load()) return SCHEDULER_PERIOD;
  const auto dir = ports_.dir ? ports_.dir() : std::nullopt;
  if (!dir || !ports_.catalog) return SCHEDULER_PERIOD;
  auto catalog = ports_.catalog();
  if (!catalog) return SCHEDULER_PERIOD;
  const RoutineSettings settings = load_routine_settings(*dir);
  if (!settings.schedule.enabled || !ports_.windows) return SCHEDULER_PERIOD;
  const screen::GameWindow game = screen::find_game_window(*ports_.windows);
  if (!game.running || game.hwnd == 0 || game.minimized || !game.foreground) return SCHEDULER_PERIOD;

  CurrentAccount current = load_account_cfg(*dir, ports_.counters);
  if (!current.counters || current.ak == NOMEM_KEY || current.cfg.paused) return SCHEDULER_PERIOD;
  const std::uint64_t now = ports_.clock->wall_ms();
  reset_day_if_new(current.cfg.day, core::format_day(now));

  const bool work = has_work(catalog->catalog, current.cfg, *current.counters, now);
  const TriggerChoice choice = choose_trigger(settings.schedule, current.cfg, work, idle, now);
  if (choice.done_without_work) {
    // The occurrence found nothing to do: it never starts a run later.
    auto saved = update_account_cfg(*dir, current.ak, [&](AccountCfg& fresh) -> std::expected<void, std::string> {
      fresh.windows_done[*choice.done_without_work] = now;
      prune_windows_done(fresh, now);
      return {};
    });
    if (!saved) core::log_diag("routine scheduler: account file not saved: " + saved.error());
    return SCHEDULER_PERIOD;
  }
  if (choice.trigger) start_run(*dir, current.ak, *choice.trigger, now);
  return SCHEDULER_PERIOD;
}

void RoutineScheduler::start_run(const std::filesystem::path& dir, const std::string& ak, const std::string& trigger,
                                 std::uint64_t now) {
  RunningClaim claim;
  if (!claim.claimed()) return;
  core::ROUTINE_CANCEL.store(false);
  Json countdown = Json::object();
  countdown["in_s"] = 10;
  countdown["trigger"] = trigger;
  emit("routine-countdown", countdown);
  for (int i = 0; i < COUNTDOWN_STEPS; ++i) {
    ports_.clock->sleep(COUNTDOWN_STEP);
    const std::uint64_t idle = ports_.idle_ms ? ports_.idle_ms() : 0;
    if (idle < COUNTDOWN_INPUT_MS || core::ROUTINE_CANCEL.load()) {
      Json cancelled = Json::object();
      cancelled["trigger"] = trigger;
      emit("routine-cancelled", cancelled);
      return;  // the claim ends here
    }
  }
  auto saved = update_account_cfg(dir, ak, [&](AccountCfg& fresh) -> std::expected<void, std::string> {
    record_start(fresh, trigger, now);
    return {};
  });
  if (!saved) core::log_diag("routine scheduler: account file not saved: " + saved.error());
  RunRequest request;
  request.trigger = trigger;
  if (ports_.run) ports_.run(request);
}

void start_routine_scheduler(shell::Events& events) {
  static std::once_flag once;
  std::call_once(once, [&events] {
    // Process-wide, never destroyed: the exit list stops it.
    static FlagRoutineEnv* env = new FlagRoutineEnv(system_env_ports());
    SchedulerPorts ports;
    ports.clock = &core::system_clock();
    ports.idle_ms = [] { return program_idle_tracker().user_idle_ms(); };
    ports.windows = screen::system_screen_ports().windows;
    ports.dir = [] { return routine_dir(); };
    ports.catalog = [] { return load_routine_catalog(); };
    ports.counters = [] { return env->game_state(); };
    ports.run = [&events](const RunRequest& request) { run_routine(system_run_ports(*env, events), request); };
    ports.events = &events;
    static RoutineScheduler* scheduler = new RoutineScheduler(std::move(ports));
    static core::ExitList::Registration registration = core::exit_list().add_worker("routine scheduler", [] {
      // A countdown or a run in progress ends within a moment; the run still keeps its books.
      request_routine_stop();
      scheduler->stop();
    });
    scheduler->start();
  });
}

}  // namespace qz::app::routine
