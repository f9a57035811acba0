#include "src/offers/commands.h"

#include <optional>

#include "core/calendar.h"
#include "core/try.h"
#include "src/offers/cards.h"
#include "src/offers/history.h"
#include "src/offers/live_source.h"
#include "src/offers/offers_list.h"
#include "src/offers/settings.h"
#include "src/offers/summary.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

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
  // A job that fails answers null, on which the pages keep what they show.
  if (OffersLive* live = deps.live) {
    table.add({
        .name = "offers_list",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [live](const Call& call) -> Answer {
          QZ_TRY(force, Args(call).opt_bool("force"));
          return offers_list(*live, force.value_or(false));
        },
        .substitute = shell::null_substitute,
    });
    table.add({
        .name = "offers_history",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [live](const Call& call) -> Answer {
          Args args(call);
          QZ_TRY(ak, args.opt_text("ak"));
          QZ_TRY(tz, args.opt_i64("tzMin"));
          return offers_history(*live, ak, tz);
        },
        .substitute = shell::null_substitute,
    });
    // A blocking job: the book file is removed under the history lock, which
    // a refresh may hold through a whole book write.
    table.add({
        .name = "offers_forget",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [live](const Call& call) -> Answer {
          QZ_TRY(ak, Args(call).text("ak"));
          auto dir = live->folder();
          return Json(dir && forget_history_book(*dir, ak));
        },
        .substitute = [](std::string_view) { return Json(false); },
    });
  }
  if (deps.cards) {
    table.add({
        .name = "offers_cards",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [cards = deps.cards](const Call&) -> Answer { return cards(); },
        .substitute = shell::null_substitute,
    });
  }
}

namespace {

const shell::SubsystemCommands registration("offers", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_offers_commands(table, {ctx.folders, ctx.events, ctx.clock, &offers_live(ctx.folders),
                                   [] { return card_reader().offers_cards_task(); }});
});

}  // namespace

}  // namespace qz::app::offers
