#pragma once
// The desktop's processes and top-level windows, as far as the program needs
// them to find the game's window, follow its client area and resize it.
//
// Every call is a fresh look at the desktop (nothing is cached) and may run
// on any thread; `process` and `top_window` are the cheap looks at one
// process or window that a loop following the game makes between walks. Failures of the window system never throw: a
// lookup degrades to "nothing found", an action answers the system's error text.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace qz::platform {

// A top-level window; 0 is no window.
using WindowHandle = std::uint64_t;

// A rectangle in physical screen pixels (root window coordinates).
struct ScreenRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const ScreenRect&) const = default;
};

// One top-level window of the desktop.
struct TopWindow {
  WindowHandle handle = 0;
  // The process that owns the window; 0 when it does not say.
  std::uint32_t pid = 0;
  // Shown on the desktop or minimised (a minimised window still counts as
  // visible, as it does for the game's own platform); false for windows
  // that were never shown or were withdrawn.
  bool visible = false;
  // The window's class name (on X11 the class part of WM_CLASS).
  std::string class_name;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Every process of the machine, in ascending pid order, the dead ones
  // marked (choose_process passes over them).
  virtual std::vector<ProcessEntry> processes() = 0;
  // The one process `pid` as processes() would list it; none when gone.
  virtual std::optional<ProcessEntry> process(std::uint32_t pid);
  // The desktop's top-level windows, the topmost first; with `only_pid`
  // other than 0 only the windows of that process.
  virtual std::vector<TopWindow> top_level_windows(std::uint32_t only_pid = 0) = 0;
  // The one window as top_level_windows() would show it; none when it no
  // longer exists.
  virtual std::optional<TopWindow> top_window(WindowHandle window);
  // What a loop following one window asks of it at every look, in one go:
  // its process, whether it is visible (as top_window tells) and minimised,
  // its client area (none when it cannot be read), and the window that has
  // the input focus meanwhile (as foreground_window tells). None when the
  // window no longer exists.
  struct WindowState {
    std::uint32_t pid = 0;
    bool visible = false;
    bool minimized = false;
    std::optional<ScreenRect> client;
    WindowHandle foreground = 0;
  };
  virtual std::optional<WindowState> window_state(WindowHandle window);
  // The window that has the input focus; 0 when none or unknown.
  virtual WindowHandle foreground_window() = 0;
  virtual bool is_minimized(WindowHandle window) = 0;
  // The client area in screen coordinates; none when it cannot be read.
  virtual std::optional<ScreenRect> client_rect(WindowHandle window) = 0;
  // The whole window with its frame (title bar and borders).
  virtual std::expected<ScreenRect, std::string> outer_rect(WindowHandle window) = 0;
  // Gives the whole window, frame included, this size; it keeps its place
  // and stacking and is not activated.
  virtual std::expected<void, std::string> set_outer_size(WindowHandle window, std::int32_t w, std::int32_t h) = 0;
  // The process id of this program.
  virtual std::uint32_t own_pid() = 0;
  // The process that owns the window; 0 when unknown.
  virtual std::uint32_t window_pid(WindowHandle window) = 0;
};

// The real desktop (X11 with the window manager's EWMH hints). One shared
// connection, opened on first use; without a display every lookup finds
// nothing and every action answers the reason.
std::shared_ptr<WindowSystem> x11_window_system();

// "<message> (0x%08X)": a failed system call as the user sees it; the code
// alone in that form when there is no message.
std::string system_error_text(std::string_view message, std::uint32_t code);

}  // namespace qz::platform
