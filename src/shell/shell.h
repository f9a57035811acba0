#pragma once
// Everything the command table works with: the program's folders, the
// events to the pages, the desktop ports and the other subsystems'
// services. The program builds one; the browser test host and the tests
// build their own with fakes.

#include <cstdint>
#include <functional>
#include <memory>

#include "core/folders.h"
#include "shell/dispatcher.h"
#include "shell/events.h"
#include "shell/ports.h"
#include "shell/services.h"
#include "shell/settings.h"
#include "shell/site_status.h"
#include "shell/window_state.h"

namespace qz::app::shell {

struct ShellPorts {
  std::shared_ptr<WindowPort> window;
  std::shared_ptr<DesktopPort> desktop;
  std::shared_ptr<AutostartPort> autostart;
  std::shared_ptr<GameProbe> probe;

  // Ports for a program without a desktop yet: no window, no views, no
  // tray; the logon start entry and the game probe report that they are not
  // available.
  static ShellPorts absent();
};

struct Services {
  std::shared_ptr<LiveService> live;
  std::shared_ptr<OverlayService> overlay;
  std::shared_ptr<KeepService> keep;
  std::shared_ptr<OffersService> offers;
  std::shared_ptr<AutomationService> automation;
  std::shared_ptr<RoutineService> routine;
  std::shared_ptr<ContentService> content;
  std::shared_ptr<HistoryService> history;
  std::shared_ptr<SiteService> site;

  // Every subsystem's placeholder.
  static Services placeholders();
};

// The shell's own process-wide state lives here too: the settings cache,
// the site's last report and the main window's geometry.
class ShellContext {
 public:
  ShellContext(core::Folders folders, Events& events, ShellPorts ports, Services services);
  ShellContext(const ShellContext&) = delete;
  ShellContext& operator=(const ShellContext&) = delete;

  core::Folders folders;  // roaming: settings.json, window.json; local: logs; documents: saved boxes
  Events& events;
  ShellPorts ports;
  Services services;
  SettingsStore settings;
  SiteStatusStore site_status;
  WindowGeometry geometry;
  std::function<std::uint64_t()> clock;  // Unix milliseconds; now_ms unless a test sets it
};

// The table of all 59 commands, bound to the context (which must outlive it).
std::shared_ptr<CommandTable> build_command_table(ShellContext& context);

}  // namespace qz::app::shell
