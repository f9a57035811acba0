#include "src/shell/context.h"

#include "core/calendar.h"

namespace qz::app::shell {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> in_folder(const std::optional<fs::path>& folder, const char* name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}

}  // namespace

ShellContext::ShellContext(core::Folders folders_in, Events& events_in, ShellPorts ports_in)
    : folders(std::move(folders_in)),
      events(events_in),
      ports(std::move(ports_in)),
      settings(in_folder(folders.roaming, "settings.json")),
      geometry(in_folder(folders.roaming, "window.json")),
      clock([] { return core::now_ms(); }),
      stored_box([](const StoredBoxUse& use) { return use(nullptr, 0); }) {
  ShellPorts absent = ShellPorts::absent();
  if (!ports.window) ports.window = absent.window;
  if (!ports.desktop) ports.desktop = absent.desktop;
  if (!ports.autostart) ports.autostart = absent.autostart;
  if (!ports.probe) ports.probe = absent.probe;
}

}  // namespace qz::app::shell
