#include "src/overlay/commands.h"

#include "core/flags.h"
#include "core/try.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::overlay {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_overlay_commands(shell::CommandTable& table, OverlayCommandDeps deps) {
  // The overlay loop shows or hides the window on its next tick.
  table.add({
      .name = "overlay_enable",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&events = deps.events](const Call& call) -> Answer {
        QZ_TRY(on, Args(call).boolean("on"));
        core::OVERLAY_ENABLED.exchange(on);
        events.emit("overlay-enabled", on);
        return nullptr;
      },
  });

  table.add({
      .name = "overlay_edit",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [overlay = deps.overlay](const Call& call) -> Answer {
        QZ_TRY(on, Args(call).boolean("on"));
        overlay->set_edit(on);
        return nullptr;
      },
  });
  // A list with any bad element is refused whole; the stored list stays.
  table.add({
      .name = "overlay_hit_rects",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [overlay = deps.overlay](const Call& call) -> Answer {
        QZ_TRY(rects, Args(call).hit_rects("rects"));
        overlay->set_hit_rects(std::move(rects));
        return nullptr;
      },
  });

  table.add({
      .name = "keep_get",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [keep = deps.keep](const Call& call) -> Answer {
        QZ_TRY(key, Args(call).text("key"));
        return keep->get(key);
      },
  });
  table.add({
      .name = "keep_set",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [keep = deps.keep](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(key, args.text("key"));
        QZ_TRY(value, args.any("value"));
        QZ_CHECK(keep->set(key, value));
        return nullptr;
      },
  });
  table.add({
      .name = "keep_delete",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [keep = deps.keep](const Call& call) -> Answer {
        QZ_TRY(key, Args(call).text("key"));
        QZ_CHECK(keep->remove(key));
        return nullptr;
      },
  });
}

namespace {

const shell::SubsystemCommands registration("overlay", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  auto overlay = std::make_shared<Overlay>(ctx.events);
  // The program attaches the window and starts the loop at its setup; the
  // automation engine reaches the overlay through the handle.
  set_overlay_handle(overlay);
  register_overlay_commands(table, {ctx.events, std::make_shared<const KeepStore>(ctx.folders.sub("keep")), overlay});
});

}  // namespace

}  // namespace qz::app::overlay
