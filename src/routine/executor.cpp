#include "src/routine/executor.h"

#include <algorithm>
#include <numeric>

#include "core/calendar.h"
#include "core/saturate.h"
#include "src/routine/day_ops.h"

namespace qz::app::routine {

namespace {

bool named_in(const std::optional<std::vector<std::string>>& only, std::string_view id) {
  return only && std::ranges::find(*only, id) != only->end();
}

std::optional<Json> resources_copy(const std::optional<Json>& counters) {
  const Json* section = counters_section(counters ? &*counters : nullptr, "resources");
  return section ? std::optional<Json>(*section) : std::nullopt;
}

// A refusal before any item: no result, nothing booked.
RunSummary refuse(RunState& state, std::string error) {
  state.report(std::nullopt, "stop", error);
  const std::uint64_t now = state.env.now();
  state.summary.ms = now > state.start ? now - state.start : 0;
  state.summary.error = std::move(error);
  return std::move(state.summary);
}

std::string closing_text(const RunSummary& summary) {
  if (summary.dry) {
    const auto looked =
        std::ranges::count_if(summary.tasks, [](const TaskResult& r) { return r.state == TaskState::Dry; });
    return fill("проверка без нажатий: просмотрено задач {}, остальные пропущены (подробности выше)", looked);
  }
  std::string parts;
  for (const auto& r : summary.tasks) {
    if (r.state != TaskState::Done && r.state != TaskState::Unchecked && r.state != TaskState::Unverified) continue;
    if (!parts.empty()) parts += " · ";
    parts += r.battles > 0 ? fill("{} {} боёв", r.id, r.battles) : fill("{} {}", r.id, r.count);
  }
  return parts.empty() ? "готово: собирать было нечего" : "готово: " + parts;
}

}  // namespace

bool task_selected(const RunRequest& request, const AccountCfg& account, const CatalogTask& task) {
  if (task.group != "collect" || task.planned) return false;
  if (request.only) return named_in(request.only, task.id);
  return task_is_on(task, account);
}

RunSummary run_routine_tasks(RoutineEnv& env, const RunContext& context, AccountCfg& account, const RunRequest& request,
                             const ProgressFn& progress) {
  RunState state(env, context, request, progress);
  state.start = env.now();
  state.summary.trigger = request.trigger;
  state.summary.dry = request.dry;
  reset_day_if_new(account.day, core::format_day(state.start));

  if (env.battle_in_progress()) return refuse(state, "идёт бой — рутина не начинается во время боя");
  state.caps = minute_caps(context.settings);
  state.day_ms_at_start = account.day.ms;
  if (!request.dry && account.day.ms >= state.caps.day_ms)
    return refuse(state, fill("на сегодня лимит автоматизации исчерпан ({} мин)", state.caps.day_ms / MINUTE_MS));

  state.snapshot = env.game_state();
  state.fresh = true;
  state.summary.res_before = resources_copy(state.snapshot);
  state.summary.memory = state.summary.res_before.has_value();
  auto home = nav_program(context.catalog.nav, "home");
  if (!home) return refuse(state, "internal: no home");
  state.home = std::move(*home);

  // The collect tasks in a random order, the companions last.
  std::vector<const CatalogTask*> tasks;
  for (const auto& task : context.catalog.tasks)
    if (task_selected(request, account, task)) tasks.push_back(&task);
  std::vector<std::size_t> order(tasks.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  env.shuffle(order);
  std::vector<const CatalogTask*> shuffled;
  for (std::size_t i : order)
    if (i < tasks.size()) shuffled.push_back(tasks[i]);
  std::ranges::stable_sort(shuffled, {}, [](const CatalogTask* t) { return t->companion; });

  std::vector<LineCfg> lines;
  for (auto& line : line_defaults(context.catalog, account))
    if (request.only ? named_in(request.only, line.id) : line.on) lines.push_back(std::move(line));

  state.report(std::nullopt, "info",
               fill("{}рутина: задач {}, боёв {}", dry_prefix(state), shuffled.size(), lines.size()));

  StopText error;
  for (const CatalogTask* task : shuffled) {
    if (task->companion && !state.ran && !named_in(request.only, task->id) && !request.dry) {
      note_skip(state, task->id, std::nullopt, TaskState::Skipped,
                "собирается вместе с почтой и заданиями, отдельно не запускается");
      continue;
    }
    Json given = Json::object();
    if (auto it = account.tasks.find(task->id); it != account.tasks.end()) given = it->second.opts;
    error = run_routine_task(state, account, *task, given, std::nullopt, 0);
    if (error) break;
  }
  if (!error)
    for (const auto& line : lines) {
      error = run_line(state, account, line);
      if (error) break;
    }

  // Closing.
  const bool stopped_or_gone = error && (is_stop(*error) || game_gone(*error));
  if (!request.dry && state.ran && !stopped_or_gone) {
    const ProgramResult home_run = env.run_program(state.home, Json{{"dry_run", false}}, [](const ProgramProgress&) {});
    state.summary.taps = add_u32(state.summary.taps, home_run.taps);
  }
  state.summary.res_after = resources_copy(env.game_state());
  const std::uint64_t now = env.now();
  const std::uint64_t elapsed = now > state.start ? now - state.start : 0;
  if (!request.dry) {
    account.day.runs = add_u32(account.day.runs, 1);
    account.day.ms = core::saturating_add<std::uint64_t>(account.day.ms, elapsed);
    if (request.trigger == "button" && !error) account.paused = false;
    account.interrupted = error && game_gone(*error) ? env.now() : 0;
  }
  state.summary.ms = elapsed;
  state.summary.ok = !error;
  if (error) {
    state.report(std::nullopt, "stop", *error);
    state.summary.error = error;
  } else {
    state.report(std::nullopt, "done", closing_text(state.summary));
  }
  return std::move(state.summary);
}

}  // namespace qz::app::routine
