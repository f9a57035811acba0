#include "src/routine/run.h"

#include <cmath>
#include <mutex>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/flags.h"
#include "core/saturate.h"
#include "core/ui_log.h"
#include "src/automation/commands.h"
#include "src/automation/window_input.h"
#include "src/routine/day_log.h"
#include "src/routine/day_ops.h"
#include "src/routine/folder.h"
#include "src/screen/game_window.h"

namespace qz::app::routine {

namespace {

std::mutex& run_lock() {
  static std::mutex lock;
  return lock;
}

void emit(const RunPorts& ports, std::string_view event, const Json& payload) {
  if (!ports.events) return;
  try {
    ports.events->emit(event, payload);
  } catch (...) {
  }
}

// The first admission check that fails, or none. Fills the request's aspect.
std::optional<std::string> admit(const RunPorts& ports, RunRequest& request) {
  if (core::PROGRAM_RUNNING.load()) return "уже выполняется программа помощника";
  if (!ports.windows) return "игра не запущена";
  const screen::GameWindow game = screen::find_game_window(*ports.windows);
  if (!game.running || game.hwnd == 0) return "игра не запущена";
  if (game.minimized) return "окно игры свёрнуто";
  if (auto other = screen::find_process_by_name(*ports.windows, OTHER_BOT_NAMES))
    return "запущен " + other->second + ": два бота в одной игре мешают друг другу — закройте его";
  if (!request.dry) {
    if (!core::ROUTINE_CONFIRMED.load())
      return "подтвердите автоматизацию на странице «Рутина» (один раз за запуск помощника)";
    if (!game.foreground && !(ports.bring_to_front && ports.bring_to_front(game.hwnd)))
      return "не удалось вывести окно игры на передний план — нажмите на игру и запустите снова";
  }
  const double w = game.client.w;
  const double h = game.client.h;
  request.aspect_ok = game.client.h > 0 && std::fabs(w / h - 1.6) <= 0.04;
  return std::nullopt;
}

template <typename Map, typename Value>
void copy_changed(Map& fresh, const Map& start, const Map& end) {
  for (const auto& [id, value] : end) {
    auto before = start.find(id);
    if (before == start.end() || !(before->second == value)) fresh[id] = value;
  }
}

template <typename Int>
Int moved(Int start, Int end) {
  return end > start ? end - start : 0;
}

}  // namespace

void merge_run_into(AccountCfg& fresh, const DayState& start_day, const AccountCfg& end) {
  reset_day_if_new(fresh.day, end.day.key);
  fresh.day.runs = add_u32(fresh.day.runs, moved(start_day.runs, end.day.runs));
  fresh.day.ms = core::saturating_add<std::uint64_t>(fresh.day.ms, moved(start_day.ms, end.day.ms));
  fresh.day.battles = add_u32(fresh.day.battles, moved(start_day.battles, end.day.battles));
  copy_changed<std::map<std::string, TaskDay>, TaskDay>(fresh.day.tasks, start_day.tasks, end.day.tasks);
  copy_changed<std::map<std::string, LineDay>, LineDay>(fresh.day.lines, start_day.lines, end.day.lines);
  fresh.paused = end.paused;
  fresh.interrupted = end.interrupted;
}

void add_run_to_stats(Stats& stats, const RunSummary& summary, std::uint64_t now_ms) {
  StatDay& day = stats.days[core::format_day(now_ms)];
  day.runs = add_u32(day.runs, 1);
  day.ms = core::saturating_add<std::uint64_t>(day.ms, summary.ms);
  day.taps = add_u32(day.taps, summary.taps);
  for (const auto& r : summary.tasks) {
    if (r.state != TaskState::Done && r.state != TaskState::Unchecked && r.state != TaskState::Unverified &&
        r.state != TaskState::Failed)
      continue;
    if (r.kind) {
      StatLine& line = day.lines[r.id];
      line.runs = add_u32(line.runs, 1);
      line.battles = add_u32(line.battles, r.battles);
      line.wins = add_u32(line.wins, r.wins);
      line.losses = add_u32(line.losses, r.losses);
      line.ms = core::saturating_add<std::uint64_t>(line.ms, r.ms);
      line.gems = add_u32(line.gems, r.gems);
      if (r.before && r.after)
        line.spent =
            core::saturating_add<std::int64_t>(line.spent, std::max<std::int64_t>(diff_i64(*r.before, *r.after), 0));
    } else {
      StatTask& task = day.tasks[r.id];
      task.runs = add_u32(task.runs, 1);
      task.count = core::saturating_add<std::int64_t>(task.count, core::saturate_int<std::int64_t>(r.count));
      if (r.state == TaskState::Done) task.verified = add_u32(task.verified, 1);
    }
  }
  if (!summary.res_before || !summary.res_after || !summary.res_before->is_object() || !summary.res_after->is_object())
    return;
  for (const auto& [name, value] : summary.res_before->items()) {
    const Json* later = core::find_member(*summary.res_after, name);
    if (!value.is_number_integer() || !later || !later->is_number_integer()) continue;
    const auto b = core::get_i64(value);
    const auto a = core::get_i64(*later);
    if (!b || !a || *a == *b) continue;
    auto& pair = day.res.try_emplace(name, std::array<std::int64_t, 2>{0, 0}).first->second;
    if (*a < *b)
      pair[0] = core::saturating_add<std::int64_t>(pair[0], diff_i64(*b, *a));
    else
      pair[1] = core::saturating_add<std::int64_t>(pair[1], diff_i64(*a, *b));
  }
}

void run_routine(const RunPorts& ports, RunRequest request) {
  RoutineEnv& env = *ports.env;
  auto progress = [&ports](const RoutineProgress& p) { emit(ports, "routine", progress_json(p)); };
  RunSummary summary;
  {
    std::unique_lock lock(run_lock());
    auto refusal = admit(ports, request);
    std::optional<std::filesystem::path> dir;
    std::optional<RoutineCatalog> catalog;
    if (!refusal) {
      dir = ports.dir ? ports.dir() : std::nullopt;
      if (dir && ports.catalog)
        if (auto loaded = ports.catalog()) catalog = std::move(*loaded);
      if (!dir || !catalog) refusal = "нет папки данных помощника";
    }
    if (refusal) {
      RoutineProgress p;
      p.kind = "stop";
      p.text = *refusal;
      progress(p);
      summary.dry = request.dry;
      summary.trigger = request.trigger;
      summary.error = std::move(refusal);
      lock.unlock();
      emit(ports, "routine-done", run_summary_json(summary));
      return;
    }

    const RoutineSettings settings = load_routine_settings(*dir);
    const CurrentAccount current = load_account_cfg(*dir, [&env] { return env.game_state(); });
    AccountCfg account = current.cfg;
    reset_day_if_new(account.day, core::format_day(env.now()));
    const DayState start_day = account.day;
    const RunContext context{catalog->catalog, catalog->programs, settings};
    summary = run_routine_tasks(env, context, account, request, progress);
    const std::uint64_t now = env.now();

    if (!request.dry) {
      auto saved = update_account_cfg(*dir, current.ak, [&](AccountCfg& fresh) -> std::expected<void, std::string> {
        merge_run_into(fresh, start_day, account);
        return {};
      });
      if (!saved) core::log_diag("routine: account file not saved: " + saved.error());
    }
    const std::filesystem::path logs = routine_logs_dir(*dir);
    prune_day_logs(logs, now);
    std::vector<Json> records;
    for (const auto& r : summary.tasks) records.push_back(task_log_record(now, current.ak, r, summary.dry));
    records.push_back(run_log_record(now, current.ak, summary));
    append_day_log(*dir, now, records);
    if (!request.dry && current.ak != NOMEM_KEY) {
      auto stats = update_stats_file(*dir, current.ak, now, [&](Stats& s) { add_run_to_stats(s, summary, now); });
      if (!stats) core::log_diag("routine: statistics not saved: " + stats.error());
    }
  }
  emit(ports, "routine-done", run_summary_json(summary));
}

RunPorts system_run_ports(RoutineEnv& env, shell::Events& events) {
  RunPorts ports;
  ports.env = &env;
  ports.windows = screen::system_screen_ports().windows;
  ports.bring_to_front = [](platform::WindowHandle window) {
    return automation::bring_game_to_front(automation::system_device_ports(), window);
  };
  ports.dir = [] { return routine_dir(); };
  ports.catalog = [] { return load_routine_catalog(); };
  ports.events = &events;
  return ports;
}

}  // namespace qz::app::routine
