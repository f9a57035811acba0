#pragma once
// The boss content's commands: content_get and content_history.

#include "src/content/view.h"
#include "src/shell/registry.h"

namespace qz::app::content {

void register_content_commands(shell::CommandTable& table, ContentViewDeps deps);

}  // namespace qz::app::content
