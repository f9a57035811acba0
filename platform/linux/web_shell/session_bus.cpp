#include "platform/linux/web_shell/session_bus.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace qz::platform::gtk {

namespace fs = std::filesystem;

// GLib and libdbus read this address as a bus that is switched off: asking
// for it fails at once, without a helper started.
constexpr const char* NO_BUS = "disabled:";

std::optional<std::string> session_bus_address(const SessionBusFacts& facts) {
  if (facts.address && !facts.address->empty()) return std::nullopt;
  if (facts.runtime_bus || facts.launcher) return std::nullopt;
  return std::string(NO_BUS);
}

SessionBusFacts gather_session_bus_facts(const core::EnvLookup& env) {
  SessionBusFacts facts;
  facts.address = env("DBUS_SESSION_BUS_ADDRESS");
  std::error_code ec;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && !runtime->empty())
    facts.runtime_bus = fs::is_socket(fs::path(*runtime) / "bus", ec);
  if (auto path = env("PATH")) {
    std::string_view rest = *path;
    while (!facts.launcher) {
      const auto colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      // An empty entry is the current folder, as the shell reads it.
      const fs::path helper = fs::path(dir.empty() ? std::string_view(".") : dir) / "dbus-launch";
      facts.launcher = ::access(helper.c_str(), X_OK) == 0 && fs::is_regular_file(helper, ec);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return facts;
}

std::string prepare_session_bus() {
  const auto address = session_bus_address(gather_session_bus_facts(core::process_env()));
  if (!address) return "";
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
  return "no session bus announced and no dbus-launch to start one: DBUS_SESSION_BUS_ADDRESS set to " + *address;
}

}  // namespace qz::platform::gtk
