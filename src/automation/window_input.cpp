#include "src/automation/window_input.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/flags.h"
#include "src/screen/classify.h"
#include "src/screen/frames.h"
#include "src/screen/game_window.h"
#include "src/screen/ocr.h"

namespace qz::app::automation {

namespace {

const std::string STOPPED = "остановлено";
const std::string WINDOW_GONE = "окно игры пропало";

// OVERLAY_TAP set and the overlay click-through for the scope's life: however
// the action ends, the flag is cleared and the overlay's region restored.
class OverlayTapScope {
 public:
  OverlayTapScope(const OverlayPort& overlay, bool active) : overlay_(overlay), active_(active) {
    if (!active_) return;
    core::OVERLAY_TAP.store(true);
    if (overlay_.begin_tap) overlay_.begin_tap();
  }
  ~OverlayTapScope() {
    if (!active_) return;
    core::OVERLAY_TAP.store(false);
    if (overlay_.end_tap) overlay_.end_tap();
  }
  OverlayTapScope(const OverlayTapScope&) = delete;
  OverlayTapScope& operator=(const OverlayTapScope&) = delete;

 private:
  const OverlayPort& overlay_;
  bool active_;
};

std::int32_t round_i32(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

Status escape_held_error(platform::InputSystem& input) {
  if (input.escape_down()) return std::unexpected(STOPPED);
  return {};
}

std::uint64_t human_pause_us(double a, double b, const UniformSource& uniform) {
  const double u = uniform();
  const double extra = uniform() < 0.08 ? 250.0 + 650.0 * uniform() : 0.0;
  const double ms = a + (b - a) * std::pow(u, 1.6) + extra;
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms) * 1000;
}

}  // namespace

UniformSource system_uniform_source() {
  return [] {
    thread_local std::mt19937_64 gen{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(gen);
  };
}

Status stop_requested_error() {
  if (core::CLICKER_STOP.load()) return std::unexpected(STOPPED);
  return {};
}

bool bring_game_to_front(const DevicePorts& ports, WindowHandle window) {
  if (window == 0) return false;
  auto& windows = *ports.screen.windows;
  if (windows.foreground_window() == window) return true;
  ports.input->request_activation(window);
  for (int i = 0; i < 12; ++i) {
    if (windows.foreground_window() == window) return true;
    ports.input->sleep_us(50'000);
  }
  return windows.foreground_window() == window;
}

WindowInput::WindowInput(DevicePorts ports, WindowHandle window, std::optional<platform::ScreenRect> reference)
    : ports_(std::move(ports)), window_(window), reference_(reference) {}

double WindowInput::u() { return ports_.uniform(); }

void WindowInput::sleep_us(std::uint64_t us) { ports_.input->sleep_us(us); }

ScreenPoint WindowInput::cursor() { return ports_.input->pointer().value_or(ScreenPoint{0, 0}); }

bool WindowInput::moved_away(ScreenPoint p) const {
  return last_cursor_ && (std::abs(p.x - last_cursor_->x) > 24 || std::abs(p.y - last_cursor_->y) > 24);
}

bool WindowInput::on_overlay(ScreenPoint p) { return ports_.overlay.hit_test && ports_.overlay.hit_test(p.x, p.y); }

Status WindowInput::wait_while_paused() {
  bool waited = false;
  for (;;) {
    const ScreenPoint c = cursor();
    const bool held = core::CLICKER_PAUSED.load() || (moved_away(c) && on_overlay(c));
    if (!held) break;
    waited = true;
    if (auto e = stop_requested_error(); !e) return e;
    if (auto e = escape_held_error(*ports_.input); !e) return e;
    sleep_us(150'000);
  }
  if (!waited) return {};
  // Let the user's hand come to rest before taking the pointer back.
  ScreenPoint rest = cursor();
  for (int i = 0; i < 15; ++i) {
    sleep_us(200'000);
    const ScreenPoint now = cursor();
    const bool still = now == rest;
    rest = now;
    if (still) break;
  }
  last_cursor_ = rest;
  bring_game_to_front(ports_, window_);
  return {};
}

Status WindowInput::guard() {
  if (auto e = stop_requested_error(); !e) return e;
  if (auto e = escape_held_error(*ports_.input); !e) return e;
  if (auto e = wait_while_paused(); !e) return e;
  if (last_cursor_ && moved_away(cursor())) {
    sleep_us(450'000);
    const ScreenPoint c = cursor();
    if (!(on_overlay(c) || core::CLICKER_PAUSED.load())) return std::unexpected("остановлено: мышь сдвинута");
    if (auto e = wait_while_paused(); !e) return e;
  }
  auto& windows = *ports_.screen.windows;
  const WindowHandle front = windows.foreground_window();
  if (front != window_) {
    if (!(screen::is_own_process_window(windows, front) && bring_game_to_front(ports_, window_)))
      return std::unexpected("остановлено: игра не на переднем плане");
  }
  if (reference_) {
    auto now = windows.client_rect(window_);
    if (now && *now != *reference_)
      return std::unexpected("остановлено: окно игры сдвинули или изменили размер (другая программа управляет игрой?)");
  }
  return {};
}

void WindowInput::move_mouse_bezier(ScreenPoint target) {
  const ScreenPoint s = cursor();
  const double dx = target.x - s.x, dy = target.y - s.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  const double T = std::min(650.0, 160.0 + 0.35 * d + 120.0 * u());
  const int N = std::max(static_cast<int>(T / 9.0), 8);
  const double k = -0.18 + 0.36 * u();
  const double nx = d > 0 ? -dy / d : 0.0, ny = d > 0 ? dx / d : 0.0;
  const double cx = (s.x + target.x) / 2.0 + nx * k * d, cy = (s.y + target.y) / 2.0 + ny * k * d;
  const auto step_us = static_cast<std::uint64_t>(T / N * 1000.0);
  for (int i = 1; i <= N; ++i) {
    const double t = static_cast<double>(i) / N;
    const double e = t * t * (3 - 2 * t);
    const double bx = (1 - e) * (1 - e) * s.x + 2 * (1 - e) * e * cx + e * e * target.x;
    const double by = (1 - e) * (1 - e) * s.y + 2 * (1 - e) * e * cy + e * e * target.y;
    ports_.input->move_pointer(i == N ? target : ScreenPoint{round_i32(bx), round_i32(by)});
    sleep_us(step_us);
  }
}

Status WindowInput::tap(const Box& box) {
  if (auto e = guard(); !e) return e;
  auto rect = ports_.screen.windows->client_rect(window_);
  // A client area narrower than the margin kept inside it has no room for a tap.
  if (!rect || rect->w < 8 || rect->h < 8) return std::unexpected(WINDOW_GONE);
  const double px = box.x + box.w / 2.0 + (u() + u() - 1) * 0.28 * box.w;
  const double py = box.y + box.h / 2.0 + (u() + u() - 1) * 0.28 * box.h;
  const ScreenPoint p{rect->x + round_i32(std::clamp(px, 4.0, rect->w - 4.0)),
                      rect->y + round_i32(std::clamp(py, 4.0, rect->h - 4.0))};
  move_mouse_bezier(p);
  last_cursor_ = p;
  if (auto e = guard(); !e) return e;
  auto& input = *ports_.input;
  if (on_overlay(p)) {
    OverlayTapScope scope(ports_.overlay, true);
    sleep_us(40'000);
    sleep_us(human_pause_us(60, 160, ports_.uniform));
    input.left_button(true);
    sleep_us(human_pause_us(45, 115, ports_.uniform));
    input.left_button(false);
    sleep_us(60'000);
    return {};
  }
  sleep_us(human_pause_us(60, 160, ports_.uniform));
  input.left_button(true);
  sleep_us(human_pause_us(45, 115, ports_.uniform));
  input.left_button(false);
  return {};
}

Status WindowInput::tap_at(float fx, float fy) {
  auto rect = ports_.screen.windows->client_rect(window_);
  if (!rect) return std::unexpected(WINDOW_GONE);
  const float d = 0.035f * static_cast<float>(rect->h);
  return tap(Box{fx * static_cast<float>(rect->w) - d, fy * static_cast<float>(rect->h) - d, 2 * d, 2 * d});
}

Status WindowInput::drag(float fx0, float fy0, float fx1, float fy1) {
  if (auto e = guard(); !e) return e;
  auto rect = ports_.screen.windows->client_rect(window_);
  if (!rect) return std::unexpected(WINDOW_GONE);
  const ScreenPoint S{rect->x + round_i32(static_cast<double>(fx0) * rect->w),
                      rect->y + round_i32(static_cast<double>(fy0) * rect->h)};
  const ScreenPoint E{rect->x + round_i32(static_cast<double>(fx1) * rect->w),
                      rect->y + round_i32(static_cast<double>(fy1) * rect->h)};
  move_mouse_bezier(S);
  last_cursor_ = S;
  if (auto e = guard(); !e) return e;
  auto& input = *ports_.input;
  {
    OverlayTapScope scope(ports_.overlay, on_overlay(S) || on_overlay(E));
    input.left_button(true);
    sleep_us(human_pause_us(70, 130, ports_.uniform));
    for (int i = 1; i <= 36; ++i) {
      const double f = i / 36.0;
      const double e = f * f * (3 - 2 * f);
      input.move_pointer(ScreenPoint{S.x + round_i32(e * (E.x - S.x)), S.y + round_i32(e * (E.y - S.y))});
      sleep_us(14'000);
    }
    sleep_us(human_pause_us(160, 260, ports_.uniform));
    input.left_button(false);
  }
  last_cursor_ = E;
  return {};
}

Status WindowInput::scroll(float fx, float fy, std::int32_t notches) {
  if (auto e = guard(); !e) return e;
  auto rect = ports_.screen.windows->client_rect(window_);
  if (!rect) return std::unexpected(WINDOW_GONE);
  const ScreenPoint P{rect->x + round_i32(static_cast<double>(fx) * rect->w),
                      rect->y + round_i32(static_cast<double>(fy) * rect->h)};
  move_mouse_bezier(P);
  last_cursor_ = P;
  if (auto e = guard(); !e) return e;
  OverlayTapScope scope(ports_.overlay, on_overlay(P));
  const std::int64_t n = notches;
  for (std::int64_t i = 0; i < std::abs(n); ++i) {
    ports_.input->wheel_notch(n > 0);
    sleep_us(human_pause_us(70, 140, ports_.uniform));
  }
  return {};
}

Status WindowInput::press_esc() {
  if (auto e = guard(); !e) return e;
  ports_.input->escape_key(true);
  sleep_us((50 + static_cast<std::uint64_t>(std::min(59.0, std::floor(u() * 60)))) * 1000);
  ports_.input->escape_key(false);
  return {};
}

std::expected<Words, std::string> WindowInput::read_screen() {
  if (auto e = guard(); !e) return std::unexpected(e.error());
  return screen::ocr_window(ports_.screen, window_);
}

std::expected<Words, std::string> WindowInput::read_region(const Rect4& region) {
  if (auto e = guard(); !e) return std::unexpected(e.error());
  return screen::ocr_region(ports_.screen, window_, region);
}

namespace {

std::optional<std::string> screen_kind_of(const DevicePorts& ports, WindowHandle window) {
  auto frame = screen::capture_window(*ports.screen.windows, *ports.screen.capture, window,
                                      ports.screen.capture_problems_record(), ports.screen.now());
  if (!frame) return std::nullopt;
  return screen::classify_screen(*ports.screen.ocr, *frame);
}

core::Json call_or_null(const std::function<core::Json()>& f) { return f ? f() : core::Json(nullptr); }

}  // namespace

std::optional<std::string> WindowInput::screen_kind() { return screen_kind_of(ports_, window_); }

std::optional<float> WindowInput::game_rect() {
  auto rect = ports_.screen.windows->client_rect(window_);
  if (!rect) return std::nullopt;
  return static_cast<float>(rect->w);
}

core::Json WindowInput::battle() { return call_or_null(ports_.battle); }
core::Json WindowInput::game_state() { return call_or_null(ports_.game_state); }
void WindowInput::sleep_ms(std::uint64_t ms) { sleep_us(ms * 1000); }
void WindowInput::pause(std::uint64_t a, std::uint64_t b) {
  sleep_us(human_pause_us(static_cast<double>(a), static_cast<double>(b), ports_.uniform));
}
std::uint64_t WindowInput::now_ms() { return ports_.input->now_us() / 1000; }

Status DryRunInput::guard() { return stop_requested_error(); }

std::expected<Words, std::string> DryRunInput::read_screen() {
  if (auto e = stop_requested_error(); !e) return std::unexpected(e.error());
  return screen::ocr_window(ports_.screen, window_);
}

std::expected<Words, std::string> DryRunInput::read_region(const Rect4& region) {
  if (auto e = stop_requested_error(); !e) return std::unexpected(e.error());
  return screen::ocr_region(ports_.screen, window_, region);
}

Status DryRunInput::drag(float, float, float, float) { return std::unexpected("перетаскивание недоступно"); }
Status DryRunInput::scroll(float, float, std::int32_t) { return std::unexpected("прокрутка недоступна"); }
std::optional<std::string> DryRunInput::screen_kind() { return screen_kind_of(ports_, window_); }
core::Json DryRunInput::battle() { return call_or_null(ports_.battle); }
core::Json DryRunInput::game_state() { return call_or_null(ports_.game_state); }
void DryRunInput::sleep_ms(std::uint64_t ms) { ports_.input->sleep_us(std::min<std::uint64_t>(ms, 200) * 1000); }
std::uint64_t DryRunInput::now_ms() { return ports_.input->now_us() / 1000; }

}  // namespace qz::app::automation
