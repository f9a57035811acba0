#include "src/routine/line_runner.h"

#include <algorithm>

#include "src/routine/day_ops.h"

namespace qz::app::routine {

namespace {

constexpr int MAX_PROGRAM_RUNS = 8;
constexpr std::uint64_t NEXT_RUN_MS = 600;
constexpr std::uint64_t SETTLE_MS = 900;
constexpr int AFTER_READINGS = 8;
constexpr std::uint32_t ARENA_MAX_BATTLES = 50;
constexpr std::uint32_t PVE_MAX_BATTLES = 100;

std::uint32_t ceiling_of(const LineCfg& line, const LineDay& day) {
  return line.mode == LineMode::Next ? std::max(day.top, line.stage) : line.stage;
}

// What is left of a limit after `used`, at least 1.
std::uint32_t left_of(std::uint32_t limit, std::uint32_t used) { return limit > used ? limit - used : 1; }

struct Stepping {
  const Kind& kind;
  const LineCfg& line;
  std::uint32_t stage_count;
};

// One battle's outcome into today's counters (the step rules apply to stage
// kinds only; the defeat limit to every kind). Answers a stop text when the
// defeat limit ends the line's day.
std::optional<std::string> count_battle(const Stepping& s, LineDay& day, std::uint8_t outcome) {
  const bool stages = s.kind.pick == "stage";
  const std::uint32_t c = current_stage(s.line, day);
  if (outcome == 1) {
    day.wins = add_u32(day.wins, 1);
    day.loss_row = 0;
    day.down_row = 0;
    if (!stages) return std::nullopt;
    const std::uint32_t ceiling = ceiling_of(s.line, day);
    if (c < ceiling) {
      day.win_row = add_u32(day.win_row, 1);
      if (s.line.up_after > 0 && day.win_row >= s.line.up_after) {
        day.win_row = 0;
        day.stage = c + 1;
      }
    } else if (s.line.mode == LineMode::Next && c < s.stage_count) {
      day.win_row = 0;
      day.stage = c + 1;
      day.top = c + 1;
    }
    return std::nullopt;
  }
  if (outcome == 0) {
    day.losses = add_u32(day.losses, 1);
    day.win_row = 0;
    day.loss_row = add_u32(day.loss_row, 1);
    day.down_row = add_u32(day.down_row, 1);
    if (s.line.max_defeats > 0 && day.loss_row >= s.line.max_defeats) {
      day.done = true;
      day.why = fill("поражений подряд: {}", day.loss_row);
      return day.why;
    }
    if (stages && s.kind.down_up && s.line.down_after > 0 && c >= 2 && day.down_row >= s.line.down_after) {
      day.down_row = 0;
      day.stage = c - 1;
    }
  }
  return std::nullopt;
}

// The stage of a battle in memory against the line's choice.
bool stage_matches(std::uint64_t s, const std::vector<std::int64_t>& regions, const Choice* difficulty, bool by_stage,
                   std::uint32_t s0) {
  const auto region = static_cast<std::int64_t>(s / 10'000);
  if (std::ranges::find(regions, region) == regions.end()) return false;
  if (difficulty && difficulty->code && static_cast<std::int64_t>((s / 1'000) % 10) != *difficulty->code) return false;
  if (by_stage && s0 > 0 && s % 1'000 != s0) return false;
  return true;
}

std::string hour_text(const Json& value) {
  std::uint64_t hour = 0;
  if (value.is_number_integer())
    if (auto ms = core::get_u64(value)) hour = (*ms / 3'600'000) % 24;
  return (hour < 10 ? "0" : "") + std::to_string(hour);
}

StopText finish(RunState& state, AccountCfg& account, TaskResult result, const StopText& error) {
  state.summary.taps = add_u32(state.summary.taps, result.taps);
  state.summary.tasks.push_back(std::move(result));
  if (error && is_stop(*error)) return error;
  if (!state.dry() && state.fails_in_run >= 3) {
    account.paused = true;
    return std::string(THREE_FAILS);
  }
  state.env.sleep(state.dry() ? 0 : SETTLE_MS);
  return std::nullopt;
}

StopText run_arena_line(RunState& state, AccountCfg& account, const LineCfg& line, const Kind& kind, LineDay day) {
  const CatalogTask* task = find_task(state.context.catalog, *kind.task);
  if (!task) {
    note_skip(state, line.id, kind.id, TaskState::Failed, "нет задачи арены");
    return std::nullopt;
  }
  Json given = Json::object();
  given["max_battles"] =
      line.max_battles == 0 ? ARENA_MAX_BATTLES : std::min(ARENA_MAX_BATTLES, left_of(line.max_battles, day.battles));
  given["max_losses"] = std::min(line.max_defeats, ARENA_MAX_BATTLES);
  const std::uint32_t budget = state.dry() || line.gems <= day.gems ? 0 : line.gems - day.gems;

  const std::size_t before = state.summary.tasks.size();
  StopText error = run_routine_task(state, account, *task, given, kind.id, budget);
  if (state.dry() || state.summary.tasks.size() == before) return error;
  const TaskResult& r = state.summary.tasks.back();
  if (r.id != line.id ||
      !(r.state == TaskState::Done || r.state == TaskState::Unverified || r.state == TaskState::Failed))
    return error;
  day.battles = add_u32(day.battles, r.battles);
  day.wins = add_u32(day.wins, r.wins);
  day.losses = add_u32(day.losses, r.losses);
  day.gems = add_u32(day.gems, r.gems);
  day.runs = add_u32(day.runs, 1);
  day.ms = core::saturating_add<std::uint64_t>(day.ms, r.ms);
  day.last_t = state.env.now();
  if (r.before && r.after)
    day.spent = core::saturating_add<std::int64_t>(day.spent, std::max<std::int64_t>(diff_i64(*r.before, *r.after), 0));
  if (r.state == TaskState::Unverified && r.gems > 0) day.gems = line.gems;
  if (line.max_defeats > 0 && r.losses >= line.max_defeats) {
    day.done = true;
    day.why = fill("поражений: {}", r.losses);
  } else if (line.max_battles > 0 && day.battles >= line.max_battles) {
    day.done = true;
    day.why = fill("сыграно боёв: {}", day.battles);
  }
  day.fails = r.state == TaskState::Failed ? add_u32(day.fails, 1) : 0;
  account.day.lines[line.id] = std::move(day);
  return error;
}

StopText run_stage_line(RunState& state, AccountCfg& account, const LineCfg& line, const Kind& kind, LineDay day) {
  RoutineEnv& env = state.env;
  const bool dry = state.dry();
  const std::uint64_t t0 = env.now();
  if (env.stop_requested()) return "остановлено";
  if (!dry && !state.time_left()) {
    note_skip(state, line.id, kind.id, TaskState::Off, std::string(NO_TIME));
    return std::nullopt;
  }
  if (env.battle_in_progress()) return std::string(BATTLE_STARTED);

  const Target* target = find_target(kind, line.target);
  const Choice* difficulty = find_difficulty(kind, line.difficulty);
  const std::optional<std::string> fuel = line_fuel_counter(kind, target);
  const std::string fuel_name = fuel.value_or("");
  auto read_fuel = [&](const Json* doc) -> std::optional<std::int64_t> {
    return fuel ? resource_reading(doc, *fuel) : std::nullopt;
  };
  const std::optional<std::int64_t> have = read_fuel(state.refresh_snapshot());
  if (!have) {
    note_skip(state, line.id, kind.id, TaskState::Skipped,
              "бои — только когда помощник читает память игры (энергия, ключи, итог боя)");
    return std::nullopt;
  }
  if (diff_i64(*have, line.reserve) <= 0) {
    note_skip(state, line.id, kind.id, TaskState::Skipped,
              fill("нечем играть: {} по памяти {}, запас {}", fuel_name, *have, line.reserve));
    return std::nullopt;
  }

  TaskResult result = fresh_result(line.id);
  result.kind = line.kind;
  result.before = have;
  state.report(line.id, "task", std::string(dry_prefix(state)) + line_title(kind, line, current_stage(line, day)));
  const ProgressCallback forward = state.forward(line.id);
  const Stepping stepping{kind, line, line_stage_count(kind, target, line.difficulty)};
  const std::vector<std::int64_t>& regions = line_regions(kind, target);
  const bool by_stage = kind.pick == "stage";

  StopText error;
  std::optional<std::string> stop_text;
  std::optional<std::string> finish_reason;
  for (int run = 1;; ++run) {
    if (auto home = return_home(state, result, forward)) {
      // Battles fought in earlier program runs of this line stay counted, so
      // that a later run never goes past the day's limits.
      if (!dry && result.battles > 0) {
        day.runs = add_u32(day.runs, 1);
        day.last_t = env.now();
        day.ms = core::saturating_add<std::uint64_t>(day.ms, env.now() > t0 ? env.now() - t0 : 0);
        account.day.battles = add_u32(account.day.battles, result.battles);
        account.day.lines[line.id] = day;
        result.count = result.battles;
      }
      state.summary.tasks.push_back(std::move(result));
      return home;
    }
    const std::optional<Program> program = build_line_program(state.context.catalog.nav, kind, line, day);
    if (!program) {
      error = "internal: нет навигации или подписей боя";
      break;
    }
    const std::uint32_t s0 = current_stage(line, day);
    const ProgramResult r = env.run_program(*program, Json{{"dry_run", dry}}, forward);
    result.taps = add_u32(result.taps, r.taps);
    state.ran = true;
    if (dry) {
      result.state = TaskState::Dry;
      result.note =
          r.error ? "остановился бы: " + shorten_note(*r.error)
                  : fill("по памяти {} = {}, запас {}; {}", fuel_name, *have, line.reserve, line_title(kind, line, s0));
      break;
    }
    if (r.error) {
      error = r.error;
      break;
    }
    finish_reason.reset();
    if (r.statistics) {
      finish_reason = r.statistics->finish_reason;
      const auto& outcomes = r.statistics->outcomes;
      const auto& stage_ids = r.statistics->stages;
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        const std::uint8_t outcome = outcomes[i];
        result.battles = add_u32(result.battles, 1);
        if (outcome == 1) result.wins = add_u32(result.wins, 1);
        if (outcome == 0) result.losses = add_u32(result.losses, 1);
        const std::uint64_t s = i < stage_ids.size() ? stage_ids[i] : 0;
        if (s >= 10'000 && !regions.empty() && !stage_matches(s, regions, difficulty, by_stage, s0)) {
          stop_text = fill("в памяти другой этап ({}) — проверьте выбор этапа; строка выключена до сброса", s);
          day.done = true;
          day.why = "другой этап по памяти";
        }
        day.battles = add_u32(day.battles, 1);
        if (auto limit = count_battle(stepping, day, outcome)) stop_text = *limit;
        if (line.max_battles > 0 && day.battles >= line.max_battles) {
          day.done = true;
          day.why = fill("сыграно боёв: {}", day.battles);
          stop_text = day.why;
        }
      }
    }
    const bool moved = current_stage(line, day) != s0;
    const bool out_of_fuel =
        finish_reason && (*finish_reason == "no_resource" || *finish_reason == "resource" || *finish_reason == "max");
    if (stop_text || !moved || out_of_fuel || run >= MAX_PROGRAM_RUNS || !state.time_left() || env.stop_requested())
      break;
    state.report(line.id, "info", fill("дальше этап {}", current_stage(line, day)));
    env.sleep(NEXT_RUN_MS);
  }

  // The end of the line.
  const std::uint64_t end_time = env.now();
  if (dry) {
    result.ms = end_time > t0 ? end_time - t0 : 0;
    return finish(state, account, std::move(result), std::nullopt);
  }
  day.runs = add_u32(day.runs, 1);
  day.last_t = end_time;
  account.day.battles = add_u32(account.day.battles, result.battles);
  if (error) {
    result.note = shorten_note(*error);
    day.fails = add_u32(day.fails, 1);
    day.note = result.note;
    state.fails_in_run = add_u32(state.fails_in_run, 1);
    state.report(line.id, "fail", result.note);
  } else {
    std::optional<std::int64_t> after;
    if (result.battles > 0) {
      for (int i = 0; i < AFTER_READINGS; ++i) {
        env.sleep(i == 0 ? 1500 : 1000);
        auto doc = env.game_state();
        auto value = read_fuel(doc ? &*doc : nullptr);
        if (!value) continue;
        after = value;
        if (*value != *have) break;
      }
    } else {
      after = read_fuel(state.snapshot ? &*state.snapshot : nullptr);
    }
    result.after = after;
    std::string text = fill("боёв {}: побед {}, поражений {}", result.battles, result.wins, result.losses);
    if (by_stage) text += fill(" · этап {}", current_stage(line, day));
    if (result.battles > 0) {
      if (after && *after < *have) {
        result.state = TaskState::Done;
        day.fails = 0;
      } else {
        result.state = TaskState::Unverified;
        text = after ? fill("{} — {} в памяти не уменьшился", text, fuel_name)
                     : text + " — память после боёв не прочиталась";
        day.fails = add_u32(day.fails, 1);
        state.fails_in_run = add_u32(state.fails_in_run, 1);
      }
    } else {
      result.state = TaskState::Done;
      text = finish_reason == "no_resource" ? "игра просит энергию или ключи — боёв не было" : "боёв не было";
    }
    if (after)
      day.spent = core::saturating_add<std::int64_t>(day.spent, std::max<std::int64_t>(diff_i64(*have, *after), 0));
    if (stop_text) text += " · " + *stop_text;
    result.note = text;
    day.note = text;
    state.report(line.id, "result", text);
  }
  const std::uint32_t stage = current_stage(line, day);
  if (stage != 0) result.stage = stage;
  result.count = result.battles;
  result.ms = end_time > t0 ? end_time - t0 : 0;
  day.ms = core::saturating_add<std::uint64_t>(day.ms, result.ms);
  account.day.lines[line.id] = std::move(day);
  return finish(state, account, std::move(result), error);
}

}  // namespace

std::uint32_t current_stage(const LineCfg& line, const LineDay& day) { return day.stage != 0 ? day.stage : line.stage; }

std::string line_title(const Kind& kind, const LineCfg& line, std::uint32_t stage) {
  const Target* target = find_target(kind, line.target);
  std::string title = target ? target->title : kind.title;
  if (const Choice* choice = find_difficulty(kind, line.difficulty)) title += " · " + choice->title;
  if (kind.pick == "stage") title += fill(" · этап {}", stage != 0 ? stage : line.stage);
  return title;
}

std::optional<Program> build_line_program(const std::map<std::string, std::vector<Step>>& nav, const Kind& kind,
                                          const LineCfg& line, const LineDay& day) {
  if (!kind.nav) return std::nullopt;
  auto entry = nav.find(*kind.nav);
  if (entry == nav.end()) return std::nullopt;
  const Target* target = find_target(kind, line.target);
  const Choice* difficulty = find_difficulty(kind, line.difficulty);
  const std::uint32_t stage = current_stage(line, day);
  std::optional<PveStep> pve = line_pve_step(kind, target, difficulty, stage);
  if (!pve) return std::nullopt;

  pve->reserve = line.reserve;
  pve->max_battles =
      line.max_battles == 0 ? PVE_MAX_BATTLES : std::min(PVE_MAX_BATTLES, left_of(line.max_battles, day.battles));
  std::uint32_t stop_losses = 0;
  auto take_smaller = [&](std::uint32_t v) { stop_losses = stop_losses == 0 ? v : std::min(stop_losses, v); };
  const bool by_stage = kind.pick == "stage";
  if (line.max_defeats > 0) take_smaller(left_of(line.max_defeats, day.loss_row));
  if (by_stage && kind.down_up && line.down_after > 0 && stage > 1)
    take_smaller(left_of(line.down_after, day.down_row));
  pve->stop_losses = stop_losses;
  pve->stop_wins = 0;
  if (by_stage) {
    if (stage < ceiling_of(line, day))
      pve->stop_wins = line.up_after == 0 ? 0 : left_of(line.up_after, day.win_row);
    else if (line.mode == LineMode::Next && stage < line_stage_count(kind, target, line.difficulty))
      pve->stop_wins = 1;
  }

  Program program;
  program.id = "line-" + line.id;
  program.title = kind.title;
  program.title_en = kind.title_en;
  program.group = "arena";
  program.steps = fill_nav_placeholders(entry->second, target, difficulty);
  program.steps.emplace_back(std::move(*pve));
  return program;
}

StopText run_line(RunState& state, AccountCfg& account, const LineCfg& line) {
  const Kind* kind = find_kind(state.context.catalog, line.kind);
  if (!kind) {
    note_skip(state, line.id, line.kind, TaskState::Failed, "неизвестный вид боя");
    return std::nullopt;
  }
  if (kind->planned) {
    note_skip(state, line.id, kind->id, TaskState::Locked, "ещё не готово");
    return std::nullopt;
  }
  LineDay day;
  if (auto it = account.day.lines.find(line.id); it != account.day.lines.end()) day = it->second;
  if (!state.dry()) {
    if (day.done) {
      note_skip(state, line.id, kind->id, TaskState::Off, "до сброса дня: " + day.why);
      return std::nullopt;
    }
    if (day.fails > 1) {
      note_skip(state, line.id, kind->id, TaskState::Off, "до сброса дня: два сбоя подряд");
      return std::nullopt;
    }
  }
  const LineState word = task_state_word(*kind, line, day, nullptr, state.env.now());
  if (word.word == "waiting") {
    note_skip(state, line.id, kind->id, TaskState::Skipped,
              fill("начнётся не раньше {}:00 UTC", hour_text(word.value)));
    return std::nullopt;
  }
  if (line.max_battles > 0 && day.battles >= line.max_battles) {
    note_skip(state, line.id, kind->id, TaskState::Off, "на сегодня сыграно");
    return std::nullopt;
  }
  if (kind->task) return run_arena_line(state, account, line, *kind, std::move(day));
  return run_stage_line(state, account, line, *kind, std::move(day));
}

}  // namespace qz::app::routine
