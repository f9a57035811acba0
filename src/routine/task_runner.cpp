#include "src/routine/task_runner.h"

#include <algorithm>

#include "src/automation/options.h"
#include "src/routine/day_ops.h"

namespace qz::app::routine {

namespace {

constexpr int AFTER_READINGS = 8;
constexpr std::uint64_t FIRST_READING_MS = 1500;
constexpr std::uint64_t LATER_READING_MS = 1000;
constexpr std::uint64_t SETTLE_MS = 900;

bool has_option(const std::vector<OptionDecl>& options, std::string_view key) {
  return std::ranges::any_of(options, [&](const OptionDecl& o) { return o.key == key; });
}

bool taps_at_points(const Program& program) {
  return std::ranges::any_of(program.steps, [](const Step& s) { return std::holds_alternative<automation::TapAt>(s); });
}

std::optional<std::int64_t> needs_of(const CatalogTask& task, const Json* counters) {
  if (!task.needs || !counters) return std::nullopt;
  return needs_count(*task.needs, *counters);
}

// Readings after the program until one differs from `before`: the last one
// obtained, or none when none worked.
std::optional<std::int64_t> poll_after(RunState& state, std::int64_t before,
                                       const std::function<std::optional<std::int64_t>(const Json*)>& read) {
  std::optional<std::int64_t> last;
  for (int i = 0; i < AFTER_READINGS; ++i) {
    state.env.sleep(i == 0 ? FIRST_READING_MS : LATER_READING_MS);
    auto doc = state.env.game_state();
    auto value = read(doc ? &*doc : nullptr);
    if (!value) continue;
    last = value;
    if (*value != before) break;
  }
  return last;
}

}  // namespace

bool game_gone(std::string_view error) {
  return error.find("игра не запущена") != std::string_view::npos ||
         error.find("окно игры пропало") != std::string_view::npos ||
         error.find("окно игры свёрнуто") != std::string_view::npos;
}

bool is_stop(std::string_view error) { return error.starts_with("остановлено"); }

void note_skip(RunState& state, const std::string& id, const std::optional<std::string>& kind, TaskState result_state,
               const std::string& note) {
  state.report(id, "skip", note);
  TaskResult r = fresh_result(id, note);
  r.state = result_state;
  r.kind = kind;
  state.summary.tasks.push_back(std::move(r));
}

StopText return_home(RunState& state, TaskResult& result, const ProgressCallback& progress) {
  const ProgramResult home = state.env.run_program(state.home, Json{{"dry_run", state.dry()}}, progress);
  result.taps = add_u32(result.taps, home.taps);
  if (!home.error) return std::nullopt;
  result.note = shorten_note(*home.error);
  if (is_stop(*home.error)) return *home.error;
  return "не удалось выйти на главный экран — рутина остановлена (" + result.note + ")";
}

std::expected<Json, std::string> task_program_options(const std::vector<OptionDecl>& program_options,
                                                      const std::vector<OptionDecl>& task_options, const Json& given,
                                                      bool dry, std::uint32_t gem_budget) {
  auto resolved = automation::resolve_program_options(program_options, std::nullopt);
  if (!resolved) return std::unexpected(resolved.error());
  Json options = std::move(*resolved);
  for (const auto& decl : task_options) {
    const Json* given_value = given.is_object() ? core::find_member(given, decl.key) : nullptr;
    auto value = automation::normalize_option_value(decl, given_value ? *given_value : decl.default_value);
    if (!value) {
      value = automation::normalize_option_value(decl, decl.default_value);
      if (!value) return std::unexpected(value.error());
    }
    if (has_option(program_options, decl.key)) options[decl.key] = std::move(*value);
  }
  if (has_option(program_options, "gems_mode")) options["gems_mode"] = gem_budget > 0;
  if (has_option(program_options, "gems_max")) options["gems_max"] = gem_budget;
  if (has_option(program_options, "refresh_free_only")) options["refresh_free_only"] = true;
  options["dry_run"] = dry;
  return options;
}

std::optional<Program> nav_program(const std::map<std::string, std::vector<Step>>& nav, std::string_view name) {
  auto it = nav.find(std::string(name));
  if (it == nav.end()) return std::nullopt;
  Program p;
  p.id = "nav-" + std::string(name);
  p.title = std::string(name);
  p.title_en = std::string(name);
  p.group = "collect";
  p.steps = it->second;
  return p;
}

StopText run_routine_task(RunState& state, AccountCfg& account, const CatalogTask& task, const Json& given,
                          const std::optional<std::string>& kind, std::uint32_t gem_budget) {
  RoutineEnv& env = state.env;
  const bool dry = state.dry();
  const std::uint64_t t0 = env.now();
  if (env.stop_requested()) return "остановлено";

  // 2-4: switched off for the day, no time, no program.
  if (!dry) {
    auto it = account.day.tasks.find(task.id);
    if (it != account.day.tasks.end() && it->second.off) {
      note_skip(state, task.id, kind, TaskState::Off,
                "выключено до завтра: " + (it->second.note.empty() ? std::string("сбои") : it->second.note));
      return std::nullopt;
    }
    if (!state.time_left()) {
      note_skip(state, task.id, kind, TaskState::Off, std::string(NO_TIME));
      return std::nullopt;
    }
  }
  const Program* program = task.program ? find_program(state.context.programs, *task.program) : nullptr;
  if (!program) {
    note_skip(state, task.id, kind, TaskState::Failed, "нет программы");
    return std::nullopt;
  }
  if (env.battle_in_progress()) return std::string(BATTLE_STARTED);

  // 6-8: what memory says before.
  const Json* snapshot = state.refresh_snapshot();
  const std::optional<std::int64_t> needs = needs_of(task, snapshot);
  const std::optional<std::int64_t> gems_before = resource_reading(snapshot, "gems");
  const bool battle_task = task.group == "battle";
  if (battle_task) {
    if (!needs) {
      note_skip(state, task.id, kind, TaskState::Skipped,
                "бои — только когда помощник читает память игры (жетоны и итог боя)");
      return std::nullopt;
    }
    if (*needs == 0) {
      note_skip(state, task.id, kind, TaskState::Skipped, "жетонов нет");
      return std::nullopt;
    }
  } else if (needs && *needs == 0) {
    note_skip(state, task.id, kind, TaskState::Skipped, "нечего забирать");
    return std::nullopt;
  }
  if (taps_at_points(*program) && !state.request.aspect_ok) {
    note_skip(state, task.id, kind, TaskState::Off,
              "окно игры не 16:10 — значки по координатам не попадут; поменяйте размер окна");
    return std::nullopt;
  }

  // 9-10: options.
  auto options = task_program_options(program->options, task.options, given, dry, gem_budget);
  if (!options) {
    note_skip(state, task.id, kind, TaskState::Failed, options.error());
    return std::nullopt;
  }
  if (battle_task) {
    std::int64_t max_battles = automation::option_u64(*options, "max_battles");
    if (gem_budget == 0) max_battles = std::min(std::max<std::int64_t>(*needs, 0), max_battles);
    (*options)["max_battles"] = std::max<std::int64_t>(max_battles, 1);
  }

  // 11-15: the way home, the navigation, the program.
  TaskResult result = fresh_result(task.id);
  result.kind = kind;
  result.before = needs;
  state.report(task.id, "task", std::string(dry_prefix(state)) + task.title);
  const ProgressCallback forward = state.forward(task.id);
  if (auto stop = return_home(state, result, forward)) {
    state.summary.tasks.push_back(std::move(result));
    return stop;
  }
  std::optional<std::string> error;
  std::uint32_t tokens_bought = 0;
  std::optional<Program> nav = task.nav ? nav_program(state.context.catalog.nav, *task.nav) : std::nullopt;
  if (nav) {
    const ProgramResult r = env.run_program(*nav, Json{{"dry_run", dry}}, forward);
    result.taps = add_u32(result.taps, r.taps);
    error = r.error;
  }
  if (!error) {
    const ProgramResult r = env.run_program(*program, *options, forward);
    result.taps = add_u32(result.taps, r.taps);
    error = r.error;
    if (r.statistics) {
      result.battles = r.statistics->counters.battles;
      result.wins = r.statistics->counters.wins;
      result.losses = r.statistics->counters.losses;
      result.gems = r.statistics->counters.gems_spent;
      tokens_bought = r.statistics->counters.tokens_bought;
    }
  }
  state.ran = true;

  StopText stop;
  if (dry) {
    // 16: a check run counts nothing.
    result.state = TaskState::Dry;
    if (error)
      result.note = "остановился бы: " + shorten_note(*error);
    else if (needs)
      result.note = fill("по памяти есть работа: {}", *needs);
    else
      result.note = "память не читается — запустил бы без проверки";
  } else if (error) {
    // 17: a failure; two in a row switch the task off for the day.
    result.note = shorten_note(*error);
    TaskDay& day = account.day.tasks[task.id];
    day.runs = add_u32(day.runs, 1);
    day.fails = add_u32(day.fails, 1);
    day.last_t = env.now();
    day.battles = add_u32(day.battles, result.battles);
    day.wins = add_u32(day.wins, result.wins);
    day.losses = add_u32(day.losses, result.losses);
    if (day.fails > 1) {
      day.off = true;
      day.note = "два сбоя подряд";
    }
    account.day.battles = add_u32(account.day.battles, result.battles);
    state.fails_in_run = add_u32(state.fails_in_run, 1);
    state.report(task.id, "fail", result.note);
    if (is_stop(*error)) stop = *error;
  } else {
    // 18: what memory says after.
    std::optional<std::int64_t> after;
    if (needs) {
      after = poll_after(state, *needs, [&](const Json* doc) { return needs_of(task, doc); });
      result.after = after;
    }
    TaskDay& day = account.day.tasks[task.id];
    day.runs = add_u32(day.runs, 1);
    day.last_t = env.now();
    day.battles = add_u32(day.battles, result.battles);
    day.wins = add_u32(day.wins, result.wins);
    day.losses = add_u32(day.losses, result.losses);
    account.day.battles = add_u32(account.day.battles, result.battles);

    if (!needs) {
      result.state = TaskState::Unchecked;
      result.note = "без проверки памятью";
      day.fails = 0;
    } else if (!after) {
      result.state = TaskState::Unverified;
      result.note = "память после прогона не прочиталась";
    } else if (task.needs == Needs::ArenaTokens || task.needs == Needs::TagTokens) {
      const std::int64_t spent = diff_i64(*needs, *after);
      const std::int64_t b = result.battles;
      const std::int64_t charged = core::saturating_add<std::int64_t>(spent, tokens_bought);
      if (b > 0 && (charged > b || core::saturating_add<std::int64_t>(charged, 1) < b)) {
        result.state = TaskState::Unverified;
        result.note = fill("жетонов списано {}, боёв {} — не сходится", spent, b);
      } else {
        result.state = TaskState::Done;
        result.count = result.battles;
        result.note = fill("боёв {}: побед {}, поражений {}", result.battles, result.wins, result.losses);
        day.verified = add_u32(day.verified, 1);
        day.count = core::saturating_add<std::int64_t>(day.count, result.battles);
        day.fails = 0;
      }
    } else {
      const std::int64_t d = diff_i64(*needs, *after);
      if (d > 0) {
        result.state = TaskState::Done;
        result.count = static_cast<std::uint64_t>(d);
        result.note = fill("забрано {}", d);
        day.verified = add_u32(day.verified, 1);
        day.count = core::saturating_add<std::int64_t>(day.count, d);
        day.fails = 0;
      } else {
        result.state = TaskState::Unverified;
        result.note = "счётчик в памяти не изменился";
      }
    }
    if (result.gems > 0) {
      auto doc = env.game_state();
      const auto gems_now = resource_reading(doc ? &*doc : nullptr, "gems");
      if (gems_before && gems_now && diff_i64(*gems_before, *gems_now) != static_cast<std::int64_t>(result.gems)) {
        result.state = TaskState::Unverified;
        result.note = fill("самоцветов по памяти списано {}, а насчитано {} — траты выключены до завтра",
                           diff_i64(*gems_before, *gems_now), result.gems);
      }
    }
    if (result.state == TaskState::Unverified) {
      day.unverified = add_u32(day.unverified, 1);
      day.off = true;
      day.note = "не подтверждено: " + result.note;
      state.fails_in_run = add_u32(state.fails_in_run, 1);
    }
    state.report(task.id, "result", result.note);
  }

  // 19: the tail.
  const std::uint64_t now = env.now();
  result.ms = now > t0 ? now - t0 : 0;
  state.summary.taps = add_u32(state.summary.taps, result.taps);
  const bool failed = result.state == TaskState::Failed;
  state.summary.tasks.push_back(std::move(result));
  if (stop) return stop;
  if (!dry && state.fails_in_run >= 3) {
    account.paused = true;
    return std::string(THREE_FAILS);
  }
  if (failed) state.report(std::nullopt, "info", "следующая задача начнётся с главного экрана");
  env.sleep(dry ? 0 : SETTLE_MS);
  return std::nullopt;
}

}  // namespace qz::app::routine
