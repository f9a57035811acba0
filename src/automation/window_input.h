#pragma once
// The two input devices: `WindowInput` sends humanlike input to the game
// window and checks before every action that the user has not taken over;
// `DryRunInput` reads the screen for real and sends nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/input.h"
#include "src/automation/input_device.h"
#include "src/screen/ports.h"

namespace qz::app::automation {

using platform::ScreenPoint;
using platform::WindowHandle;

// A uniform random number in [0, 1); tests hand in a seeded one.
using UniformSource = std::function<double()>;
// A generator of its own per thread, seeded from the system.
UniformSource system_uniform_source();

// What the device needs of the overlay: whether a screen point lies on one of
// its mouse-catching rectangles, and making it click-through for the length
// of a tap (`begin_tap` answers once the window system has the empty region;
// `end_tap` restores it). Without an overlay every part is empty.
struct OverlayPort {
  std::function<bool(std::int32_t x, std::int32_t y)> hit_test;
  std::function<bool()> begin_tap;
  std::function<void()> end_tap;
};

struct DevicePorts {
  screen::ScreenPorts screen;
  std::shared_ptr<platform::InputSystem> input;
  UniformSource uniform;
  OverlayPort overlay;
  std::function<core::Json()> battle;      // null when absent
  std::function<core::Json()> game_state;  // null when absent
};

// True when the game window is in front on return: asks the window manager
// to activate it and waits up to 12 x 50 ms for it.
bool bring_game_to_front(const DevicePorts& ports, WindowHandle window);

class WindowInput final : public InputDevice {
 public:
  // `reference` is the client rect when the run starts (none: unreadable
  // then, and the guard's rect test is skipped).
  WindowInput(DevicePorts ports, WindowHandle window, std::optional<platform::ScreenRect> reference);

  bool is_dry() override { return false; }
  Status guard() override;
  std::expected<Words, std::string> read_screen() override;
  Status tap(const Box& box) override;
  Status tap_at(float fx, float fy) override;
  Status drag(float fx0, float fy0, float fx1, float fy1) override;
  std::optional<std::string> screen_kind() override;
  std::optional<float> game_rect() override;
  std::expected<Words, std::string> read_region(const Rect4& region) override;
  Status scroll(float fx, float fy, std::int32_t notches) override;
  Status press_esc() override;
  core::Json battle() override;
  core::Json game_state() override;
  void sleep_ms(std::uint64_t ms) override;
  void pause(std::uint64_t a, std::uint64_t b) override;
  std::uint64_t now_ms() override;

  std::optional<ScreenPoint> last_cursor() const { return last_cursor_; }

 private:
  Status wait_while_paused();
  ScreenPoint cursor();
  bool moved_away(ScreenPoint p) const;
  void move_mouse_bezier(ScreenPoint target);
  void sleep_us(std::uint64_t us);
  double u();
  bool on_overlay(ScreenPoint p);

  DevicePorts ports_;
  WindowHandle window_;
  std::optional<platform::ScreenRect> reference_;
  std::optional<ScreenPoint> last_cursor_;
};

class DryRunInput final : public InputDevice {
 public:
  DryRunInput(DevicePorts ports, WindowHandle window) : ports_(std::move(ports)), window_(window) {}

  bool is_dry() override { return true; }
  Status guard() override;
  std::expected<Words, std::string> read_screen() override;
  Status tap(const Box&) override { return {}; }
  Status tap_at(float, float) override { return {}; }
  Status drag(float, float, float, float) override;
  std::optional<std::string> screen_kind() override;
  std::optional<float> game_rect() override { return std::nullopt; }
  std::expected<Words, std::string> read_region(const Rect4& region) override;
  Status scroll(float, float, std::int32_t) override;
  Status press_esc() override { return {}; }
  core::Json battle() override;
  core::Json game_state() override;
  void sleep_ms(std::uint64_t ms) override;
  void pause(std::uint64_t, std::uint64_t) override {}
  std::uint64_t now_ms() override;

 private:
  DevicePorts ports_;
  WindowHandle window_;
};

// "остановлено" while CLICKER_STOP is set.
Status stop_requested_error();

}  // namespace qz::app::automation
