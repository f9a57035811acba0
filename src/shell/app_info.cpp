#include "src/shell/app_info.h"

#include <cstdio>

#include "src/shell/app_config.h"

namespace qz::app::shell {

namespace {

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (u < 0x20 || u == 0x7F) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", u);
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

struct TextForm {
  std::string operator()(const GameNotRunning&) const { return "NoGame"; }
  std::string operator()(const GameLoading& s) const { return "Loading { pid: " + std::to_string(s.pid) + " }"; }
  std::string operator()(const GameUnavailable& s) const {
    return "Unavailable { pid: " + std::to_string(s.pid) + ", reason: " + debug_quoted(s.reason) + " }";
  }
  std::string operator()(const GameUnknownBuild& s) const {
    return "UnknownBuild { pid: " + std::to_string(s.pid) + ", build: " + debug_quoted(s.build) +
           ", game_version: " + (s.game_version ? "Some(" + debug_quoted(*s.game_version) + ")" : std::string("None")) +
           " }";
  }
  std::string operator()(const GameReady& s) const {
    return "Ready { pid: " + std::to_string(s.pid) + ", build: " + debug_quoted(s.build) +
           ", game_version: " + debug_quoted(s.game_version) + " }";
  }
};

struct JsonForm {
  core::Json operator()(const GameNotRunning&) const { return {{"state", "no_game"}}; }
  core::Json operator()(const GameLoading&) const { return {{"state", "loading"}}; }
  core::Json operator()(const GameUnavailable& s) const { return {{"state", "unavailable"}, {"reason", s.reason}}; }
  core::Json operator()(const GameUnknownBuild& s) const {
    core::Json j = {{"state", "unknown_build"}, {"build", s.build}};
    j["game_version"] = s.game_version ? core::Json(*s.game_version) : core::Json(nullptr);
    return j;
  }
  core::Json operator()(const GameReady& s) const {
    return {{"state", "ready"}, {"details", game_status_text(GameStatus(s))}};
  }
};

}  // namespace

std::string game_status_text(const GameStatus& status) { return std::visit(TextForm{}, status); }

core::Json game_status_json(const GameStatus& status) { return std::visit(JsonForm{}, status); }

core::Json app_info_json(const GameStatus& status) {
  core::Json j = core::Json::object();
  j["version"] = APP_VERSION;
  j["site"] = SITE_BASE;
  j["reader"] = true;
  j["game"] = game_status_json(status);
  return j;
}

core::Json diag_info_json(bool optimizer_view, bool tray, const core::Json& site_status) {
#if defined(__x86_64__)
  constexpr const char* arch = "x86_64";
#elif defined(__aarch64__)
  constexpr const char* arch = "aarch64";
#elif defined(__i386__)
  constexpr const char* arch = "x86";
#else
  constexpr const char* arch = "unknown";
#endif
#if defined(__linux__)
  constexpr const char* os = "linux";
#else
  constexpr const char* os = "unknown";
#endif
  core::Json j = core::Json::object();
  j["version"] = APP_VERSION;
  j["os"] = os;
  j["arch"] = arch;
  j["optimizer_view"] = optimizer_view;
  j["tray"] = tray;
  j["site"] = site_status;
  return j;
}

}  // namespace qz::app::shell
