#pragma once
// Left-overs of an update: the updater renames the files it replaces to
// "<name>.old"; the next start deletes them.

#include <filesystem>
#include <optional>

#include "core/folders.h"

namespace qz::app::program {

// The folder the program's updater installs into and so owns:
// <data root>/app. None without a data root.
std::optional<std::filesystem::path> own_install_folder(const core::Folders& folders);

// Deletes every entry of `folder` whose last extension is exactly "old"
// (a symlink is removed itself, never followed; a folder is not deleted).
// Only when `folder` is the program's own install folder: in a shared folder
// such as /usr/bin the files belong to others. Answers how many were removed.
int remove_old_files(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& own_folder);

}  // namespace qz::app::program
