#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "core/store.h"

namespace qz::platform {

std::optional<std::filesystem::path> autostart_entry_path(const core::EnvLookup& env) {
  std::filesystem::path config;
  if (auto x = env("XDG_CONFIG_HOME"); x && !x->empty() && x->front() == '/') {
    config = *x;
  } else if (auto home = env("HOME"); home && !home->empty()) {
    config = std::filesystem::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  return config / "autostart" / (std::string(core::APP_ID) + ".desktop");
}

namespace {

// One argument of an Exec line: quoted, with the characters that the quoting
// rules reserve escaped, "%" doubled (field codes), and then every backslash
// doubled again because the value of a desktop key is itself an escaped string.
std::string exec_argument(std::string_view arg) {
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '%') {
      quoted += "%%";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  std::string out;
  for (char c : quoted) {
    if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

bool has_control(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}  // namespace

std::string autostart_entry_text(const std::filesystem::path& executable) {
  std::string text;
  text += "[Desktop Entry]\n";
  text += "Type=Application\n";
  text += "Name=";
  text += core::APP_NAME;
  text += "\nExec=" + exec_argument(executable.string()) + " --minimized\n";
  text += "Terminal=false\n";
  text += "X-GNOME-Autostart-enabled=true\n";
  return text;
}

bool autostart_enabled(const std::filesystem::path& entry) {
  // A desktop entry is a few lines; a larger file is not one we wrote.
  auto bytes = core::read_file(entry, 64 * 1024);
  if (!bytes) return false;
  std::istringstream in(*bytes);
  std::string line;
  bool in_entry = false;
  bool seen_group = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      in_entry = line == "[Desktop Entry]";
      seen_group = seen_group || in_entry;
      continue;
    }
    if (!in_entry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    auto key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    auto value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return seen_group;
}

std::expected<void, std::string> set_autostart(const std::filesystem::path& entry,
                                               const std::filesystem::path& executable, bool enable) {
  if (!enable) {
    std::error_code ec;
    std::filesystem::remove(entry, ec);
    if (ec) return std::unexpected(ec.message());
    return {};
  }
  if (executable.empty() || !executable.is_absolute() || has_control(executable.string())) {
    return std::unexpected(std::string("неподходящий путь программы"));
  }
  return core::write_file_atomic(entry, autostart_entry_text(executable));
}

std::optional<std::filesystem::path> current_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty()) return std::nullopt;
  return p;
}

}  // namespace qz::platform
