#include "src/shell/window_state.h"

#include <algorithm>
#include <cmath>

#include "core/json.h"
#include "core/saturate.h"
#include "core/store.h"
#include "core/ui_log.h"
#include "src/shell/settings.h"

namespace qz::app::shell {

namespace {

template <typename Int>
bool read_int(const core::Json& v, Int& out) {
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (!std::in_range<Int>(u)) return false;
    out = static_cast<Int>(u);
    return true;
  }
  if (v.is_number_integer()) {
    auto i = v.get<std::int64_t>();
    if (!std::in_range<Int>(i)) return false;
    out = static_cast<Int>(i);
    return true;
  }
  return false;
}

bool read_field(const core::Json& v, std::size_t index, WinState& s) {
  switch (index) {
    case 0: return read_int(v, s.x);
    case 1: return read_int(v, s.y);
    case 2: return read_int(v, s.w);
    case 3: return read_int(v, s.h);
    default:
      if (!v.is_boolean()) return false;
      s.max = v.get<bool>();
      return true;
  }
}

constexpr const char* FIELDS[] = {"x", "y", "w", "h", "max"};

}  // namespace

std::optional<WinState> parse_win_state(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc) return std::nullopt;
  WinState s;
  if (doc->is_array()) {
    if (doc->size() != 5) return std::nullopt;
    for (std::size_t i = 0; i < 5; ++i)
      if (!read_field((*doc)[i], i, s)) return std::nullopt;
    return s;
  }
  if (!doc->is_object()) return std::nullopt;
  for (std::size_t i = 0; i < 5; ++i) {
    const auto* v = core::find_member(*doc, FIELDS[i]);
    if (!v || !read_field(*v, i, s)) return std::nullopt;
  }
  return s;
}

std::string win_state_text(const WinState& s) {
  core::Json j = core::Json::object();
  j["x"] = s.x;
  j["y"] = s.y;
  j["w"] = s.w;
  j["h"] = s.h;
  j["max"] = s.max;
  return core::write_compact(j);
}

std::optional<WorkArea> find_visible_monitor(const std::vector<WorkArea>& areas, const WinState& r) {
  const std::int64_t x = r.x, y = r.y, w = r.w, h = r.h;
  const std::int64_t strip = std::min<std::int64_t>(h, 24);
  for (const auto& a : areas) {
    const std::int64_t ax = a.x, ay = a.y, aw = a.w, ah = a.h;
    std::int64_t horizontal = std::max<std::int64_t>(0, std::min(x + w, ax + aw) - std::max(x, ax));
    std::int64_t vertical = std::max<std::int64_t>(0, std::min(y + strip, ay + ah) - std::max(y, ay));
    if (horizontal >= std::min<std::int64_t>(w, 120) && vertical >= strip) return a;
  }
  return std::nullopt;
}

RestorePlan plan_restore(const RestoreInput& in) {
  RestorePlan plan;
  if (!in.saved || in.saved->w < 200 || in.saved->h < 150) {
    // No usable window.json: keep the configured centred place.
    if (in.current_position && in.current_size)
      plan.store =
          WinState{in.current_position->x, in.current_position->y, in.current_size->w, in.current_size->h, false};
    return plan;
  }
  const WinState& s = *in.saved;
  double scale = in.scale.value_or(1.0);
  auto minimum = [&](std::uint32_t logical) -> std::int64_t {
    return core::saturate_cast<std::int32_t>(std::ceil(static_cast<double>(logical) * scale));
  };
  const std::int64_t min_w = std::max<std::int64_t>(0, minimum(MAIN_MIN_WIDTH));
  const std::int64_t min_h = std::max<std::int64_t>(0, minimum(MAIN_MIN_HEIGHT));

  auto visible = find_visible_monitor(in.work_areas, s);
  std::optional<WorkArea> area = visible;
  if (!area) area = in.primary;
  if (!area && !in.work_areas.empty()) area = in.work_areas.front();
  if (!area) return plan;

  const std::int64_t ax = area->x, ay = area->y, aw = area->w, ah = area->h;
  const std::int64_t width = std::min(std::max(min_w, static_cast<std::int64_t>(s.w)), aw);
  const std::int64_t height = std::min(std::max(min_h, static_cast<std::int64_t>(s.h)), ah);
  std::int64_t x, y;
  if (visible) {
    x = std::clamp<std::int64_t>(s.x, ax, ax + aw - width);
    y = std::clamp<std::int64_t>(s.y, ay, ay + ah - height);
  } else {
    x = ax + (aw - width) / 2;
    y = ay + (ah - height) / 2;
  }
  Point pos{core::saturate_int<std::int32_t>(x), core::saturate_int<std::int32_t>(y)};
  Size size{core::saturate_int<std::uint32_t>(width), core::saturate_int<std::uint32_t>(height)};
  plan.move_to = pos;
  plan.resize_to = size;
  plan.store = WinState{pos.x, pos.y, size.w, size.h, s.max};
  plan.maximize_on_show = s.max;
  return plan;
}

