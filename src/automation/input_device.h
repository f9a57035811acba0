#pragma once
// The operations through which a program run acts on the game and looks at
// its screen. One device per run: the real one sends input to the game
// window, the dry-run one only reads the screen.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/text_recognizer.h"
#include "src/automation/steps.h"

namespace qz::app::automation {

using platform::OcrWord;
using Words = std::vector<OcrWord>;
// Success, or the Russian text that ends the run.
using Status = std::expected<void, std::string>;

// A box in client pixels: a recognised word's or a caption match's.
struct Box {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const Box&) const = default;
};

class InputDevice {
 public:
  virtual ~InputDevice() = default;
  virtual bool is_dry() = 0;
  // Whether the run may go on: no stop request, the user has not taken over.
  virtual Status guard() = 0;
  // The words of the whole client area.
  virtual std::expected<Words, std::string> read_screen() = 0;
  // A tap inside the box (client pixels).
  virtual Status tap(const Box& box) = 0;
  // A tap at a point given in fractions of the client area.
  virtual Status tap_at(float fx, float fy) = 0;
  // A swipe between two points in fractions of the client area.
  virtual Status drag(float fx0, float fy0, float fx1, float fy1) = 0;
  // The name of the game screen now; none when it cannot be seen.
  virtual std::optional<std::string> screen_kind() = 0;
  // The client area's width in pixels; none when unreadable.
  virtual std::optional<float> game_rect() = 0;
  // The words of a region [x0, y0, x1, y1] (fractions), boxes in client pixels.
  virtual std::expected<Words, std::string> read_region(const Rect4& region) = 0;
  // Wheel notches at a point (fractions); positive scrolls the content down.
  virtual Status scroll(float fx, float fy, std::int32_t notches) = 0;
  virtual Status press_esc() = 0;
  // The battle tracker's report of the fight in progress (null when none).
  virtual core::Json battle() = 0;
  // The counters document of the shared poll (null when unreadable).
  virtual core::Json game_state() = 0;
  virtual void sleep_ms(std::uint64_t ms) = 0;
  // A random humanlike pause between a and b milliseconds.
  virtual void pause(std::uint64_t a, std::uint64_t b) = 0;
  // Milliseconds of the device's monotonic clock.
  virtual std::uint64_t now_ms() = 0;
};

}  // namespace qz::app::automation
