#pragma once
// Captures of the game window's client area and regions cut from them.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/capture.h"
#include "platform/windows.h"

namespace qz::app::screen {

using platform::CapturedFrame;

// [x0, y0, x1, y1]: fractions of the client area's width and height.
using Region = std::array<float, 4>;

// Why captures fail, for the user: the cause is kept for the diagnostics and
// written to the log at most once a minute (a capture runs every 1.5 s).
class CaptureProblems {
 public:
  using Log = std::function<void(const std::string& line)>;
  explicit CaptureProblems(Log log = {}) : log_(std::move(log)) {}
  void report(const std::string& cause, std::uint64_t now_ms);
  // The last cause and when it was seen; none when captures went well since.
  struct Seen {
    std::string cause;
    std::uint64_t t = 0;
  };
  std::optional<Seen> last();
  void clear();

 private:
  std::mutex mu_;
  Log log_;
  std::optional<Seen> last_;
  std::uint64_t logged_at_ = 0;
  bool logged_ = false;
};

// The process's one record of capture problems (logged to zeveru.log).
CaptureProblems& capture_problems();

// The process's last capture problem, for the diagnostics; none while
// captures go well (or before the first one).
std::optional<CaptureProblems::Seen> last_capture_problem();

// The client area of the window, or none: a client smaller than 64 pixels
// either way, or a capture that failed. A frame that reads all black is
// still answered but noted as a problem.
// With `mark`, the capture's mark of what had been drawn on the window by
// then goes there (none when the capture cannot tell; see drawn_since).
std::optional<CapturedFrame> capture_window(platform::WindowSystem& windows, platform::WindowCapture& capture,
                                            platform::WindowHandle window, CaptureProblems& problems,
                                            std::uint64_t now_ms, std::optional<std::uint64_t>* mark = nullptr);

// Where a region's crop lies in the frame, in its pixels.
struct CropBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  // The other crop lies within this one.
  bool holds(const CropBox& o) const { return o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h; }
};

// The region of the frame: near edges truncated, far edges rounded up, all
// clamped to the frame; none when the cut is under 16 pixels either way.
std::optional<CapturedFrame> crop_region(const CapturedFrame& frame, const Region& region);
// Where crop_region cuts; none when it cuts nothing.
std::optional<CropBox> crop_box(const CapturedFrame& frame, const Region& region);

// Pixel offset of a fraction: truncated toward zero, NaN as 0, saturating.
std::int64_t fraction_floor(float fraction, std::int32_t size);

}  // namespace qz::app::screen
