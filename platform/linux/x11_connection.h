#pragma once
// The program's own X connection for window lookups and captures (the GUI
// toolkit keeps its own). One connection for the process, used under one
// lock; X errors of its requests are caught and kept, never fatal. A server
// that goes away is not fatal either: the requests fail from then on, and
// the next use tries to open the display again.

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qz::platform::x11 {

class Connection {
 public:
  // Holds the connection's lock. display() is null when no X display could
  // be opened (the reason is in open_error()).
  class Session {
   public:
    explicit Session(Connection& c);
    Display* display() const { return c_.display_; }
    const std::string& open_error() const { return c_.open_error_; }
    Window root() const { return DefaultRootWindow(c_.display_); }
    Atom atom(const char* name);
    // Clears the kept error; sync() waits for every request sent so far and
    // answers the first error since the last clear, as the system's text
    // (or that the server went away).
    void clear_error();
    std::optional<std::string> sync();
    // Properties of type CARDINAL/WINDOW/ATOM (32-bit items) or STRING.
    std::optional<std::vector<unsigned long>> longs(Window w, Atom property, Atom type);
    // Windows the connection has asked the server to keep drawing off screen.
    std::vector<Window>& redirected() { return c_.redirected_; }
    // What the server said was drawn on the captured windows (its Damage
    // extension): each window's mark moves on at every drawing reported.
    struct Drawn {
      Window window = 0;
      XID damage = 0;
      std::uint64_t mark = 0;
    };
    struct Drawing {
      bool checked = false;  // the server was asked for the extension
      int event_base = -1;   // its first event code; -1 without it
      std::uint64_t last_mark = 0;
      std::vector<Drawn> windows;
    };
    Drawing& drawing() { return c_.drawing_; }

   private:
    Connection& c_;
    std::unique_lock<std::mutex> lock_;
  };

  static Connection& shared();

 private:
  friend class Session;
  friend int on_x_error(Display*, XErrorEvent*);
  friend void on_connection_lost(Display*, void*);
  void ensure_open();

  std::mutex mu_;
  Display* display_ = nullptr;
  std::string open_error_;
  // Set when the server went away under a request; the next session closes
  // the dead connection and opens a new one.
  std::atomic<bool> lost_{false};
  std::vector<std::pair<std::string, Atom>> atoms_;
  std::vector<Window> redirected_;
  Session::Drawing drawing_;
};

}  // namespace qz::platform::x11
