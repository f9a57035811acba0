#pragma once
// The session bus the program and its web processes look for, settled once
// at start before the display and the web engine start any thread.
//
// Where no session bus is announced (no DBUS_SESSION_BUS_ADDRESS and no bus
// socket in XDG_RUNTIME_DIR), GLib falls back on starting `dbus-launch` each
// time a library asks for the bus: the tray library, its menu library and
// the web engine's processes do, in the middle of the first window. Where
// that helper is not installed at all, each of those attempts forks the
// program for nothing, and one of them can stall the first window for half
// a second. There the program says "no bus" once, for itself and the
// processes it starts.

#include <optional>
#include <string>

#include "core/folders.h"

namespace qz::platform::gtk {

struct SessionBusFacts {
  std::optional<std::string> address{};  // DBUS_SESSION_BUS_ADDRESS
  bool runtime_bus = false;              // $XDG_RUNTIME_DIR/bus is a socket
  bool launcher = false;                 // dbus-launch is on the PATH
};

// The bus address to set, or nothing to leave the environment as it is.
std::optional<std::string> session_bus_address(const SessionBusFacts& facts);

// The facts of this process: `env` for the variables, the file system for
// the socket and the helper.
SessionBusFacts gather_session_bus_facts(const core::EnvLookup& env);

// Applies the rule to this process (its children inherit it). Call on the
// main thread before any other thread starts. Answers the line to log, or
// "" when nothing was changed.
std::string prepare_session_bus();

}  // namespace qz::platform::gtk
