#include "src/overlay/overlay.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "core/flags.h"
#include "core/ui_log.h"

namespace qz::app::overlay {

namespace {

constexpr std::string_view OVERLAY_LABEL = "overlay";

// Rows of equal span become one rectangle.
class RowMerger {
 public:
  explicit RowMerger(std::vector<RegionRect>& out) : out_(out) {}
  void row(std::int64_t y, std::int64_t x0, std::int64_t x1) {
    if (x1 <= x0) {
      flush();
      return;
    }
    if (open_ && x0 == x0_ && x1 == x1_ && y == y1_) {
      ++y1_;
      return;
    }
    flush();
    open_ = true;
    x0_ = x0, x1_ = x1, y0_ = y, y1_ = y + 1;
  }
  void rect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    flush();
    if (x1 > x0 && y1 > y0) out_.push_back(make(x0, y0, x1, y1));
  }
  void flush() {
    if (open_) out_.push_back(make(x0_, y0_, x1_, y1_));
    open_ = false;
  }

 private:
  static RegionRect make(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1 - x0),
            static_cast<std::int32_t>(y1 - y0)};
  }
  std::vector<RegionRect>& out_;
  bool open_ = false;
  std::int64_t x0_ = 0, x1_ = 0, y0_ = 0, y1_ = 0;
};

}  // namespace

