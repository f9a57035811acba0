#include "src/site/site_view.h"

#include <chrono>

#include "src/site/unreachable_page.h"

namespace qz::app::site {

namespace {
// The hand-over worker only runs when woken; this is its wait otherwise.
constexpr std::chrono::hours IDLE_WAIT{24};
}  // namespace

SiteView::SiteView(SiteViewDeps deps)
    : deps_(std::move(deps)),
      hand_overs_(
          "site hand-over",
          [this] {
            if (hand_over_asked_.exchange(false) && deps_.hand_over) deps_.hand_over();
            return std::chrono::duration_cast<std::chrono::milliseconds>(IDLE_WAIT);
          },
          deps_.clock ? *deps_.clock : core::system_clock()) {
  if (!deps_.hand_over) return;
  hand_overs_.start(IDLE_WAIT);
  stop_on_exit_ = core::exit_list().add_worker("site hand-over", [this] { hand_overs_.stop(); });
}

std::expected<void, std::string> SiteView::apply_bounds(const Rect& rect) {
  auto scale = deps_.port->scale_factor();
  if (!scale) return std::unexpected(scale.error());
  return deps_.port->set_bounds(physical_bounds(rect, *scale));
}

std::expected<void, std::string> SiteView::reload_view() {
  auto current = deps_.port->current_url();
  if (current && is_site_url(*current, deps_.site)) return deps_.port->navigate(*current);
  return deps_.port->reload();
}

platform::SiteViewHandlers SiteView::handlers() {
  platform::SiteViewHandlers h;
  h.on_request = [this](const std::string& url, bool click, bool screened) { return on_request(url, click, screened); };
  h.on_top_level = [this](const std::string& url) { return on_top_level(url); };
  h.on_new_window = [this](const std::string& url) { on_new_window(url); };
  h.on_load = [this](const std::string& url, bool finished) { on_load(url, finished); };
  h.on_unreachable = [this](const std::string& url, const std::string& reason) { return on_unreachable(url, reason); };
  h.on_report = [this](const std::string& page_url, const std::string& report) {
    // The channel's own check was the origin its isolated script saw; the
    // view's address must be the site's as well.
    if (is_site_url(page_url, deps_.site) && deps_.report) deps_.report(page_url, report);
  };
  return h;
}

Answer SiteView::open(const Rect& rect, const std::optional<std::string>& path) {
  std::lock_guard lock(commands_);
  if (deps_.port->exists()) {
    if (auto r = apply_bounds(rect); !r) return std::unexpected(r.error());
    if (auto r = deps_.port->show(); !r) return std::unexpected(r.error());
    std::uint64_t now = deps_.clock->wall_ms(), at = loaded_at_.load();
    std::uint64_t elapsed = now > at ? now - at : 0;
    std::optional<std::string> target;
    if (path) {
      auto url = optimizer_url(*path, deps_.site);
      if (!url) return std::unexpected(url.error());
      target = *url;
    }
    OpenPlan plan = plan_open(target, deps_.port->current_url(), elapsed);
    if (plan.kind == OpenPlan::Kind::Reload) {
      if (auto r = reload_view(); !r) return std::unexpected(r.error());
    } else if (plan.kind == OpenPlan::Kind::Navigate) {
      if (auto r = deps_.port->navigate(plan.url); !r) return std::unexpected(r.error());
    }
    return nullptr;
  }
  auto target = optimizer_url(path.value_or(std::string(DEFAULT_PAGE)), deps_.site);
  if (!target) return std::unexpected(target.error());
  if (!deps_.port->main_window_exists()) return std::unexpected(std::string("нет главного окна"));
  auto scale = deps_.port->scale_factor();
  if (!scale) return std::unexpected(scale.error());
  if (auto r = deps_.port->create(*target, physical_bounds(rect, *scale), deps_.site, handlers()); !r)
    return std::unexpected(r.error());
  if (deps_.zoom) deps_.port->set_zoom(deps_.zoom());
  return nullptr;
}

Answer SiteView::bounds(const Rect& rect) {
  std::lock_guard lock(commands_);
  if (!deps_.port->exists()) return std::unexpected(std::string("оптимизатор не открыт"));
  if (auto r = apply_bounds(rect); !r) return std::unexpected(r.error());
  return nullptr;
}

Answer SiteView::hide() {
  std::lock_guard lock(commands_);
  if (!deps_.port->exists()) return nullptr;
  if (auto r = deps_.port->hide(); !r) return std::unexpected(r.error());
  return nullptr;
}

Answer SiteView::reload() {
  std::lock_guard lock(commands_);
  if (!deps_.port->exists()) return nullptr;
  if (auto r = reload_view(); !r) return std::unexpected(r.error());
  return nullptr;
}

bool SiteView::on_request(const std::string& url, bool user_click, bool screened) {
  Nav nav = any_frame_request(url, deps_.site, user_click, screened);
  if (nav == Nav::OpenOutside && deps_.open_outside) deps_.open_outside(url);
  return nav == Nav::Allow;
}

bool SiteView::on_top_level(const std::string& url) {
  Nav nav = top_level_navigation(url, deps_.site);
  if (nav == Nav::OpenOutside && deps_.open_outside) deps_.open_outside(url);
  return nav == Nav::Allow;
}

void SiteView::on_new_window(const std::string& url) {
  Nav nav = new_window_request(url, deps_.site);
  if (nav == Nav::ShowInView) {
    (void)deps_.port->navigate(url);
  } else if (nav == Nav::OpenOutside && deps_.open_outside) {
    deps_.open_outside(url);
  }
}

void SiteView::on_load(const std::string& url, bool finished) {
  const bool site_page = is_site_url(url, deps_.site);
  if (!finished) {
    if (deps_.zoom) deps_.port->set_zoom(deps_.zoom());
    if (site_page) loaded_at_.exchange(deps_.clock->wall_ms());
    return;
  }
  if (!site_page) return;
  if (deps_.mark) deps_.mark->reset();
  // The view's thread never waits for the stores or the page.
  if (deps_.hand_over) {
    hand_over_asked_.store(true);
    hand_overs_.wake();
  }
}

std::optional<std::string> SiteView::on_unreachable(const std::string& url, const std::string& reason) {
  if (!is_site_url(url, deps_.site)) return std::nullopt;
  return unreachable_page(deps_.lang ? deps_.lang() : std::string("ru"), deps_.site.authority, reason);
}

}  // namespace qz::app::site
