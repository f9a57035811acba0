#include "src/app/site_view_port.h"

#include <chrono>
#include <future>

#include "platform/web_shell.h"
#include "src/shell/app_config.h"

namespace qz::app::program {

namespace {

using std::chrono_literals::operator""s;
using std::chrono_literals::operator""ms;

// Runs `work` on the main loop and answers its result; `fallback` when the
// main loop does not take it in time, or has ended (the orderly exit, which
// may be waiting for this very thread, runs after it and never runs it).
template <class T, class F>
T on_main_while_running(F work, T fallback) {
  if (platform::is_main_thread()) return work();
  if (platform::main_loop_ended()) return fallback;
  auto done = std::make_shared<std::promise<T>>();
  auto result = done->get_future();
  platform::post_to_main([done, work = std::move(work)]() mutable { done->set_value(work()); });
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (result.wait_for(50ms) != std::future_status::ready) {
    if (platform::main_loop_ended() || std::chrono::steady_clock::now() >= give_up) return fallback;
  }
  return result.get();
}

using Void = std::expected<void, std::string>;

class GtkSiteViewPort final : public site::ViewPort {
 public:
  explicit GtkSiteViewPort(std::optional<std::filesystem::path> data_dir) : data_dir_(std::move(data_dir)) {}

  bool exists() override {
    return on_main_while_running([] { return platform::view_exists(shell::OPTIMIZER_LABEL); }, false);
  }
  bool main_window_exists() override {
    return on_main_while_running([] { return platform::window_exists(shell::MAIN_LABEL); }, false);
  }
  std::expected<double, std::string> scale_factor() override {
    return on_main_while_running(
        []() -> std::expected<double, std::string> {
          auto s = platform::window_scale_factor(shell::MAIN_LABEL);
          if (!s) return std::unexpected(std::string("нет главного окна"));
          return *s;
        },
        std::expected<double, std::string>(std::unexpected(std::string("timeout"))));
  }
  Void create(const std::string& url, const site::PhysicalBounds& b, const site::SiteConfig& site,
              platform::SiteViewHandlers handlers) override {
    platform::SiteViewConfig config;
    config.label = std::string(shell::OPTIMIZER_LABEL);
    config.parent = std::string(shell::MAIN_LABEL);
    config.url = url;
    config.bounds = {b.left, b.top, b.width, b.height};
    config.data_dir = data_dir_;
    config.site_origin = site.origin;
    config.site_host = site.host;
    config.certificate = site.certificate;
    // Sub-frames load https and about: pages only; nothing is ever framed
    // from http, data or blob addresses, whatever the site's own policy says.
    config.content_security_policy = "frame-src https: about:; child-src https: about:";
    return on_main_while_running([config, handlers] { return platform::create_site_view(config, handlers); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  Void set_bounds(const site::PhysicalBounds& b) override {
    platform::PixelRect r{b.left, b.top, b.width, b.height};
    return on_main_while_running([r] { return platform::set_view_bounds(shell::OPTIMIZER_LABEL, r); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  Void show() override {
    return on_main_while_running([] { return platform::show_view(shell::OPTIMIZER_LABEL); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  Void hide() override {
    return on_main_while_running([] { return platform::hide_view(shell::OPTIMIZER_LABEL); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  Void navigate(const std::string& url) override {
    return on_main_while_running([url] { return platform::navigate_view(shell::OPTIMIZER_LABEL, url); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  Void reload() override {
    return on_main_while_running([] { return platform::reload_view(shell::OPTIMIZER_LABEL); },
                                 Void(std::unexpected(std::string("timeout"))));
  }
  std::optional<std::string> current_url() override {
    return on_main_while_running([] { return platform::view_url(shell::OPTIMIZER_LABEL); },
                                 std::optional<std::string>());
  }
  void set_zoom(double factor) override {
    on_main_while_running(
        [factor] {
          platform::set_zoom(shell::OPTIMIZER_LABEL, factor);
          return true;
        },
        false);
  }
  bool evaluate(const std::string& script) override {
    return on_main_while_running([script] { return platform::evaluate_in_view(shell::OPTIMIZER_LABEL, script); },
                                 false);
  }

 private:
  std::optional<std::filesystem::path> data_dir_;
};

}  // namespace

std::shared_ptr<site::ViewPort> gtk_site_view_port(std::optional<std::filesystem::path> data_dir) {
  return std::make_shared<GtkSiteViewPort>(std::move(data_dir));
}

}  // namespace qz::app::program
