#pragma once
// Where the maker's site is: one setting, the file "site.json" in the roaming
// folder beside settings.json, a JSON object
//
//   {"address": "https://quorvane.app",
//    "certificate": "/path/to/server.pem"}      optional
//
// Without the file the address is the maker's own. "certificate" names the
// one server certificate the site view accepts for that host besides the
// authorities the system trusts (a private or test server); it is trusted by
// this program's site view only.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz::app::site {

struct SiteConfig {
  std::string host;       // lower case, no port: "quorvane.app", "127.0.0.1"
  std::string authority;  // host, then ":" and the port when it is not 443 (what `location.host` shows)
  std::string origin;     // "https://" + authority
  std::optional<std::filesystem::path> certificate;
};

// The maker's site.
SiteConfig default_site();

// "https://" followed by a host name or IPv4 address and an optional port,
// optionally one "/" after it; anything else (another scheme, user info, a
// path, a query) is an error.
std::expected<SiteConfig, std::string> parse_site_address(std::string_view address);

// The setting from `file` (none or a missing file: the maker's site). A file
// that cannot be read or holds anything else is an error: the site view then
// stays closed rather than fall back to another address.
std::expected<SiteConfig, std::string> load_site_config(const std::optional<std::filesystem::path>& file);

}  // namespace qz::app::site
