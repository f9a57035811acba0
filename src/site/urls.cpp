#include "src/site/urls.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

#include "src/shell/access.h"

namespace qz::app::site {

namespace {

// The scheme of an address in lower case; empty without a ":".
std::string scheme_of(std::string_view url);

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A form-encoded name: "+" is a blank, "%XY" a byte.
std::string form_decode(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The path without its "." and ".." segments (RFC 3986, 5.2.4).
std::string remove_dot_segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  bool trailing = false;
  while (i < path.size()) {
    std::size_t j = path.find('/', i + 1);
    std::string_view seg = path.substr(i + 1, j == std::string_view::npos ? std::string_view::npos : j - i - 1);
    trailing = false;
    if (seg == ".") {
      trailing = true;
    } else if (seg == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(seg);
    }
    if (j == std::string_view::npos) break;
    i = j;
  }
  std::string s;
  for (auto seg : out) {
    s.push_back('/');
    s.append(seg);
  }
  if (trailing || s.empty()) s.push_back('/');
  return s;
}

bool starts_with_page_prefix(std::string_view path) {
  return path.starts_with(PAGE_PREFIX) || path.starts_with(PAGE_PREFIX_EN);
}

std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  return colon == std::string_view::npos ? std::string() : lower(url.substr(0, colon));
}

}  // namespace

std::string UrlParts::text() const {
  std::string out = scheme + "://" + authority + path;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

std::optional<UrlParts> split_url(std::string_view url) {
  auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  UrlParts p;
  p.scheme = lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  auto end = rest.find_first_of("/?#");
  p.authority = std::string(rest.substr(0, end));
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  auto hash = rest.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  auto q = rest.find('?');
  if (q != std::string_view::npos) {
    p.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  p.path = rest.empty() ? "/" : std::string(rest);
  return p;
}

std::expected<std::string, std::string> optimizer_url(std::string_view path, const SiteConfig& site) {
  const std::string bad_page = "bad page";
  if (!starts_with_page_prefix(path) || path.find("..") != std::string_view::npos) return std::unexpected(bad_page);
  // The address parser: no control characters, blanks or bytes outside ASCII.
  for (unsigned char c : path)
    if (c <= 0x20 || c >= 0x7F) return std::unexpected(std::string("invalid character in address"));
  auto parts = split_url(site.origin + std::string(path));
  if (!parts) return std::unexpected(std::string("invalid address"));
  // The path itself: nothing that a server or a later parser could turn into
  // a step out of the pages' folder.
  const std::string lowered_path = lower(parts->path);
  if (lowered_path.find("%2e") != std::string::npos || parts->path.find('\\') != std::string::npos)
    return std::unexpected(bad_page);
  parts->path = remove_dot_segments(parts->path);
  if (!starts_with_page_prefix(parts->path)) return std::unexpected(bad_page);
  bool has_app = false;
  if (parts->query) {
    std::string_view q = *parts->query;
    while (true) {
      auto amp = q.find('&');
      std::string_view pair = q.substr(0, amp);
      if (form_decode(pair.substr(0, pair.find('='))) == "app") has_app = true;
      if (amp == std::string_view::npos) break;
      q = q.substr(amp + 1);
    }
  }
  if (!has_app) parts->query = parts->query ? *parts->query + "&app=1" : std::string("app=1");
  return parts->text();
}

bool is_site_url(std::string_view url, const SiteConfig& site) {
  auto origin = shell::url_origin(url);
  return origin && *origin == site.origin;
}

PhysicalBounds physical_bounds(const Rect& rect, double scale) {
  auto edge = [](double v) -> std::int32_t {
    if (std::isnan(v)) return 0;
    double r = std::round(v);  // halves away from zero
    if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
      return std::numeric_limits<std::int32_t>::min();
    if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
      return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
  };
  // NaN sizes count as 1 like any size below it.
  double w = rect.w >= 1 ? rect.w : 1, h = rect.h >= 1 ? rect.h : 1;
  std::int32_t left = edge(rect.x * scale), top = edge(rect.y * scale);
  std::int32_t right = edge((rect.x + w) * scale), bottom = edge((rect.y + h) * scale);
  std::int64_t width = static_cast<std::int64_t>(right) - left, height = static_cast<std::int64_t>(bottom) - top;
  PhysicalBounds b;
  b.left = left;
  b.top = top;
  b.width = static_cast<std::int32_t>(std::clamp<std::int64_t>(width, 1, std::numeric_limits<std::int32_t>::max()));
  b.height = static_cast<std::int32_t>(std::clamp<std::int64_t>(height, 1, std::numeric_limits<std::int32_t>::max()));
  return b;
}

OpenPlan plan_open(const std::optional<std::string>& target, const std::optional<std::string>& current,
                   std::uint64_t elapsed_ms) {
  const bool stale = elapsed_ms > RELOAD_AFTER_MS;
  if (!target) return {stale ? OpenPlan::Kind::Reload : OpenPlan::Kind::Nothing, {}};
  auto want = split_url(*target);
  auto have = current ? split_url(*current) : std::nullopt;
  if (!want || !have || have->path != want->path) return {OpenPlan::Kind::Navigate, *target};
  if (!stale && have->query == want->query) return {};
  // The same page: its query made the target's, its fragment kept.
  UrlParts next = *have;
  next.query = want->query;
  return {OpenPlan::Kind::Navigate, next.text()};
}

Nav top_level_navigation(std::string_view url, const SiteConfig& site) {
  if (is_site_url(url, site)) return Nav::Allow;
  std::string scheme = scheme_of(url);
  if (scheme == "about") return Nav::Allow;
  if ((scheme == "https" || scheme == "http") && shell::url_origin(url)) return Nav::OpenOutside;
  return Nav::Refuse;
}

Nav sub_frame_navigation(std::string_view url) {
  std::string scheme = scheme_of(url);
  if (scheme == "about") return Nav::Allow;
  if (scheme == "https" && shell::url_origin(url)) return Nav::Allow;
  return Nav::Refuse;
}

Nav any_frame_request(std::string_view url, const SiteConfig& site, bool user_click, bool screened) {
  if (is_site_url(url, site) || scheme_of(url) == "about") return Nav::Allow;
  if (top_level_navigation(url, site) != Nav::OpenOutside) return Nav::Refuse;  // not http or https
  if (screened) return Nav::Allow;
  return user_click ? Nav::OpenOutside : Nav::Refuse;
}

Nav new_window_request(std::string_view url, const SiteConfig& site) {
  if (is_site_url(url, site)) return Nav::ShowInView;
  if (scheme_of(url) == "https" && shell::url_origin(url)) return Nav::OpenOutside;
  return Nav::Refuse;
}

}  // namespace qz::app::site
