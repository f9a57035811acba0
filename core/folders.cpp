#include "core/folders.h"

#include <cstdlib>
#include <mutex>
#include <sstream>

#include "core/store.h"

namespace qz::core {

namespace fs = std::filesystem;

EnvLookup process_env() {
  return [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
  };
}

std::optional<fs::path> Folders::logs() const { return sub("logs"); }

std::optional<fs::path> Folders::sub(const char* name) const {
  if (!local) return std::nullopt;
  return *local / name;
}

namespace {

// An XDG base directory: the variable when it holds an absolute path,
// otherwise HOME joined with the fallback.
std::optional<fs::path> xdg_base(const EnvLookup& env, const char* var, const char* fallback) {
  if (auto v = env(var); v && fs::path(*v).is_absolute()) return fs::path(*v);
  if (auto home = env("HOME"); home && fs::path(*home).is_absolute()) return fs::path(*home) / fallback;
  return std::nullopt;
}

// user-dirs.dirs is a few lines.
constexpr std::uint64_t USER_DIRS_MAX_BYTES = 64 * 1024;

// The documents folder from user-dirs.dirs (XDG_DOCUMENTS_DIR="$HOME/..."),
// else ~/Documents.
std::optional<fs::path> documents_dir(const EnvLookup& env, const std::optional<fs::path>& config) {
  if (auto v = env("XDG_DOCUMENTS_DIR"); v && fs::path(*v).is_absolute()) return fs::path(*v);
  auto home = env("HOME");
  if (!home || !fs::path(*home).is_absolute()) return std::nullopt;
  // Read as every file is: a pipe or a device in its place is never waited
  // on, and anything but a small plain file counts as none.
  std::expected<std::string, FileError> text = std::unexpected(FileError{FileProblem::Missing, "no folder"});
  if (config) text = read_file(*config / "user-dirs.dirs", USER_DIRS_MAX_BYTES);
  if (text) {
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
      const std::string key = "XDG_DOCUMENTS_DIR=\"";
      if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
      std::string value = line.substr(key.size(), line.size() - key.size() - 1);
      if (value.rfind("$HOME", 0) == 0) value = *home + value.substr(5);
      if (fs::path(value).is_absolute() && value.find("..") == std::string::npos) return fs::path(value);
    }
  }
  return fs::path(*home) / "Documents";
}

std::mutex g_folders_mutex;
std::optional<Folders> g_folders;

}  // namespace

Folders resolve_folders(const EnvLookup& env) {
  Folders f;
  auto data = xdg_base(env, "XDG_DATA_HOME", ".local/share");
  auto config = xdg_base(env, "XDG_CONFIG_HOME", ".config");
  if (data) f.local = *data / APP_ID;
  if (config) f.roaming = *config / APP_ID;
  f.documents = documents_dir(env, config);
  return f;
}

const Folders& app_folders() {
  std::lock_guard lock(g_folders_mutex);
  if (!g_folders) g_folders = resolve_folders(process_env());
  return *g_folders;
}

void set_app_folders(Folders folders) {
  std::lock_guard lock(g_folders_mutex);
  g_folders = std::move(folders);
}

}  // namespace qz::core
