#include "src/routine/commands.h"

#include <thread>

#include "core/calendar.h"
#include "core/flags.h"
#include "core/try.h"
#include "core/ui_log.h"
#include "src/routine/day_log.h"
#include "src/routine/env.h"
#include "src/routine/folder.h"
#include "src/routine/run.h"
#include "src/routine/settings.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::routine {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Mode;

namespace {

void emit_progress(const RunCommandDeps& deps, std::string_view kind, std::string_view text) {
  if (!deps.events) return;
  RoutineProgress p;
  p.kind = std::string(kind);
  p.text = std::string(text);
  try {
    deps.events->emit("routine", progress_json(p));
  } catch (...) {
  }
}

void stop_routine(const RunCommandDeps& deps) {
  request_routine_stop();
  if (deps.idle) deps.idle->note_user_action();
}

Answer routine_run(const RunCommandDeps& deps, bool dry, std::optional<std::vector<std::string>> only) {
  RunningClaim claim;
  if (!claim.claimed()) return std::unexpected(std::string("рутина уже выполняется"));
  core::ROUTINE_CANCEL.store(false);
  RunRequest request;
  request.trigger = std::string(BUTTON_TRIGGER);
  request.only = std::move(only);
  request.dry = dry;
  if (deps.threads) deps.threads->begin();
  try {
    std::thread([deps, request = std::move(request), claim = std::move(claim)]() mutable {
      routine_run_thread(deps, request);
      claim.release();
      if (deps.threads) deps.threads->end();
    }).detach();
  } catch (const std::exception& e) {
    // The claim stayed here and ends with this scope: the flag is clear again.
    if (deps.threads) deps.threads->end();
    return std::unexpected("не удалось запустить рутину: " + std::string(e.what()));
  }
  return nullptr;
}

bool routine_pause(const RunCommandDeps& deps, bool paused) {
  bool now_paused = false;
  if (core::ROUTINE_RUNNING.load())
    now_paused = paused;
  else
    now_paused = paused && core::PROGRAM_RUNNING.load();
  core::CLICKER_PAUSED.store(now_paused);
  if (now_paused)
    emit_progress(deps, "paused", "пауза — нажатий нет");
  else
    emit_progress(deps, "resumed", "продолжаю");
  return now_paused;
}

Answer routine_off(const RunCommandDeps& deps) {
  stop_routine(deps);
  const auto dir = deps.dir ? deps.dir() : std::nullopt;
  if (!dir) return std::unexpected(std::string("нет папки данных помощника"));
  auto saved = update_routine_settings(*dir, [](RoutineSettings& s) -> std::expected<void, std::string> {
    s.schedule.enabled = false;
    return {};
  });
  if (!saved) return std::unexpected(saved.error());
  emit_progress(deps, "off", "автозапуск выключен");
  return nullptr;
}

Answer routine_log(const RunCommandDeps& deps, const std::string& ak, std::optional<std::uint64_t> limit) {
  const auto dir = deps.dir ? deps.dir() : std::nullopt;
  const auto key = routine_account_key(ak);
  if (!dir || !key) return Json::array();
  const std::uint64_t now = deps.now_ms ? deps.now_ms() : core::now_ms();
  Json out = Json::array();
  for (auto& record : read_day_log_tail(*dir, *key, now, limit.value_or(LOG_LIMIT_DEFAULT)))
    out.push_back(std::move(record));
  return out;
}

}  // namespace

void RunThreads::begin() {
  std::lock_guard lock(mutex_);
  ++active_;
}

void RunThreads::end() {
  std::lock_guard lock(mutex_);
  if (active_ > 0) --active_;
  if (active_ == 0) idle_.notify_all();
}

bool RunThreads::wait_idle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return active_ == 0; });
}

void routine_run_thread(const RunCommandDeps& deps, const RunRequest& request) {
  try {
    if (deps.run) deps.run(request);
  } catch (const std::exception& e) {
    core::log_diag(std::string("routine run failed: ") + e.what());
    RunSummary summary;
    summary.dry = request.dry;
    summary.trigger = request.trigger;
    summary.error = "внутренняя ошибка: " + std::string(e.what());
    if (deps.events) {
      try {
        deps.events->emit("routine-done", run_summary_json(summary));
      } catch (...) {
      }
    }
  } catch (...) {
    core::log_diag("routine run failed");
  }
}

void register_routine_run_commands(shell::CommandTable& table, RunCommandDeps deps) {
  table.add({
      .name = "routine_confirm",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [](const Call&) -> Answer {
        core::ROUTINE_CONFIRMED.store(true);
        return nullptr;
      },
  });
  table.add({
      .name = "routine_run",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        shell::Args args(call);
        QZ_TRY(dry, args.boolean("dry"));
        QZ_TRY(only, args.opt_text_list("only"));
        return routine_run(deps, dry, std::move(only));
      },
  });
  table.add({
      .name = "routine_stop",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer {
        stop_routine(deps);
        return nullptr;
      },
  });
  table.add({
      .name = "routine_pause",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        shell::Args args(call);
        QZ_TRY(paused, args.boolean("paused"));
        return routine_pause(deps, paused);
      },
  });
  table.add({
      .name = "routine_off",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer { return routine_off(deps); },
  });
  // The day logs are read as a stream, off the event loop.
  table.add({
      .name = "routine_log",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        shell::Args args(call);
        QZ_TRY(ak, args.text("ak"));
        QZ_TRY(limit, args.opt_u64("limit"));
        return routine_log(deps, ak, limit);
      },
      .substitute = [](std::string_view) { return Json::array(); },
  });
}

namespace {

RunThreads& program_run_threads() {
  static RunThreads* threads = new RunThreads();
  return *threads;
}

const shell::SubsystemCommands registration("routine", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  static FlagRoutineEnv* env = new FlagRoutineEnv(system_env_ports());
  shell::Events* events = &ctx.events;
  RunCommandDeps deps;
  deps.events = events;
  deps.run = [events](const RunRequest& request) { run_routine(system_run_ports(*env, *events), request); };
  deps.dir = [] { return routine_dir(); };
  deps.now_ms = ctx.clock;
  deps.idle = &program_idle_tracker();
  deps.threads = &program_run_threads();
  register_routine_run_commands(table, std::move(deps));
  // An orderly exit stops a run started by the button and lets it keep its books.
  static core::ExitList::Registration on_exit = core::exit_list().add_worker("routine runs", [] {
    if (program_run_threads().wait_idle(std::chrono::milliseconds(0))) return;
    request_routine_stop();
    if (!program_run_threads().wait_idle(std::chrono::seconds(10))) core::log_diag("routine run still going at exit");
  });
});

}  // namespace

}  // namespace qz::app::routine
