#pragma once
// The offers subsystem's commands: the offers settings (read and patch, with
// the "offers-settings" event to every window).

#include <cstdint>
#include <functional>

#include "core/folders.h"
#include "shell/events.h"
#include "shell/registry.h"

namespace qz::app::offers {

struct OffersCommandDeps {
  core::Folders folders;  // the offers folder is under the data root (local)
  shell::Events& events;
  std::function<std::uint64_t()> clock;  // Unix milliseconds
};

void register_offers_commands(shell::CommandTable& table, OffersCommandDeps deps);

}  // namespace qz::app::offers