std::optional<WinState> WindowGeometry::saved() const {
  std::lock_guard lock(mutex_);
  return saved_;
}

void WindowGeometry::apply_saved_geometry(WindowPort& window) {
  RestoreInput in;
  if (file_) {
    // A few numbers: anything larger is not ours and is passed over unread.
    constexpr std::uint64_t max_bytes = 64 * 1024;
    if (auto bytes = core::read_file(*file_, max_bytes)) in.saved = parse_win_state(*bytes);
  }
  in.scale = window.scale_factor();
  in.work_areas = window.monitor_work_areas();
  in.primary = window.primary_work_area();
  in.current_position = window.outer_position();
  in.current_size = window.outer_size();
  RestorePlan plan = plan_restore(in);
  if (plan.move_to && plan.resize_to) {
    window.move_to(*plan.move_to);
    window.resize(*plan.resize_to);
  }
  if (plan.store) {
    {
      std::lock_guard lock(mutex_);
      saved_ = plan.store;
    }
    maximize_on_show_.store(plan.maximize_on_show);
  }
}

void WindowGeometry::restore_main_geometry(WindowPort& window) {
  if (!maximize_on_show_.exchange(false)) return;
  {
    std::lock_guard lock(mutex_);
    if (saved_) {
      window.move_to({saved_->x, saved_->y});
      window.resize({saved_->w, saved_->h});
    }
  }
  window.maximize();
}

void WindowGeometry::show_main_window(WindowPort& window) {
  if (!window.exists()) return;
  window.show();
  restore_main_geometry(window);
  window.unminimize();
  window.focus();
}

void WindowGeometry::save_window_state(WindowPort& window) {
  if (window.exists()) {
    auto visible = window.visible();
    auto minimized = window.minimized();
    if (visible && *visible && minimized && !*minimized) {
      bool maximized = window.maximized().value_or(false);
      std::lock_guard lock(mutex_);
      std::optional<WinState> candidate;
      if (!maximized) {
        auto pos = window.outer_position();
        auto size = window.outer_size();
        if (pos && size) candidate = WinState{pos->x, pos->y, size->w, size->h, false};
      } else if (saved_) {
        candidate = *saved_;
        candidate->max = true;
      }
      if (candidate && candidate->w != 0 && candidate->h != 0) saved_ = candidate;
    }
  }
  if (!file_) return;
  auto copy = saved();
  if (!copy) return;
  auto written = core::write_file_atomic(*file_, win_state_text(*copy));
  if (!written) core::log_diag("window.json not written: " + written.error());
}

void WindowGeometry::close_main_window(WindowPort& window, SettingsStore& settings, DesktopPort& desktop) {
  save_window_state(window);
  if (!settings.load().close_to_tray) {
    desktop.request_exit(0);
    return;
  }
  if (!window.exists()) return;
  // Hidden with no tray icon to bring it back, the window would be lost until
  // the program is started again: it goes to the window list instead.
  if (desktop.tray_shown())
    window.hide();
  else
    window.minimize();
}

void WindowGeometry::on_moved(std::shared_ptr<WindowPort> window) {
  auto visible = window->visible();
  auto minimized = window->minimized();
  if (!(visible && *visible && minimized && !*minimized)) return;
  if (!timer) {
    save_window_state(*window);
    return;
  }
  moves_.fetch_add(1);
  if (saver_running_.exchange(true)) return;
  noted_moves_.store(moves_.load());
  try {
    timer(quiet_period, [this, window] { return saver_tick(*window); });
  } catch (const std::exception& e) {
    saver_running_.store(false);
    core::log_diag(std::string("geometry saver not started: ") + e.what());
  }
}

bool WindowGeometry::saver_tick(WindowPort& window) {
  std::uint64_t now = moves_.load();
  if (now != noted_moves_.load()) {
    noted_moves_.store(now);
    return true;  // moved during the last quiet period: wait another one
  }
  saver_running_.store(false);
  save_window_state(window);
  return false;
}

}  // namespace qz::app::shell