std::int32_t round_coord(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

std::vector<RegionRect> region_rects(std::span<const HitRect> boxes, std::int32_t clip_w, std::int32_t clip_h) {
  std::vector<RegionRect> out;
  for (const auto& b : boxes) {
    const std::int64_t left = round_coord(b.x), top = round_coord(b.y);
    const std::int64_t right = std::int64_t{round_coord(b.x + b.w)} + 1;
    const std::int64_t bottom = std::int64_t{round_coord(b.y + b.h)} + 1;
    if (right <= left || bottom <= top) continue;
    const std::int64_t cl = std::max<std::int64_t>(left, 0), cr = std::min<std::int64_t>(right, clip_w);
    const std::int64_t ct = std::max<std::int64_t>(top, 0), cb = std::min<std::int64_t>(bottom, clip_h);
    if (cl >= cr || ct >= cb) continue;
    // The corner ellipse is never larger than the box.
    const std::int64_t e = std::min({std::max<std::int64_t>(round_coord(2 * b.r), 0), right - left, bottom - top});
    RowMerger rows(out);
    if (e < 2) {
      rows.rect(cl, ct, cr, cb);
      continue;
    }
    const double rad = static_cast<double>(e) / 2;
    const auto band = static_cast<std::int64_t>(std::ceil(rad));
    // A row `dist` rows from the box's top or bottom edge loses `inset`
    // pixels at both ends.
    auto span_row = [&](std::int64_t y) {
      std::int64_t dist = std::min(y - top, bottom - 1 - y);
      double dy = rad - (static_cast<double>(dist) + 0.5);
      auto inset = static_cast<std::int64_t>(std::llround(rad - std::sqrt(std::max(0.0, rad * rad - dy * dy))));
      rows.row(y, std::max(left + inset, cl), std::min(right - inset, cr));
    };
    const std::int64_t top_band_end = std::min(cb, top + band);
    const std::int64_t bottom_band_start = std::max({ct, bottom - band, top_band_end});
    for (std::int64_t y = ct; y < top_band_end; ++y) span_row(y);
    rows.rect(cl, std::max(ct, top_band_end), cr, std::min(cb, bottom_band_start));
    for (std::int64_t y = bottom_band_start; y < cb; ++y) span_row(y);
    rows.flush();
  }
  return out;
}

Overlay::Overlay(shell::Events& events) : events_(events) {}

void Overlay::attach(std::shared_ptr<screen::GameWindowFinder> game, std::shared_ptr<OverlayWindow> window) {
  std::lock_guard lock(attach_mu_);
  game_ = std::move(game);
  window_ = std::move(window);
}

void Overlay::attach(std::shared_ptr<platform::WindowSystem> desktop, std::shared_ptr<OverlayWindow> window) {
  attach(desktop ? std::make_shared<screen::GameWindowFinder>(std::move(desktop)) : nullptr, std::move(window));
}

std::shared_ptr<screen::GameWindowFinder> Overlay::game() {
  std::lock_guard lock(attach_mu_);
  return game_;
}

std::shared_ptr<OverlayWindow> Overlay::window() {
  std::lock_guard lock(attach_mu_);
  return window_;
}

std::chrono::milliseconds Overlay::tick() {
  auto window = this->window();
  auto game = this->game();
  if (!window || !game || !window->exists()) return OverlayThread::PERIOD;

  const GameWindow g = game->find();
  if (g.hwnd != 0) window->wanted();
  // No game known: the next look that can find one is the next search, and
  // a step before it would only look again at nothing.
  const auto wait = std::max(OverlayThread::PERIOD, game->search_due_in().value_or(OverlayThread::PERIOD));
  // Without a game window nothing else can make the overlay wanted: the
  // desktop is not asked what is in front. Nothing in front (the window
  // manager clears the active window between two windows of a focus change,
  // as when the player clicks the overlay over the game) is no other program
  // in front: the overlay stays as it is.
  enum class Front { yes, no, nobody };
  auto in_front = [&] {
    if (g.foreground) return Front::yes;
    platform::WindowSystem& desktop = game->system();
    const WindowHandle ovl = window->handle();
    const WindowHandle fg = desktop.foreground_window();
    if (fg == 0) return Front::nobody;
    const bool ours =
        (ovl != 0 && fg == ovl) || (core::OVERLAY_EDIT.load() && screen::is_own_process_window(desktop, fg));
    return ours ? Front::yes : Front::no;
  };
  const bool can_show = core::OVERLAY_ENABLED.load() && g.hwnd != 0 && !g.minimized && g.client.w >= MIN_GAME_WIDTH;
  const Front front = can_show ? in_front() : Front::no;

  bool placed = false;
  bool changed = false;
  {
    std::lock_guard lock(state_mu_);
    const bool wanted = can_show && (front == Front::yes || (front == Front::nobody && state_.visible));
    if (!wanted) {
      if (state_.visible) {
        window->hide();
        state_.visible = false;
        events_.emit_to(OVERLAY_LABEL, "overlay-visible", false);
      }
    } else if (!(state_.visible && state_.client == g.client)) {
      window->place(g.client);
      if (!state_.visible) {
        window->show();
        events_.emit_to(OVERLAY_LABEL, "overlay-visible", true);
      }
      state_ = OverlayState{g.client, true};
      placed = true;
    }
    if (!placed && state_sent_ != g) {
      state_sent_ = g;
      changed = true;
    }
  }
  if (!placed) {
    if (changed) events_.emit("game-state", screen::serialize_game_window(g));
    return wait;
  }
  events_.emit_to(OVERLAY_LABEL, "overlay-geometry", screen::serialize_rect(g.client));
  apply_region();
  return wait;
}

void Overlay::apply_region() { apply_region_with({}); }

void Overlay::apply_region_with(std::function<void()> applied) {
  auto window = this->window();
  std::lock_guard region(region_mu_);
  const OverlayState s = state();
  const std::vector<HitRect> list = hit_rects();
  if (!window || !s.visible) {
    if (applied) applied();
    return;
  }
  std::vector<RegionRect> rects;
  if (core::OVERLAY_TAP.load()) {
    // Empty: the automation engine's click goes through to the game.
  } else if (core::OVERLAY_EDIT.load()) {
    const HitRect whole{0, 0, static_cast<double>(s.client.w), static_cast<double>(s.client.h), 0};
    rects = region_rects({&whole, 1}, s.client.w, s.client.h);
  } else {
    rects = region_rects(list, s.client.w, s.client.h);
  }
  window->set_region(std::move(rects), std::move(applied));
}

bool Overlay::hit_test(std::int32_t screen_x, std::int32_t screen_y) {
  const OverlayState s = state();
  if (!s.visible || core::OVERLAY_TAP.load()) return false;
  const double px = static_cast<double>(screen_x) - s.client.x;
  const double py = static_cast<double>(screen_y) - s.client.y;
  std::lock_guard lock(rects_mu_);
  return std::any_of(rects_.begin(), rects_.end(),
                     [&](const HitRect& b) { return b.x <= px && px <= b.x + b.w && b.y <= py && py <= b.y + b.h; });
}

bool Overlay::visible_now() { return state().visible; }

OverlayState Overlay::state() {
  std::lock_guard lock(state_mu_);
  return state_;
}

std::vector<HitRect> Overlay::hit_rects() {
  std::lock_guard lock(rects_mu_);
  return rects_;
}

void Overlay::set_edit(bool on) {
  core::OVERLAY_EDIT.store(on);
  events_.emit_to(OVERLAY_LABEL, "overlay-edit", on);
  apply_region();
}

void Overlay::set_hit_rects(std::vector<HitRect> rects) {
  {
    std::lock_guard lock(rects_mu_);
    rects_ = std::move(rects);
  }
  apply_region();
}

bool Overlay::begin_tap() {
  core::OVERLAY_TAP.store(true);
  struct Confirm {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  };
  auto confirm = std::make_shared<Confirm>();
  // The region's lock is not held while waiting: the main loop, which
  // carries the region out, may itself be waiting for that lock.
  apply_region_with([confirm] {
    std::lock_guard lock(confirm->mu);
    confirm->done = true;
    confirm->cv.notify_all();
  });
  std::unique_lock lock(confirm->mu);
  return confirm->cv.wait_for(lock, TAP_CONFIRM_WAIT, [&] { return confirm->done; });
}

void Overlay::end_tap() {
  core::OVERLAY_TAP.store(false);
  apply_region();
}

namespace {

std::mutex handle_mu;
std::shared_ptr<Overlay>& handle_slot() {
  static auto* slot = new std::shared_ptr<Overlay>();  // lives as long as the process
  return *slot;
}

}  // namespace

std::shared_ptr<Overlay> overlay_handle() {
  std::lock_guard lock(handle_mu);
  return handle_slot();
}

void set_overlay_handle(std::shared_ptr<Overlay> overlay) {
  std::lock_guard lock(handle_mu);
  handle_slot() = std::move(overlay);
}

OverlayThread::OverlayThread(Overlay& overlay, core::Clock& clock)
    : overlay_(overlay),
      worker_(
          "overlay loop", [this] { return round(); }, clock) {}

void OverlayThread::start() {
  if (worker_.running()) return;
  on_exit_ = core::exit_list().add_worker("overlay loop", [this] { worker_.stop(); });
  worker_.start(PERIOD);
}

std::chrono::milliseconds OverlayThread::round() {
  try {
    return overlay_.tick();
  } catch (const std::exception& e) {
    core::log_diag(std::string("overlay loop: ") + e.what());
  } catch (...) {
    core::log_diag("overlay loop: unknown failure");
  }
  return PERIOD;
}

}  // namespace qz::app::overlay
