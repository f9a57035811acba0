#pragma once
// The offers subsystem's commands: the offers settings (read and patch, with
// the "offers-settings" event to every window), the offers list, the
// purchase history summary, forgetting an account's book and the offer
// cards on the shop screen.

#include <cstdint>
#include <functional>

#include "core/folders.h"
#include "core/json.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::offers {

using core::Json;
class OffersLive;

struct OffersCommandDeps {
  core::Folders folders;  // the offers folder is under the data root (local)
  shell::Events& events;
  std::function<std::uint64_t()> clock;  // Unix milliseconds
  // The live offers (refresh, cache, list, history); the list, history and
  // forget commands are added only with one.
  OffersLive* live = nullptr;
  // The card recognition's work; the command is added only with one.
  std::function<Json()> cards;
};

void register_offers_commands(shell::CommandTable& table, OffersCommandDeps deps);

}  // namespace qz::app::offers
