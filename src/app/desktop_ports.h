#pragma once
// The shell's desktop ports on the GTK shell: the window "main", the program
// and its views, the logon start entry, and the event delivery to the pages.
// Every GTK call runs on the main thread: a port used from another thread
// (an asynchronous command, a saver) hands its work to the main loop and
// waits a bounded time for the answer; a wait that runs out is a failed
// query, never a deadlock.

#include <memory>
#include <string>
#include <vector>

#include "src/shell/events.h"
#include "src/shell/ports.h"

namespace qz::app::program {

std::shared_ptr<shell::WindowPort> main_window_port();
std::shared_ptr<shell::DesktopPort> desktop_port();
std::shared_ptr<shell::AutostartPort> autostart_port();

// Delivers events to the pages of "main" and "overlay" (posted to the main
// loop, so any thread may emit).
class PageEventPort final : public shell::EventPort {
 public:
  std::vector<std::string> labels() override;
  bool deliver(std::string_view label, std::string_view event, const std::string& payload_json) override;
};

}  // namespace qz::app::program
