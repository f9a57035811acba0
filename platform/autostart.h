#pragma once
// The logon start entry: an XDG autostart desktop file that starts the
// program hidden in the tray ("--minimized") when the user logs in.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/folders.h"

namespace qz::platform {

// $XDG_CONFIG_HOME/autostart/<id>.desktop (~/.config when unset), or none
// without a home folder.
std::optional<std::filesystem::path> autostart_entry_path(const core::EnvLookup& env);

// The desktop file that starts `executable` with "--minimized"; the path is
// quoted by the desktop entry rules, so any path is started as it is.
std::string autostart_entry_text(const std::filesystem::path& executable);

// True when the entry is there and enabled (not Hidden, not switched off).
bool autostart_enabled(const std::filesystem::path& entry);

// Writes (enable) or removes (disable) the entry. Removing a missing entry
// succeeds. Errors carry the system's text.
std::expected<void, std::string> set_autostart(const std::filesystem::path& entry,
                                               const std::filesystem::path& executable, bool enable);

// The running program's own executable (/proc/self/exe).
std::optional<std::filesystem::path> current_executable();

}  // namespace qz::platform
