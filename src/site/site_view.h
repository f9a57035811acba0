#pragma once
// The optimizer view: the site's page in a child view of the main window.
// Its commands (open, place, hide, reload), the rules for its navigations
// and new windows, and its page loads, which start the hand-over of the
// account box and of this PC's drops.

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.h"
#include "core/exit_list.h"
#include "core/json.h"
#include "core/periodic_worker.h"
#include "platform/web_shell.h"
#include "src/site/box_handover.h"
#include "src/site/site_config.h"
#include "src/site/urls.h"

namespace qz::app::site {

using Answer = std::expected<core::Json, std::string>;

// The view as the window system offers it. The program's port works on the
// main thread; `evaluate` may be called from any thread.
class ViewPort {
 public:
  virtual ~ViewPort() = default;
  virtual bool exists() = 0;
  virtual bool main_window_exists() = 0;
  virtual std::expected<double, std::string> scale_factor() = 0;
  virtual std::expected<void, std::string> create(const std::string& url, const PhysicalBounds& bounds,
                                                  const SiteConfig& site, platform::SiteViewHandlers handlers) = 0;
  virtual std::expected<void, std::string> set_bounds(const PhysicalBounds& bounds) = 0;
  virtual std::expected<void, std::string> show() = 0;
  virtual std::expected<void, std::string> hide() = 0;
  virtual std::expected<void, std::string> navigate(const std::string& url) = 0;
  virtual std::expected<void, std::string> reload() = 0;
  virtual std::optional<std::string> current_url() = 0;
  virtual void set_zoom(double factor) = 0;
  // Queues a script for the page; false when the view refused it.
  virtual bool evaluate(const std::string& script) = 0;
};

struct SiteViewDeps {
  SiteConfig site;
  std::shared_ptr<ViewPort> port;
  core::Clock* clock = nullptr;
  std::function<double()> zoom;                              // optscale when set, else scale
  std::function<std::string()> lang;                         // the pages' language ("ru", "en")
  std::function<void(const std::string& url)> open_outside;  // the system browser
  std::function<void(const std::string& url, const std::string& report_json)> report;
  // Runs on the view's hand-over worker after a site page finished loading:
  // the box hand-over, then the drops hand-over. The orderly exit stops the
  // worker (waiting for a hand-over in progress) before the stores are
  // written.
  std::function<void()> hand_over;
  PushMark* mark = nullptr;
};

class SiteView {
 public:
  explicit SiteView(SiteViewDeps deps);

  Answer open(const Rect& rect, const std::optional<std::string>& path);
  Answer bounds(const Rect& rect);
  Answer hide();
  Answer reload();

  // The view's handlers (main thread).
  bool on_request(const std::string& url, bool user_click, bool screened);
  bool on_top_level(const std::string& url);
  void on_new_window(const std::string& url);
  void on_load(const std::string& url, bool finished);
  std::optional<std::string> on_unreachable(const std::string& url, const std::string& reason);

  // now_ms when a site page last started loading; 0 before.
  std::uint64_t loaded_at() const { return loaded_at_.load(); }
  const SiteConfig& site() const { return deps_.site; }
  ViewPort& port() { return *deps_.port; }

 private:
  std::expected<void, std::string> apply_bounds(const Rect& rect);
  std::expected<void, std::string> reload_view();
  platform::SiteViewHandlers handlers();

  SiteViewDeps deps_;
  // The commands run as jobs of the worker pool, one at a time; the view's
  // handlers (main thread) never take it.
  std::mutex commands_;
  std::atomic<std::uint64_t> loaded_at_{0};
  // A page load asks for a hand-over; the worker runs one for any number of
  // asks made while it was busy, and sleeps between.
  std::atomic<bool> hand_over_asked_{false};
  core::PeriodicWorker hand_overs_;
  core::ExitList::Registration stop_on_exit_;  // after the worker: dropped first
};

}  // namespace qz::app::site
