#pragma once
// The site view's addresses and places: which page paths may be shown and
// the address each becomes, which addresses are the site's, where the view
// lies in device pixels, and what each kind of navigation may do.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/site/site_config.h"

namespace qz::app::site {

// The prefixes of the site's pages shown in the view (Russian, English).
inline constexpr std::string_view PAGE_PREFIX = "/zive-da/";
inline constexpr std::string_view PAGE_PREFIX_EN = "/en/zive-da/";
inline constexpr std::string_view DEFAULT_PAGE = "/zive-da/optimizer";

// An address cut at its parts: path, query (without "?"; none when there is
// no "?") and fragment (without "#"; none when there is no "#").
struct UrlParts {
  std::string scheme, authority, path;
  std::optional<std::string> query, fragment;
  std::string text() const;
};
std::optional<UrlParts> split_url(std::string_view url);

// The address of a page path: the site's origin followed by the path, with
// the pair app=1 added to the query unless a pair named "app" is there.
// "bad page" when the path is outside the page prefixes, holds "..", an
// encoded dot ("%2e" in either case) or a backslash, or no longer starts
// with a prefix once its "." segments are taken away; the address parser's
// own text for a path it cannot take (control characters, blanks).
std::expected<std::string, std::string> optimizer_url(std::string_view path, const SiteConfig& site);

// True exactly for https addresses of the site's host and port.
bool is_site_url(std::string_view url, const SiteConfig& site);

// A box of the main page (CSS pixels) and the view's device-pixel bounds.
struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
};
struct PhysicalBounds {
  std::int32_t left = 0, top = 0, width = 1, height = 1;
  friend bool operator==(const PhysicalBounds&, const PhysicalBounds&) = default;
};
// The edges (not the sizes) are rounded, halves away from zero, then
// saturated to 32 bits (not-a-number gives 0); sizes are at least 1.
PhysicalBounds physical_bounds(const Rect& rect, double scale);

// What an open request does to a view that already shows `current` (none
// when its address cannot be read), `elapsed_ms` after a site page last
// started loading.
struct OpenPlan {
  enum class Kind { Nothing, Reload, Navigate } kind = Kind::Nothing;
  std::string url;  // for Navigate
};
inline constexpr std::uint64_t RELOAD_AFTER_MS = 600000;
OpenPlan plan_open(const std::optional<std::string>& target, const std::optional<std::string>& current,
                   std::uint64_t elapsed_ms);

// What the view does with a navigation.
enum class Nav {
  Allow,        // load it in the view
  Refuse,       // drop it
  OpenOutside,  // drop it in the view and open it in the system browser
  ShowInView,   // (new windows only) navigate the view itself to it
};
// A top-level navigation of the view (its first load included): the site's
// pages and about: stay; other http and https addresses go to the browser;
// every other scheme is refused.
Nav top_level_navigation(std::string_view url, const SiteConfig& site);
// A sub-frame may load https and about: addresses only.
Nav sub_frame_navigation(std::string_view url);
// A navigation of a frame that WebKit does not name (the top frame or a
// sub-frame), decided before anything is requested. The site's pages and
// about: load. With the engine's screen in force (`screened`: it stops,
// before the request is sent, a top-frame document off the site and a
// sub-frame document over plain http) every other http and https address
// passes here, and one the screen stops in the top frame then meets the top
// frame's rule. Without the screen nothing off the site is requested on a
// guess: an http or https link the user clicked goes to the browser, the
// rest is refused. Every other scheme is refused.
Nav any_frame_request(std::string_view url, const SiteConfig& site, bool user_click, bool screened);
// A page's request for a new window: a site page is shown in the view, an
// https address goes to the browser, anything else is dropped.
Nav new_window_request(std::string_view url, const SiteConfig& site);

}  // namespace qz::app::site
