#include "src/screen/commands.h"

#include "core/calendar.h"
#include "core/try.h"
#include "src/screen/frames.h"
#include "src/screen/game_window.h"
#include "src/screen/ports.h"
#include "src/screen/watcher.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::screen {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_screen_commands(shell::CommandTable& table, ScreenCommandDeps deps) {
  auto windows = deps.windows;
  table.add({
      .name = "game_state",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [windows, finder = deps.finder](const Call&) -> Answer {
        return serialize_game_window(finder ? finder->find() : find_game_window(*windows));
      },
  });
  table.add({
      .name = "game_fit",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [windows, sleep = deps.sleep](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(w, args.i32("w"));
        QZ_TRY(h, args.i32("h"));
        // A size out of range never touches the window.
        if (auto refusal = check_fit_size(w, h)) return *refusal;
        return fit_game_window(*windows, w, h, sleep);
      },
      .substitute =
          [](std::string_view) {
            return Json{{"ok", false}, {"error", "ошибка"}};
          },
  });
  table.add({
      .name = "screen_state",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [clock = deps.clock, store = deps.store ? deps.store : &screen_state_store(),
                  wanted = deps.wanted ? deps.wanted : &SCREEN_WANTED_AT](const Call&) -> Answer {
        return screen_state_answer(*store, *wanted, clock ? clock() : core::now_ms());
      },
  });
}

namespace {

const shell::SubsystemCommands registration("screen", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_screen_commands(
      table, {.windows = game_desktop(), .finder = game_window_finder(), .sleep = sleep_for, .clock = ctx.clock});
  ctx.capture_problem = []() -> std::optional<shell::SeenProblem> {
    auto seen = last_capture_problem();
    if (!seen) return std::nullopt;
    return shell::SeenProblem{seen->cause, seen->t};
  };
});

}  // namespace

}  // namespace qz::app::screen
