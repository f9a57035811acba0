#pragma once
// Where the program keeps its files. The local application data (stores,
// logs, web data) lives under $XDG_DATA_HOME/<id>/, the roaming data
// (settings.json, window.json) under $XDG_CONFIG_HOME/<id>/. When the
// environment names neither the XDG folder nor HOME there is no folder, and
// callers treat that as a value, never as a crash.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace qz::core {

inline constexpr const char* APP_ID = "app.quorvane.zeveru";
inline constexpr const char* APP_NAME = "Quorvane Zeveru";

// Reads an environment variable; tests hand in their own.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
EnvLookup process_env();

struct Folders {
  std::optional<std::filesystem::path> local;    // the data root: .../app.quorvane.zeveru
  std::optional<std::filesystem::path> roaming;  // settings and window geometry
  std::optional<std::filesystem::path> documents;

  std::optional<std::filesystem::path> logs() const;                 // <local>/logs
  std::optional<std::filesystem::path> sub(const char* name) const;  // <local>/<name>
};

Folders resolve_folders(const EnvLookup& env);

// The process-wide folders, resolved from the real environment on first use.
// Tests (and the browser test host) may replace them before first use.
const Folders& app_folders();
void set_app_folders(Folders folders);

}  // namespace qz::core
