#include "src/automation/runner.h"

#include <limits>

#include "core/flags.h"
#include "core/ui_log.h"
#include "src/automation/interpreter.h"
#include "src/screen/game_window.h"

namespace qz::app::automation {

namespace {

ProgramResult refusal(std::string text) {
  ProgramResult r;
  r.error = std::move(text);
  return r;
}

bool counting_step(const Step& s) {
  return std::holds_alternative<SpendStep>(s) || std::holds_alternative<ArenaStep>(s) ||
         std::holds_alternative<PveStep>(s);
}

std::string failure_text(const char* what) { return std::string("внутренняя ошибка: ") + what; }

}  // namespace

ProgramResult execute_program(const Program& program, const core::Json& options, const ProgressCallback& progress,
                              const DevicePorts& ports, std::optional<std::uint64_t> asked_at_stop_count) {
  ProgramClaim claim;
  if (!claim.claimed()) return refusal("уже выполняется другая программа");
  const std::uint64_t asked = asked_at_stop_count.value_or(stop_requests());
  core::CLICKER_STOP.store(false);
  // A pause left from an earlier run goes; inside a routine the pause is the
  // routine's, and one pressed just as this program starts must hold it.
  if (!core::ROUTINE_RUNNING.load()) core::CLICKER_PAUSED.store(false);
  // A stop asked for while this run was starting is not wiped by the clearing.
  if (stop_requests() != asked) core::CLICKER_STOP.store(true);

  // A budget that is not a whole number is refused before anything is looked at.
  if (const core::Json* budget = core::find_member(options, "gems_max");
      budget && !budget->is_null() && !budget->is_number_integer())
    return refusal("бюджет самоцветов (gems_max) должен быть целым числом");

  const core::Json* dry_value = core::find_member(options, "dry_run");
  const bool dry = dry_value && dry_value->is_boolean() && dry_value->get<bool>();

  auto& windows = *ports.screen.windows;
  const screen::GameWindow game = screen::find_game_window(windows);
  if (!game.running || game.hwnd == 0) return refusal("игра не запущена");
  if (game.minimized) return refusal("окно игры свёрнуто");

  std::unique_ptr<InputDevice> device;
  if (dry) {
    device = std::make_unique<DryRunInput>(ports, game.hwnd);
  } else {
    if (!game.foreground && !bring_game_to_front(ports, game.hwnd))
      return refusal("не удалось вывести окно игры на передний план — нажмите на игру и запустите снова");
    device = std::make_unique<WindowInput>(ports, game.hwnd, screen::game_client_rect(windows, game.hwnd));
  }

  RunContext ctx{.device = *device, .program = program, .options = options, .progress = progress};
  ctx.has_counters = std::any_of(program.steps.begin(), program.steps.end(), counting_step);
  const std::int64_t budget = option_u64(options, "gems_max");
  ctx.gem_budget =
      budget <= 0
          ? 0
          : static_cast<std::uint32_t>(std::min<std::int64_t>(budget, std::numeric_limits<std::uint32_t>::max()));

  std::optional<std::string> error;
  try {
    if (auto r = run_steps(ctx); !r) error = r.error();
  } catch (const std::exception& e) {
    error = failure_text(e.what());
    core::log_diag("program " + program.id + " failed: " + e.what());
  } catch (...) {
    error = failure_text("unknown");
    core::log_diag("program " + program.id + " failed");
  }
  if (error) {
    try {
      report_step(ctx, "stop", *error);
    } catch (...) {
    }
  }

  ProgramResult result;
  result.taps = ctx.taps;
  result.dry_run = device->is_dry();
  result.error = std::move(error);
  if (ctx.has_counters)
    result.statistics = RunStatistics{ctx.battle_outcomes, ctx.battle_stages, ctx.finish_reason, ctx.counters};
  return result;
}

void clicker_thread(shell::Events& events, const Program& program, const core::Json& options, const DevicePorts& ports,
                    std::uint64_t asked_at_stop_count) {
  ProgramResult result;
  try {
    ProgressCallback emit = [&events](const ProgramProgress& p) { events.emit("clicker", progress_json(p)); };
    result = execute_program(program, options, emit, ports, asked_at_stop_count);
  } catch (const std::exception& e) {
    result = refusal(failure_text(e.what()));
  } catch (...) {
    result = refusal(failure_text("unknown"));
  }
  try {
    events.emit("clicker-done", result_json(program.id, result));
  } catch (...) {
  }
}

}  // namespace qz::app::automation
