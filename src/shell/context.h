#pragma once
// What the shell's commands and every subsystem's registration draw on: the
// program's folders, the events to the pages, the desktop ports, the clock,
// and the shell's own process-wide state (settings cache, the site's last
// report, the main window's geometry). The program builds one; the browser
// test host and the tests build their own with fakes.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/folders.h"
#include "src/shell/call.h"
#include "src/shell/events.h"
#include "src/shell/ports.h"
#include "src/shell/settings.h"
#include "src/shell/site_status.h"
#include "src/shell/window_state.h"

namespace qz::app::shell {

// Runs `use` with the last account document read from the game and the time
// it was stored (Unix milliseconds), holding the box store's lock; with no
// document, `use(nullptr, 0)`.
using StoredBoxUse = std::function<Answer(const Json* document, std::uint64_t t)>;
using StoredBoxAccess = std::function<Answer(const StoredBoxUse& use)>;

// A problem a background reader of the desktop keeps for the diagnostics:
// its cause and when it was last seen (Unix milliseconds).
struct SeenProblem {
  std::string cause;
  std::uint64_t t = 0;
};
using LastProblem = std::function<std::optional<SeenProblem>()>;

class ShellContext {
 public:
  // A missing port stands in as absent, never as a null pointer.
  ShellContext(core::Folders folders, Events& events, ShellPorts ports);
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  core::Folders folders;  // roaming: settings.json, window.json; local: logs; documents: saved boxes
  Events& events;
  ShellPorts ports;
  SettingsStore settings;
  SiteStatusStore site_status;
  WindowGeometry geometry;
  std::function<std::uint64_t()> clock;  // Unix milliseconds; now_ms unless a test sets it
  // The game link's box store, which save_box writes out; the game link sets
  // it when it registers. Until then no account has been read.
  StoredBoxAccess stored_box;
  // The last problem capturing the game window, or none while captures go
  // well; the screen subsystem sets it when it registers, and reader_diag
  // shows it. None until then.
  LastProblem capture_problem;
  // The maker's site as its setting names it ("https://host[:port]"), which
  // app_info tells the pages; the site view sets it when it registers. Empty:
  // the built-in address.
  std::string site_origin;
};

}  // namespace qz::app::shell
