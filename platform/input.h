#pragma once
// Synthetic input to the desktop, the pointer and key state, the user's idle
// time, and the request that brings a window to the front; with the clock
// the input is timed by, so that a simulated desktop can run it on virtual
// time.
//
// Every action is sent at once (flushed), so the timing between actions is
// what the caller's sleeps make it. Failures of the window system never
// throw; an action that cannot be sent is dropped.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/windows.h"

namespace qz::platform {

struct ScreenPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ScreenPoint&) const = default;
};

class InputSystem {
 public:
  virtual ~InputSystem() = default;
  // Where the pointer is (screen pixels); none when it cannot be read.
  virtual std::optional<ScreenPoint> pointer() = 0;
  // Whether the Esc key is held down now.
  virtual bool escape_down() = 0;
  // Moves the pointer to a screen point.
  virtual void move_pointer(ScreenPoint p) = 0;
  // Presses (true) or releases (false) the left button where the pointer is.
  virtual void left_button(bool down) = 0;
  // One wheel notch where the pointer is: toward the user (content moves
  // down, positive) or away (negative).
  virtual void wheel_notch(bool toward_user) = 0;
  // Presses or releases the Esc key.
  virtual void escape_key(bool down) = 0;
  // Asks the window manager to bring the window to the front and give it the
  // input focus (answers at once; the caller waits for the foreground).
  virtual void request_activation(WindowHandle window) = 0;
  // Milliseconds since the user's last input; none when unknown.
  virtual std::optional<std::uint64_t> idle_ms() = 0;

  // The clock the input is timed by: monotonic microseconds, and a sleep.
  virtual std::uint64_t now_us() = 0;
  virtual void sleep_us(std::uint64_t us) = 0;
};

// The real desktop: X11 with the XTest extension (input), the screen-saver
// extension (idle time) and the window manager's _NET_ACTIVE_WINDOW request.
// Without a display every look answers none and every action is dropped.
std::shared_ptr<InputSystem> x11_input_system();

}  // namespace qz::platform
