#include "src/screen/frames.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/calendar.h"
#include "core/ui_log.h"

namespace qz::app::screen {

namespace {

constexpr std::uint64_t LOG_EVERY_MS = 60'000;
constexpr std::int32_t MIN_CLIENT = 64;
constexpr std::int64_t MIN_CROP = 16;

// A product of a fraction and a size as an integer, saturating; NaN is 0.
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.0e18) return INT64_MAX;
  if (v <= -9.0e18) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// True when a sparse sample of the frame is all black (a window that the
// server does not draw, e.g. a GL surface it cannot read).
bool reads_black(const CapturedFrame& f) {
  std::size_t pixels = f.pixels.size() / 4;
  std::size_t step = std::max<std::size_t>(1, pixels / 4096);
  for (std::size_t i = 0; i < pixels; i += step) {
    const std::uint8_t* p = f.pixels.data() + i * 4;
    if (p[0] | p[1] | p[2]) return false;
  }
  return true;
}

}  // namespace

void CaptureProblems::report(const std::string& cause, std::uint64_t now_ms) {
  bool write = false;
  {
    std::lock_guard lock(mu_);
    last_ = Seen{cause, now_ms};
    if (!logged_ || now_ms >= logged_at_ + LOG_EVERY_MS || now_ms < logged_at_) {
      logged_ = true;
      logged_at_ = now_ms;
      write = true;
    }
  }
  if (write && log_) log_("capture: " + cause);
}

std::optional<CaptureProblems::Seen> CaptureProblems::last() {
  std::lock_guard lock(mu_);
  return last_;
}

void CaptureProblems::clear() {
  std::lock_guard lock(mu_);
  last_.reset();
}

CaptureProblems& capture_problems() {
  static CaptureProblems problems([](const std::string& line) {
    if (auto log = core::zeveru_log_path()) core::append_ui_log(log->parent_path(), line, core::now_ms());
  });
  return problems;
}

std::optional<CaptureProblems::Seen> last_capture_problem() { return capture_problems().last(); }

std::optional<CapturedFrame> capture_window(platform::WindowSystem& windows, platform::WindowCapture& capture,
                                            platform::WindowHandle window, CaptureProblems& problems,
                                            std::uint64_t now_ms, std::optional<std::uint64_t>* mark) {
  if (mark) mark->reset();
  auto client = windows.client_rect(window);
  if (!client) {
    problems.report("the game window's client area cannot be read", now_ms);
    return std::nullopt;
  }
  if (client->w < MIN_CLIENT || client->h < MIN_CLIENT) {
    problems.report("the game window is smaller than 64 pixels", now_ms);
    return std::nullopt;
  }
  auto marked = capture.capture_marked(window);
  if (!marked) {
    problems.report(marked.error(), now_ms);
    return std::nullopt;
  }
  auto* frame = &marked->frame;
  if (frame->width < MIN_CLIENT || frame->height < MIN_CLIENT ||
      frame->pixels.size() != static_cast<std::size_t>(frame->width) * frame->height * 4) {
    problems.report("the capture has no usable image", now_ms);
    return std::nullopt;
  }
  if (reads_black(*frame))
    problems.report("the game window reads black", now_ms);
  else
    problems.clear();
  if (mark) *mark = marked->mark;
  return std::move(*frame);
}

// Products are taken in 32-bit floating point, as the fractions are, so a
// fraction like 0.2 of 1280 is 256 and not a hair above it.
std::int64_t fraction_floor(float fraction, std::int32_t size) {
  return saturate(static_cast<double>(fraction * static_cast<float>(size)));
}

std::optional<CropBox> crop_box(const CapturedFrame& frame, const Region& region) {
  const std::int64_t W = frame.width, H = frame.height;
  if (W <= 0 || H <= 0 || frame.pixels.size() != static_cast<std::size_t>(W * H * 4)) return std::nullopt;
  std::int64_t left = std::clamp<std::int64_t>(fraction_floor(region[0], frame.width), 0, W);
  std::int64_t top = std::clamp<std::int64_t>(fraction_floor(region[1], frame.height), 0, H);
  auto ceil_of = [](float f, std::int32_t size) {
    float v = f * static_cast<float>(size);
    return std::isnan(v) ? 0 : saturate(std::ceil(static_cast<double>(v)));
  };
  std::int64_t bottom = std::clamp<std::int64_t>(ceil_of(region[3], frame.height), top, H);
  std::int64_t right = ceil_of(region[2], frame.width);
  std::int64_t width = right < left ? 0 : std::min(right, W) - left;
  std::int64_t height = bottom - top;
  if (width < MIN_CROP || height < MIN_CROP) return std::nullopt;
  return CropBox{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(width),
                 static_cast<std::int32_t>(height)};
}

std::optional<CapturedFrame> crop_region(const CapturedFrame& frame, const Region& region) {
  const auto box = crop_box(frame, region);
  if (!box) return std::nullopt;
  const std::size_t W = static_cast<std::size_t>(frame.width), width = static_cast<std::size_t>(box->w);
  CapturedFrame out{box->w, box->h, {}};
  out.pixels.resize(width * static_cast<std::size_t>(box->h) * 4);
  for (std::size_t row = 0; row < static_cast<std::size_t>(box->h); ++row)
    std::memcpy(
        out.pixels.data() + row * width * 4,
        frame.pixels.data() + ((static_cast<std::size_t>(box->y) + row) * W + static_cast<std::size_t>(box->x)) * 4,
        width * 4);
  return out;
}

}  // namespace qz::app::screen
