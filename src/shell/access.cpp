#include "src/shell/access.h"

#include <algorithm>
#include <cctype>

#include "src/shell/app_config.h"

namespace qz::app::shell {

std::optional<std::string> url_origin(std::string_view url) {
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme(url.substr(0, colon));
  for (char& c : scheme) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return std::nullopt;
    c = static_cast<char>(std::tolower(u));
  }
  if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
    host = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  if (host.empty()) return std::nullopt;
  if (!port.empty() || authority.ends_with(':')) {
    if (port.empty() || port.size() > 5 || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    unsigned long n = std::stoul(std::string(port));
    if (n > 65535) return std::nullopt;
    if ((scheme == "https" && n == 443) || (scheme == "http" && n == 80)) port = {};
  }
  std::string out = scheme + "://";
  for (char c : host) out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (!port.empty()) {
    out.push_back(':');
    // Leading zeros do not make another port.
    out += std::to_string(std::stoul(std::string(port)));
  }
  return out;
}

AccessTable AccessTable::standard(const CommandTable& commands, std::vector<std::string> own_origins,
                                  std::string_view site_host) {
  AccessRule pages;
  pages.callers = {{std::string(MAIN_LABEL), std::string(MAIN_LABEL)},
                   {std::string(OVERLAY_LABEL), std::string(OVERLAY_LABEL)}};
  for (auto& o : own_origins) {
    if (auto normal = url_origin(o + "/")) pages.origins.push_back(*normal);
  }

  AccessRule site;
  site.callers = {{std::string(MAIN_LABEL), std::string(OPTIMIZER_LABEL)}};
  if (auto normal = url_origin("https://" + std::string(site_host) + "/")) site.origins.push_back(*normal);
  for (const auto& name : commands.names())
    (commands.find(name)->access == Access::Site ? site : pages).commands.insert(name);
  return AccessTable({std::move(pages), std::move(site)});
}

bool AccessTable::allows(std::string_view command, std::string_view window, std::string_view view,
                         std::string_view url) const {
  auto origin = url_origin(url);
  if (!origin) return false;
  for (const auto& rule : rules_) {
    if (!rule.commands.contains(command)) continue;
    bool caller =
        std::ranges::any_of(rule.callers, [&](const auto& p) { return p.first == window && p.second == view; });
    if (!caller) continue;
    if (std::ranges::find(rule.origins, *origin) != rule.origins.end()) return true;
  }
  return false;
}

}  // namespace qz::app::shell
