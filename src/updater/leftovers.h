#pragma once
// The previous binary an update leaves behind ("<exe>.old") is removed at
// the next start, and nothing else: the update notes which file it made (its
// path and its identity on disk: device, inode, size and change times) in a
// small record in the data root, and the start removes "<exe>.old" only when
// it is still that very file. Other files of the folder, even ones named
// like it, are never touched.

#include <expected>
#include <filesystem>
#include <string>

namespace qz::app::updater {

// Notes `old_binary` (which must exist) in the record at `record`.
std::expected<void, std::string> note_leftover(const std::filesystem::path& record,
                                               const std::filesystem::path& old_binary);

// True when "<exe>.old" is the file the record notes (it may then be replaced).
bool is_noted_leftover(const std::filesystem::path& record, const std::filesystem::path& exe);

// At start: removes "<exe>.old" when the record notes it and it is still the
// same file, then drops the record (also when the file is gone or was
// replaced by another). Answers true when a file was removed.
bool remove_leftover(const std::filesystem::path& record, const std::filesystem::path& exe);

}  // namespace qz::app::updater
