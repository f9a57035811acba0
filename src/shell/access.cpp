#include "shell/access.h"

#include <algorithm>
#include <cctype>

#include "shell/app_config.h"

namespace qz::app::shell {

const std::vector<std::string_view>& command_names() {
  static const std::vector<std::string_view> names = {
      // the shell
      "app_info", "diag_info", "save_box", "site_report", "site_status", "settings_get", "settings_set", "shell_log",
      "open_logs", "window_action",
      // live game link
      "read_box", "box_summary", "counters", "game_state", "game_fit", "battle_state", "reader_diag", "screen_state",
      // overlay window and keep store
      "overlay_enable", "overlay_edit", "overlay_hit_rects", "keep_get", "keep_set", "keep_delete",
      // offers and purchases
      "offers_list", "offers_history", "offers_cards", "offers_settings_get", "offers_settings_set", "offers_forget",
      // automation
      "programs_list", "run_program", "stop_program",
      // routine
      "routine_get", "routine_checklist", "routine_plan", "routine_set", "routine_confirm", "routine_run",
      "routine_stop", "routine_pause", "routine_off", "routine_log", "routine_stats", "routine_line_reset",
      // boss content and drops
      "content_get", "content_history", "drops_get",
      // account history and spending limit
      "account_stats", "souls_history", "spend_limit_get", "spend_limit_set", "spend_limit_hide",
      // site view and updates
      "update_check", "update_install", "optimizer_open", "optimizer_bounds", "optimizer_hide", "optimizer_reload"};
  return names;
}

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

AccessTable AccessTable::standard(std::vector<std::string> own_origins, std::string_view site_host) {
  AccessRule pages;
  pages.callers = {{std::string(MAIN_LABEL), std::string(MAIN_LABEL)},
                   {std::string(OVERLAY_LABEL), std::string(OVERLAY_LABEL)}};
  for (auto& o : own_origins) {
    if (auto normal = url_origin(o + "/")) pages.origins.push_back(*normal);
  }
  for (auto name : command_names())
    if (name != "site_report") pages.commands.emplace(name);

  AccessRule site;
  site.callers = {{std::string(MAIN_LABEL), std::string(OPTIMIZER_LABEL)}};
  if (auto normal = url_origin("https://" + std::string(site_host) + "/")) site.origins.push_back(*normal);
  site.commands.emplace("site_report");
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
