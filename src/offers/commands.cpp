#include "offers/commands.h"

#include <optional>

#include "core/calendar.h"
#include "core/try.h"
#include "offers/history.h"
#include "offers/settings.h"
#include "shell/args.h"
#include "shell/context.h"

namespace qz::app::offers {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

void register_offers_commands(shell::CommandTable& table, OffersCommandDeps deps) {
  // Both run on the event-loop thread, so two changes never interleave; the
  // settings are read afresh from their file every time.
  table.add({
      .name = "offers_settings_get",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [folders = deps.folders](const Call&) -> Answer {
        auto dir = offers_dir(folders);
        return offers_settings_json(load_offers_settings(dir ? std::optional(*dir) : std::nullopt));
      },
  });
  table.add({
      .name = "offers_settings_set",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [folders = deps.folders, &events = deps.events, clock = deps.clock](const Call& call) -> Answer {
        QZ_TRY(patch, Args(call).any("patch"));
        auto emit = [&events](std::string_view event, const Json& payload) { events.emit(event, payload); };
        return offers_settings_set(offers_dir(folders), patch, clock ? clock() : core::now_ms(), emit);
      },
  });
}

namespace {

const shell::SubsystemCommands registration("offers", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_offers_commands(table, {ctx.folders, ctx.events, ctx.clock});
});

}  // namespace

}  // namespace qz::app::offers
