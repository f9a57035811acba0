#pragma once
// The previous binary an update leaves behind (kept beside the new one under
// a name the install made, see install.h) is removed at the next start, and
// nothing else: the update notes which file it made (its path and its
// identity on disk: device, inode, size and change times) in a small record
// in the data root, and the start removes it only when it is still that very
// file, beside the running binary, under a name the install makes. Other
// files of the folder, even ones named like it, are never touched.

#include <expected>
#include <filesystem>
#include <string>

namespace qz::app::updater {

// Notes `kept` (which must exist) in the record at `record`.
std::expected<void, std::string> note_leftover(const std::filesystem::path& record, const std::filesystem::path& kept);

// Removes the binary the record notes when it is still the same file, beside
// `exe` under a kept binary's name, then drops the record (also when the
// file is gone or was replaced by another; kept when the file could not be
// removed). Answers true when a file was removed. Run at start, and by an
// install before it notes the binary it keeps.
bool remove_leftover(const std::filesystem::path& record, const std::filesystem::path& exe);

}  // namespace qz::app::updater
