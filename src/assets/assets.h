#pragma once
// The pages compiled into the program, and the policy they are served with.
// Both the program's own web views and the browser test host serve these.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::app::assets {

// The maker's site: the site view's only allowed origin, and the origin the
// pages may load images from and connect to.
inline constexpr std::string_view SITE_ORIGIN = "https://quorvane.app";
inline constexpr std::string_view SITE_HOST = "quorvane.app";

struct Asset {
  std::string_view path;
  std::string_view bytes;
  std::string_view content_type;  // with "; charset=utf-8" for text
};

// The file at `path` (relative to ui/, a leading "/" and a query or fragment
// ignored; an empty path or "/" is index.html). Paths with "." or ".."
// segments, backslashes or NUL find nothing.
std::optional<Asset> find_asset(std::string_view path);

std::vector<std::string_view> asset_paths();

// The Content-Security-Policy header value of every page: scripts only from
// the program itself (no inline script), styles from the program and inline,
// images also as data: and from the maker's site.
std::string content_security_policy();

std::string_view content_type_for(std::string_view path);

}  // namespace qz::app::assets
