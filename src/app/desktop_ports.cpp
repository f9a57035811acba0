#include "src/app/desktop_ports.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/saturate.h"
#include "core/store.h"
#include "platform/autostart.h"
#include "platform/web_shell.h"
#include "src/app/tray_menu.h"
#include "src/app/window_names.h"

namespace qz::app::program {

namespace {

constexpr auto MAIN_WAIT = std::chrono::seconds(2);

// Runs `fn` on the main thread and answers its result; `fallback` when the
// main loop did not get to it in time.
template <class T, class Fn>
T on_main(Fn fn, T fallback) {
  if (platform::is_main_thread()) return fn();
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<T> value;
  };
  auto shared = std::make_shared<Shared>();
  platform::post_to_main([shared, fn] {
    T v = fn();
    std::lock_guard lock(shared->mutex);
    shared->value = std::move(v);
    shared->cv.notify_all();
  });
  std::unique_lock lock(shared->mutex);
  if (!shared->cv.wait_for(lock, MAIN_WAIT, [&] { return shared->value.has_value(); })) return fallback;
  return std::move(*shared->value);
}

shell::WorkArea work_area(const platform::PixelRect& r) {
  return {core::saturate_int<std::int32_t>(r.x), core::saturate_int<std::int32_t>(r.y),
          core::saturate_int<std::uint32_t>(r.w), core::saturate_int<std::uint32_t>(r.h)};
}

class GtkMainWindow final : public shell::WindowPort {
 public:
  bool exists() override {
    return on_main([] { return platform::window_exists(MAIN); }, false);
  }
  std::optional<bool> visible() override {
    return on_main([] { return platform::window_visible(MAIN); }, std::optional<bool>());
  }
  std::optional<bool> minimized() override {
    return on_main([] { return platform::window_minimized(MAIN); }, std::optional<bool>());
  }
  std::optional<bool> maximized() override {
    return on_main([] { return platform::window_maximized(MAIN); }, std::optional<bool>());
  }
  std::optional<shell::Point> outer_position() override {
    auto r = on_main([] { return platform::window_outer_rect(MAIN); }, std::optional<platform::PixelRect>());
    if (!r) return std::nullopt;
    return shell::Point{core::saturate_int<std::int32_t>(r->x), core::saturate_int<std::int32_t>(r->y)};
  }
  std::optional<shell::Size> outer_size() override {
    auto r = on_main([] { return platform::window_outer_rect(MAIN); }, std::optional<platform::PixelRect>());
    if (!r) return std::nullopt;
    return shell::Size{core::saturate_int<std::uint32_t>(r->w), core::saturate_int<std::uint32_t>(r->h)};
  }
  std::optional<double> scale_factor() override {
    return on_main([] { return platform::window_scale_factor(MAIN); }, std::optional<double>());
  }
  std::vector<shell::WorkArea> monitor_work_areas() override {
    auto areas = on_main([] { return platform::monitor_work_areas(); }, std::vector<platform::PixelRect>());
    std::vector<shell::WorkArea> out;
    for (const auto& a : areas) out.push_back(work_area(a));
    return out;
  }
  std::optional<shell::WorkArea> primary_work_area() override {
    auto a = on_main([] { return platform::primary_work_area(); }, std::optional<platform::PixelRect>());
    if (!a) return std::nullopt;
    return work_area(*a);
  }
  bool move_to(shell::Point p) override {
    return on_main([p] { return platform::move_window(MAIN, p.x, p.y); }, false);
  }
  bool resize(shell::Size s) override {
    return on_main([s] { return platform::resize_window(MAIN, s.w, s.h); }, false);
  }
  bool show() override {
    return act([] { platform::show_window(MAIN); });
  }
  bool hide() override {
    return act([] { platform::hide_window(MAIN); });
  }
  bool minimize() override {
    return act([] { platform::minimize_window(MAIN); });
  }
  bool unminimize() override {
    return act([] { platform::unminimize_window(MAIN); });
  }
  bool maximize() override {
    return act([] { platform::maximize_window(MAIN); });
  }
  bool focus() override {
    return act([] { platform::focus_window(MAIN); });
  }

 private:
  template <class Fn>
  bool act(Fn fn) {
    return on_main(
        [fn] {
          if (!platform::window_exists(MAIN)) return false;
          fn();
          return true;
        },
        false);
  }
};

class GtkDesktop final : public shell::DesktopPort {
 public:
  void request_exit(int code) override { platform::quit_main_loop(code); }
  bool has_view(std::string_view label) override {
    std::string l(label);
    return on_main([l] { return platform::window_exists(l) || platform::view_exists(l); }, false);
  }
  void set_view_zoom(std::string_view label, double zoom) override {
    std::string l(label);
    platform::post_to_main([l, zoom] { platform::set_zoom(l, zoom); });
  }
  void rebuild_tray_menu(std::string_view lang) override {
    auto items = tray_items(lang);
    platform::post_to_main([items] { platform::set_tray_menu(TRAY_ID, items); });
  }
  bool tray_shown() override {
    return on_main([] { return platform::tray_reachable(std::string(TRAY_ID)); }, false);
  }
  std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) override {
    return on_main([folder] { return platform::reveal_folder(folder); },
                   std::expected<void, std::string>(std::unexpected(std::string("нет ответа"))));
  }
};

class XdgAutostart final : public shell::AutostartPort {
 public:
  std::expected<bool, std::string> enabled() override {
    auto entry = platform::autostart_entry_path(core::process_env());
    if (!entry) return std::unexpected(std::string("нет папки настроек"));
    return platform::autostart_enabled(*entry);
  }
  std::expected<void, std::string> set_enabled(bool on) override {
    auto entry = platform::autostart_entry_path(core::process_env());
    if (!entry) return std::unexpected(std::string("нет папки настроек"));
    auto exe = platform::current_executable();
    if (on && !exe) return std::unexpected(std::string("не найден путь программы"));
    return platform::set_autostart(*entry, exe.value_or(std::filesystem::path()), on);
  }
};

}  // namespace

std::shared_ptr<shell::WindowPort> main_window_port() { return std::make_shared<GtkMainWindow>(); }
std::shared_ptr<shell::DesktopPort> desktop_port() { return std::make_shared<GtkDesktop>(); }
std::shared_ptr<shell::AutostartPort> autostart_port() { return std::make_shared<XdgAutostart>(); }

std::vector<std::string> PageEventPort::labels() { return {"main", "overlay"}; }

bool PageEventPort::deliver(std::string_view label, std::string_view event, const std::string& payload_json) {
  if (label != "main" && label != "overlay") return false;
  std::string l(label), e(event);
  platform::post_to_main([l, e, payload_json] { platform::emit_to_view(l, e, payload_json); });
  return true;
}

}  // namespace qz::app::program
