#include "src/automation/commands.h"

#include <memory>
#include <mutex>
#include <thread>

#include "core/flags.h"
#include "core/try.h"
#include "src/automation/builtin_programs.h"
#include "src/automation/runner.h"
#include "src/live/battle_tracker.h"
#include "src/live/counters_poll.h"
#include "src/overlay/overlay.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::automation {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Json;
using shell::Mode;

namespace {

Answer run_program(const AutomationCommandDeps& deps, const std::string& id, const std::optional<Json>& given) {
  auto programs = deps.programs();
  auto it = std::find_if(programs.begin(), programs.end(), [&](const Program& p) { return p.id == id; });
  if (it == programs.end()) return std::unexpected(std::string("нет такой программы"));
  QZ_TRY(options, resolve_program_options(it->options, given));
  // A plain look: the run itself claims the flag, and a second start that
  // slips past here ends with the same text in its "clicker-done".
  if (core::PROGRAM_RUNNING.load()) return std::unexpected(std::string("уже выполняется другая программа"));
  const std::uint64_t asked = stop_requests();
  try {
    std::thread([program = std::move(*it), options = std::move(options), ports = deps.ports(), events = deps.events,
                 asked] {
      clicker_thread(*events, program, options, ports, asked);
    }).detach();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

}  // namespace

void register_automation_commands(shell::CommandTable& table, AutomationCommandDeps deps) {
  if (!deps.programs) deps.programs = [] { return builtin_programs(); };

  // The running program notices the flag at its next guarded action.
  table.add({
      .name = "stop_program",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [](const Call&) -> Answer {
        request_stop();
        return nullptr;
      },
  });

  table.add({
      .name = "programs_list",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [programs = deps.programs](const Call&) -> Answer { return programs_list_json(programs()); },
  });

  if (!deps.ports || !deps.events) return;
  table.add({
      .name = "run_program",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        shell::Args args(call);
        QZ_TRY(id, args.text("id"));
        QZ_TRY(options, args.opt_object("options"));
        return run_program(deps, id, options);
      },
  });
}

namespace {

std::mutex input_mutex;
std::shared_ptr<platform::InputSystem> input_override;

}  // namespace

void set_game_input(std::shared_ptr<platform::InputSystem> input) {
  std::lock_guard lock(input_mutex);
  input_override = std::move(input);
}

DevicePorts system_device_ports() {
  DevicePorts ports;
  ports.screen = screen::system_screen_ports();
  {
    std::lock_guard lock(input_mutex);
    ports.input = input_override ? input_override : platform::x11_input_system();
  }
  ports.uniform = system_uniform_source();
  // The game's memory: the fight in progress and the counters of the shared poll.
  ports.battle = [] { return live::program_battle_tracker().tick(); };
  ports.game_state = [] {
    auto counters = live::poll_counters();
    return counters ? std::move(*counters) : core::Json(nullptr);
  };
  // The overlay is created after this subsystem registers: looked up per use.
  ports.overlay.hit_test = [](std::int32_t x, std::int32_t y) {
    auto overlay = overlay::overlay_handle();
    return overlay && overlay->hit_test(x, y);
  };
  ports.overlay.begin_tap = [] {
    auto overlay = overlay::overlay_handle();
    return overlay ? overlay->begin_tap() : true;
  };
  ports.overlay.end_tap = [] {
    if (auto overlay = overlay::overlay_handle()) overlay->end_tap();
  };
  return ports;
}

namespace {

const shell::SubsystemCommands registration("automation", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_automation_commands(table, {.programs = {}, .ports = system_device_ports, .events = &ctx.events});
});

}  // namespace

}  // namespace qz::app::automation
