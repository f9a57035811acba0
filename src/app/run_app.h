#pragma once
// The program: one instance per user, the windows "main" and "overlay" over
// the embedded pages, the bridge to the commands, the tray and the global
// shortcuts, then the main loop until the user quits.

#include <functional>
#include <string>
#include <vector>

#include "platform/web_shell.h"

namespace qz::app::program {

// What differs between the program and the test probes built from it.
struct AppOptions {
  std::string main_page = "index.html";
  std::string overlay_page = "overlay.html";
  std::vector<std::string> extra_scripts;  // injected into both windows after the bridge
  // Opens a page's http(s) link; the system browser when empty.
  std::function<void(const std::string& url)> open_url;
  // A test probe may answer some calls itself (true: taken) before the
  // dispatcher sees them.
  std::function<bool(const platform::BridgeCall&, const platform::BridgeReplyPtr&)> intercept;
};

// Runs the program; answers the process exit code.
int run_app(int argc, char** argv, AppOptions options = {});

// Delivers an event to the pages of "main" and "overlay" from any thread.
void emit_to_pages(const std::string& event, const std::string& payload_json);

}  // namespace qz::app::program
