#include "src/live/commands.h"

#include <utility>

#include "core/json_builder.h"
#include "core/json_release.h"
#include "reader/account/extract.h"
#include "src/live/battle_tracker.h"
#include "src/live/box_store.h"
#include "src/live/counters_poll.h"
#include "src/live/reader_bridge.h"
#include "src/live/site_hooks.h"
#include "src/shell/context.h"
#include "src/shell/pool.h"

namespace qz::app::live {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Json;
using shell::Mode;

shell::Json capture_problem_member(const std::optional<shell::SeenProblem>& problem) {
  if (!problem) return Json(nullptr);
  Json out = Json::object();
  core::append_member(out, "error", problem->cause);
  core::append_member(out, "at_ms", problem->t);
  return out;
}

// The game window's commands (game_state, game_fit) belong to the screen subsystem.
void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps) {
  if (deps.reader_diag) {
    table.add({
        .name = "reader_diag",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [diag = std::move(deps.reader_diag),
                    capture = std::move(deps.capture_problem)](const Call&) -> Answer {
          Json out = diag();
          // Appended after the bridge's own members, whose order readers rely on.
          if (capture && out.is_object()) core::append_member(out, "capture", capture_problem_member(capture()));
          return out;
        },
    });
  }
  if (deps.counters) {
    // A game that cannot be read answers null, never a rejection.
    table.add({
        .name = "counters",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [poll = std::move(deps.counters)](const Call&) -> Answer {
          auto document = poll();
          if (!document) return Json(nullptr);
          return std::move(*document);
        },
    });
  }
  if (deps.box) {
    table.add({
        .name = "box_summary",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [box = deps.box](const Call&) -> Answer { return box_summary(*box); },
    });
  }
  if (deps.box && deps.read_account && deps.events && deps.now_ms) {
    table.add({
        .name = "read_box",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [box = deps.box, read = std::move(deps.read_account), events = deps.events,
                    now_ms = std::move(deps.now_ms),
                    hand_over = std::move(deps.send_box_to_optimizer)](const Call&) -> Answer {
          auto document = read([events](std::string_view text) { events->emit("reader-progress", std::string(text)); });
          // A failed read stores nothing, emits nothing and hands nothing over.
          if (!document) return std::unexpected(document.error());
          const std::uint64_t t = now_ms();
          Json summary = summarize_box(*document, t);
          // The document it replaces (large) is freed after the lock is let go.
          auto replaced = store_box(*box, std::move(*document), t);
          if (replaced) core::release_json(*replaced);
          events->emit("box-updated", summary);
          // The answer does not wait for the hand-over: it runs as a job of its own.
          if (hand_over) shell::WorkerPool::shared().submit(hand_over);
          return summary;
        },
    });
  }
  if (deps.battle_state) {
    // The battle meter's poll. Game problems never reject: they make the
    // answer null and go to the diagnostics and reader.log.
    table.add({
        .name = "battle_state",
        .mode = Mode::Async,
        .access = Access::Pages,
        .text_handler = [state = std::move(deps.battle_state)](const Call&) { return state(); },
        .substitute = shell::null_substitute,
    });
  }
}

namespace {

const shell::SubsystemCommands registration("live", [](shell::CommandTable& table, shell::ShellContext& context) {
  // save_box writes out the document of the box store.
  context.stored_box = [](const shell::StoredBoxUse& use) -> Answer {
    auto stored = lock_box_store();
    return use(stored->doc ? &*stored->doc : nullptr, stored->t);
  };
  register_live_commands(table, {
                                    .reader_diag = [] { return reader_bridge().diag(); },
                                    // Asked when reader_diag runs: the screen subsystem may register later.
                                    .capture_problem = [&context]() -> std::optional<shell::SeenProblem> {
                                      if (!context.capture_problem) return std::nullopt;
                                      return context.capture_problem();
                                    },
                                    .counters = poll_counters,
                                    .box = &box_store(),
                                    .read_account =
                                        [](const reader::ProgressText& progress) {
                                          reader::AccountReadOptions options;
                                          options.as_build = game_access().as_build;
                                          options.processes = game_access().processes;
                                          return reader::extract_account(progress, options);
                                        },
                                    .events = &context.events,
                                    .now_ms = [&context] { return context.clock(); },
                                    .send_box_to_optimizer = send_box_to_site,
                                    .battle_state = [] { return program_battle_tracker().reply(); },
                                });
});

}  // namespace

}  // namespace qz::app::live
