#pragma once
// One program per data folder: the lock beside the stores (and beside the
// settings, when they live in another folder), taken before any file is read
// and held for the program's life.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "platform/single_instance.h"

namespace qz::app::program {

struct DataFolderOutcome {
  // Held while the program runs (empty when it has no data folder at all).
  std::vector<platform::DataFolderLock> locks;
  // Set when this start must end at once, without touching any file: 0 when
  // it handed over to the program that holds the files, 1 when it could not.
  std::optional<int> exit_code;
  // What to tell the user (on the error output) before ending; may be empty.
  std::string message;
  // Diagnostics for the log, once the files are known to be ours.
  std::vector<std::string> notes;
};

// Checks that the local and the roaming folder can be written (a notice for
// the player when not), then locks them in that order; a
// folder another program holds ends this start: it hands over to that
// program through the socket recorded in the lock, or says that another copy
// runs on these files. `socket` is this program's own (none when it runs
// without the runtime guard).
DataFolderOutcome guard_data_folders(const core::Folders& folders, const std::optional<std::filesystem::path>& socket);

// "Quorvane Zeveru уже запущен с этими файлами ..." with the folder.
std::string another_copy_text(const std::filesystem::path& folder);

}  // namespace qz::app::program
