#pragma once
// The page bridge of one view: the script object `qzBridge` injected before
// any page script, and the native side of its messages.

#include <webkit2/webkit2.h>

#include "platform/linux/web_shell/state.h"
#include "platform/web_shell.h"

namespace qz::platform::gtk {

// A new content manager for the window's view: the bridge script (and the
// configuration's extra scripts) injected at document start into the top
// frame, and the bridge's message handler bound to the window.
WebKitUserContentManager* new_bridge_content(const WindowConfig& config, ShellWindow* window);

}  // namespace qz::platform::gtk
