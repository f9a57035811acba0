#pragma once
// Whole-file stores: every store, and every copy of one (backups, daily
// copies), is written to a temporary file, flushed, and renamed over
// "<file>", and the folder is flushed after, so a crash or a power loss
// leaves either the old or the new file. A damaged file is never silently
// overwritten: it is moved aside under a name of its own (and the move
// logged, see core/ui_log.h) before defaults are written. Reads are bounded
// by the size the store's format can reach, and only plain files are read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::core {

enum class FileProblem {
  Missing,   // no such file: the caller uses its defaults
  Io,        // it exists but could not be read
  Damaged,   // it was read but its content is not what the format wants
  TooLarge,  // larger than its format can be: refused unread, never overwritten
};

struct FileError {
  FileProblem problem;
  std::string message;
  // Where a damaged file was set aside (load_json_store), else empty.
  std::filesystem::path kept = {};
};

// No bound: the callers that read files the program does not own.
inline constexpr std::uint64_t NO_SIZE_LIMIT = UINT64_MAX;

// The whole file as bytes; a file over `max_bytes` is refused with TooLarge
// (a file of exactly `max_bytes` is read). Only plain files are read, a link
// to one included: a folder, a pipe, a device or a socket in its place is
// answered Io at once, without blocking and without reading it.
std::expected<std::string, FileError> read_file(const std::filesystem::path& path,
                                                std::uint64_t max_bytes = NO_SIZE_LIMIT);

// A JSON store: missing, unreadable, or damaged (not strict JSON) are told apart.
std::expected<Json, FileError> read_json_file(const std::filesystem::path& path, ParseOptions options = {});

// Writes "<path>.tmp", flushes it to disk, renames it over `path` and flushes
// the folder. Creates missing parent folders. On failure the old file is
// untouched and no temporary file is left.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);
// The same through a temporary file of the caller's choosing (a store whose
// format names its temporary file); it must lie in the same folder.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                                   std::string_view bytes);

// Appends `bytes` to the end of `path` in one piece (a log's line), created
// when missing (with its parent folders), and flushes it to disk as the
// atomic write does (the folder too when the file is new). Only a plain file
// is appended to: a folder, a pipe or a device in its place is refused
// without blocking. A write that fails partway is cut back off, so the file
// never keeps half a line; a file whose last line was torn all the same (a
// kill, a full disk) gets a line break before the new line, so the new line
// is never joined to the torn one. Failures are answered, never thrown.
//
// A diagnostic log passes `Flush::No`: its lines are written on the caller's
// thread (the main loop's among them), and waiting for the disk at every
// line would stall it; the system writes them out on its own soon after.
enum class Flush { ToDisk, No };
std::expected<void, std::string> append_file(const std::filesystem::path& path, std::string_view bytes,
                                             Flush flush = Flush::ToDisk);

// Copies a file through the same atomic write (a backup, a daily copy).
std::expected<void, std::string> copy_file_atomic(const std::filesystem::path& from, const std::filesystem::path& to,
                                                  std::uint64_t max_bytes = NO_SIZE_LIMIT);

// Puts the current content of `from` under the name `to` without copying it:
// a second name for the same file ("<to>.tmp", renamed over `to`). Meant for
// a file that is only ever replaced whole (written to a temporary file and
// renamed over), never changed in place, so the name `to` keeps today's
// content when `from` is replaced. Nothing is written, so nothing is flushed:
// the caller's next atomic write into the same folder flushes the folder with
// both names in it. Where the file system has no second names, the content
// is copied with `copy_file_atomic`.
std::expected<void, std::string> keep_file_as(const std::filesystem::path& from, const std::filesystem::path& to,
                                              std::uint64_t max_bytes = NO_SIZE_LIMIT);

// How many time-stamped damaged copies of one file are kept (the plain
// "<file>.bad" is never pruned).
inline constexpr std::size_t KEPT_DAMAGED_COPIES = 8;

// Moves a damaged file aside and logs the move. The first copy is
// "<path>.bad"; when that exists, "<path>.bad-YYYYMMDD-HHMMSS" (UTC, with
// "-2", "-3" ... on a clash), so an earlier copy is never replaced; the
// oldest time-stamped copies past KEPT_DAMAGED_COPIES are removed. Answers
// the copy's path.
std::expected<std::filesystem::path, std::string> move_aside_damaged(const std::filesystem::path& path,
                                                                     std::string_view reason);

struct StoreLimits {
  std::uint64_t max_bytes = NO_SIZE_LIMIT;
  ParseOptions parse = {};
};

// Reads a JSON store as the program's stores are read:
// - Missing: the caller uses its defaults;
// - Damaged: the file has already been set aside (FileError::kept) and the
//   caller uses its defaults; its next save writes a fresh file;
// - Io, TooLarge (and a damaged file that could not be set aside, answered
//   as Io): the file is still there and the caller must not write over it.
// Every problem but Missing is told to the player once (core/notices.h).
std::expected<Json, FileError> load_json_store(const std::filesystem::path& path, const StoreLimits& limits = {});

}  // namespace qz::core
