#include "platform/linux/x11_connection.h"

#include <X11/Xatom.h>

#include <atomic>
#include <cstring>

#include "platform/linux/x11_io_errors.h"
#include "platform/windows.h"

namespace qz::platform::x11 {

namespace {

// The error handler is process-wide in Xlib: ours keeps the errors of our
// own connection and hands every other display's errors to the handler that
// was there before (the GUI toolkit's).
std::atomic<Display*> our_display{nullptr};
std::atomic<XErrorHandler> previous_handler{nullptr};
// Written by the handler while the connection's lock is held by the thread
// whose request failed.
int kept_error_code = 0;

}  // namespace

int on_x_error(Display* display, XErrorEvent* event) {
  if (display != nullptr && display == our_display.load()) {
    if (kept_error_code == 0) kept_error_code = event->error_code;
    return 0;
  }
  XErrorHandler previous = previous_handler.load();
  if (previous != nullptr && previous != on_x_error) return previous(display, event);
  return 0;
}

namespace {

// The GUI toolkit sets and restores the handler around its own error traps,
// so ours is put back (chaining to whatever is there) before each use of
// our connection.
void install_handler() {
  XErrorHandler current = XSetErrorHandler(on_x_error);
  if (current != on_x_error && current != nullptr) previous_handler.store(current);
}

}  // namespace

// Called by Xlib after the I/O error handler when the server went away under
// one of our requests; returning keeps the process (Xlib's default would
// end it) and leaves the connection failing every request until closed.
void on_connection_lost(Display*, void* connection) { static_cast<Connection*>(connection)->lost_.store(true); }

Connection& Connection::shared() {
  static Connection c;
  return c;
}

void Connection::ensure_open() {
  if (display_ != nullptr && lost_.load()) {
    our_display.store(nullptr);
    XCloseDisplay(display_);
    display_ = nullptr;
    lost_.store(false);
  }
  if (display_ != nullptr) return;
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    const char* name = std::getenv("DISPLAY");
    open_error_ = name && *name ? "cannot open X display " + std::string(name) : std::string("no X display");
    return;
  }
  open_error_.clear();
  atoms_.clear();
  redirected_.clear();
  drawing_ = {};
  keep_process_when_display_goes();
  XSetIOErrorExitHandler(display_, on_connection_lost, this);
  our_display.store(display_);
}

Connection::Session::Session(Connection& c) : c_(c), lock_(c.mu_) {
  install_handler();
  c_.ensure_open();
}

Atom Connection::Session::atom(const char* name) {
  for (const auto& [n, a] : c_.atoms_)
    if (n == name) return a;
  Atom a = XInternAtom(c_.display_, name, False);
  c_.atoms_.emplace_back(name, a);
  return a;
}

void Connection::Session::clear_error() { kept_error_code = 0; }

std::optional<std::string> Connection::Session::sync() {
  XSync(c_.display_, False);
  int code = kept_error_code;
  kept_error_code = 0;
  if (c_.lost_.load()) return std::string("the X display went away");
  if (code == 0) return std::nullopt;
  char text[256] = {};
  XGetErrorText(c_.display_, code, text, sizeof text);
  return system_error_text(text, static_cast<std::uint32_t>(code));
}

std::optional<std::vector<unsigned long>> Connection::Session::longs(Window w, Atom property, Atom type) {
  Atom actual_type = None;
  int actual_format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  kept_error_code = 0;
  int status = XGetWindowProperty(c_.display_, w, property, 0, 65536, False, type, &actual_type, &actual_format, &count,
                                  &after, &data);
  kept_error_code = 0;
  if (status != Success || actual_type != type || actual_format != 32 || data == nullptr) {
    if (data) XFree(data);
    return std::nullopt;
  }
  // Xlib hands 32-bit items as longs.
  const auto* items = reinterpret_cast<const unsigned long*>(data);
  std::vector<unsigned long> out(items, items + count);
  XFree(data);
  return out;
}

}  // namespace qz::platform::x11
