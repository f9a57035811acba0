#pragma once
// Pixels of a window's client area.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows.h"

namespace qz::platform {

// One image: rows top to bottom, pixels left to right, 4 bytes a pixel in
// the order blue, green, red, alpha (opaque windows answer 255).
struct CapturedFrame {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;  // exactly width x height x 4 bytes
};

class WindowCapture {
 public:
  virtual ~WindowCapture() = default;
  // The window's own pixels, also where other windows cover it. The error
  // says why there is no image ("no X display", the window went away ...).
  virtual std::expected<CapturedFrame, std::string> capture(WindowHandle window) = 0;

  // A capture with a mark of what had been drawn on the window by then (none
  // when this capture cannot tell), for drawn_since. A mark is given once,
  // whichever the window: it names that window's capture alone.
  struct Marked {
    CapturedFrame frame;
    std::optional<std::uint64_t> mark;
  };
  virtual std::expected<Marked, std::string> capture_marked(WindowHandle window) {
    auto frame = capture(window);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return Marked{std::move(*frame), std::nullopt};
  }
  // False only when nothing at all was drawn on the window since the capture
  // that gave `mark`: its pixels are still that capture's. True when
  // something was, when `mark` came from another window's capture, or when
  // it cannot be told.
  virtual bool drawn_since(WindowHandle /*window*/, std::uint64_t /*mark*/) { return true; }
};

// The real desktop's capture (X11: XComposite redirection and XGetImage).
std::shared_ptr<WindowCapture> x11_window_capture();

// An image file (PNG, JPEG, BMP ...) as a frame.
std::expected<CapturedFrame, std::string> load_image_file(const std::string& path);
// Writes a frame as a PNG file (developer tools and tests).
std::expected<void, std::string> save_png_file(const CapturedFrame& frame, const std::string& path);

}  // namespace qz::platform
