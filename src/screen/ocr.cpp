#include "src/screen/ocr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

#include "core/calendar.h"

namespace qz::app::screen {

CaptureProblems& ScreenPorts::capture_problems_record() const { return problems ? *problems : capture_problems(); }

std::uint64_t ScreenPorts::now() const { return clock ? clock() : core::now_ms(); }

GameWindow ScreenPorts::find_game() const { return game ? game->find() : find_game_window(*windows); }

namespace {

std::mutex desktop_mutex;
std::shared_ptr<platform::WindowSystem> desktop_override;
std::shared_ptr<GameWindowFinder> finder;

}  // namespace

std::shared_ptr<platform::WindowSystem> game_desktop() {
  std::lock_guard lock(desktop_mutex);
  return desktop_override ? desktop_override : platform::x11_window_system();
}

void set_game_desktop(std::shared_ptr<platform::WindowSystem> desktop) {
  std::lock_guard lock(desktop_mutex);
  desktop_override = std::move(desktop);
  finder.reset();
}

std::shared_ptr<GameWindowFinder> game_window_finder() {
  std::lock_guard lock(desktop_mutex);
  if (!finder)
    finder = std::make_shared<GameWindowFinder>(desktop_override ? desktop_override : platform::x11_window_system());
  return finder;
}

ScreenPorts system_screen_ports() {
  return ScreenPorts{game_desktop(), platform::x11_window_capture(), platform::tesseract_recognizer(),
                     nullptr,        [] { return core::now_ms(); },  game_window_finder()};
}

CapturedFrame half_size(const CapturedFrame& frame) {
  CapturedFrame out{frame.width / 2, frame.height / 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::int32_t y = 0; y < out.height; ++y)
    for (std::int32_t x = 0; x < out.width; ++x)
      std::memcpy(out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4,
                  frame.pixels.data() + (static_cast<std::size_t>(2 * y) * frame.width + 2 * x) * 4, 4);
  return out;
}

CapturedFrame double_size(const CapturedFrame& frame) {
  CapturedFrame out{frame.width * 2, frame.height * 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (std::int32_t y = 0; y < out.height; ++y)
    for (std::int32_t x = 0; x < out.width; ++x)
      std::memcpy(out.pixels.data() + (static_cast<std::size_t>(y) * out.width + x) * 4,
                  frame.pixels.data() + (static_cast<std::size_t>(y / 2) * frame.width + x / 2) * 4, 4);
  return out;
}

std::expected<std::vector<OcrWord>, std::string> ocr_frame(platform::TextRecognizer& ocr, const CapturedFrame& frame) {
  int max = ocr.max_image_dimension();
  if (max <= 0) max = 2600;
  if (frame.width <= max && frame.height <= max) return ocr.recognize(frame);
  auto words = ocr.recognize(half_size(frame));
  if (!words) return words;
  for (auto& w : *words) {
    w.x *= 2;
    w.y *= 2;
    w.w *= 2;
    w.h *= 2;
  }
  return words;
}

std::expected<std::vector<OcrWord>, std::string> ocr_window(const ScreenPorts& ports, platform::WindowHandle window) {
  auto frame = capture_window(*ports.windows, *ports.capture, window, ports.capture_problems_record(), ports.now());
  if (!frame) return std::vector<OcrWord>{};
  auto words = ocr_frame(*ports.ocr, *frame);
  if (!words) return std::unexpected(std::string(OCR_ERROR_PREFIX) + words.error());
  return words;
}

std::expected<std::vector<OcrWord>, std::string> ocr_region(const ScreenPorts& ports, platform::WindowHandle window,
                                                            const Region& region) {
  auto frame = capture_window(*ports.windows, *ports.capture, window, ports.capture_problems_record(), ports.now());
  if (!frame) return std::vector<OcrWord>{};
  auto crop = crop_region(*frame, region);
  if (!crop) return std::vector<OcrWord>{};
  // The crop's own top-left corner (clamped like the crop, so a region that
  // starts outside the frame still maps onto the pixels that were read).
  auto origin_x =
      static_cast<float>(std::clamp<std::int64_t>(fraction_floor(region[0], frame->width), 0, frame->width));
  auto origin_y =
      static_cast<float>(std::clamp<std::int64_t>(fraction_floor(region[1], frame->height), 0, frame->height));
  auto words = ocr_frame(*ports.ocr, double_size(*crop));
  if (!words) return std::unexpected(std::string(OCR_ERROR_PREFIX) + words.error());
  for (auto& w : *words) {
    w.x = w.x * 0.5f + origin_x;
    w.y = w.y * 0.5f + origin_y;
    w.w *= 0.5f;
    w.h *= 0.5f;
  }
  return words;
}

std::vector<std::vector<const OcrWord*>> group_ocr_lines(const std::vector<OcrWord>& words) {
  std::vector<std::vector<const OcrWord*>> groups;
  for (const auto& w : words) {
    if (!groups.empty()) {
      const OcrWord& first = *groups.back().front();
      float tallest = 1.0f;
      if (!std::isnan(first.h)) tallest = std::max(tallest, first.h);
      if (!std::isnan(w.h)) tallest = std::max(tallest, w.h);
      if (first.line == w.line && std::fabs(first.y - w.y) < 0.8f * tallest) {
        groups.back().push_back(&w);
        continue;
      }
    }
    groups.push_back({&w});
  }
  return groups;
}

}  // namespace qz::app::screen
