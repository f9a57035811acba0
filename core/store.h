#pragma once
// Whole-file stores: every store is written to "<file>.tmp", flushed, and
// renamed over "<file>", so a crash leaves either the old or the new file.
// A damaged file is never silently overwritten: it is moved aside as
// "<file>.bad" (and the move logged, see core/ui_log.h) before defaults are
// written.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::core {

enum class FileProblem {
  Missing,  // no such file: the caller uses its defaults
  Io,       // it exists but could not be read
  Damaged,  // it was read but its content is not what the format wants
};

struct FileError {
  FileProblem problem;
  std::string message;
};

// The whole file as bytes.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path);

// A JSON store: missing, unreadable, or damaged (not strict JSON) are told apart.
std::expected<Json, FileError> read_json_file(const std::filesystem::path& path, ParseOptions options = {});

// Writes "<path>.tmp", flushes it to disk, renames it over `path`. Creates
// missing parent folders. On failure the old file is untouched.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same through a temporary file of the caller's choosing (a store whose
// format names its temporary file); it must lie in the same folder.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                                   std::string_view bytes);

// Moves a damaged file aside to "<path>.bad" (replacing an older one) and
// logs the move. Answers the new path.
std::expected<std::filesystem::path, std::string> move_aside_damaged(const std::filesystem::path& path,
                                                                     std::string_view reason);

}  // namespace qz::core
