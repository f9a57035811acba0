#pragma once
// The program: one instance per user, the windows "main" and "overlay" over
// the embedded pages, the bridge to the commands, the tray and the global
// shortcuts, then the main loop until the user quits.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/process.h"
#include "platform/web_shell.h"
#include "platform/windows.h"
#include "src/shell/events.h"
#include "src/shell/routing.h"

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
  // Fakes put in place of subsystems' commands or of single handlers.
  shell::CommandFakes command_fakes;
  // The desktop the program finds the game's window on (the overlay, the
  // screen readers, the automation); the X11 desktop when empty.
  std::shared_ptr<platform::WindowSystem> game_desktop;
  // The input the automation sends to the game; the X11 input when empty.
  std::shared_ptr<platform::InputSystem> game_input;
  // How the program reaches the game: the machine's processes and the game
  // module's own build unless a test probe hands in its own fake game and
  // the known build to read it with.
  std::optional<std::string> game_build;
  platform::ProcessSystem* game_processes = nullptr;
  // The program that opens the site view's outside links (the system
  // browser's opener unless a test probe records them).
  std::string site_opener = "xdg-open";
  // False: none of the background loops (overlay, screen watcher, update
  // checker, live loop, routine scheduler, souls, statistics) starts; the
  // benchmarks' blank program, which shows what the toolkit alone costs.
  bool background_loops = true;
  // True: the overlay's page loads after the main page's first frame even
  // with no game window for it to lie over (tests of what the two pages
  // share, run without a game window). Without the background loops it
  // always does.
  bool overlay_page_at_start = false;
};

// Runs the program; answers the process exit code.
int run_app(int argc, char** argv, AppOptions options = {});

// The events to the pages ("main" and "overlay"), from any thread once the
// program runs.
shell::Events& app_events();

}  // namespace qz::app::program
