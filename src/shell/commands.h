#pragma once
// The shell's own commands: app and diagnostic information, the saved box,
// the site's report, the app settings, the UI log and the main window's
// actions.

#include "src/shell/context.h"
#include "src/shell/registry.h"

namespace qz::app::shell {

void register_shell_commands(CommandTable& table, ShellContext& context);

}  // namespace qz::app::shell
