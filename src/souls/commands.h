#pragma once
// The souls history's commands.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "src/shell/registry.h"

namespace qz::app::souls {

struct SoulsCommandDeps {
  // The souls history of an account (the one being recorded, else the one
  // written last, when absent) with at most `limit` batches, newest first.
  // Without it souls_history stays unregistered.
  std::function<shell::Answer(const std::optional<std::string>& ak, std::optional<std::uint64_t> limit)> history;
};

void register_souls_commands(shell::CommandTable& table, SoulsCommandDeps deps);

}  // namespace qz::app::souls
