#pragma once
// How the routine's three kinds of files are read and written: a bounded
// read, a strict parse with the document's duplicate rule, the record
// reader; and a save that sets a damaged file aside before the first write
// over it and never writes over a file it could not read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/notices.h"
#include "core/store.h"
#include "src/routine/folder.h"
#include "src/routine/record_reader.h"

namespace qz::app::routine::detail {

enum class FileState {
  Missing,     // no file: defaults
  Ok,          // read
  Damaged,     // read but refused: defaults; set aside before the next save
  Unreadable,  // exists but could not be read (or is too large): defaults; never written over
};

template <typename T>
struct Loaded {
  FileState state = FileState::Missing;
  T value{};
  std::string problem;  // why Damaged or Unreadable
};

// Largest size of any routine file; a larger one is refused unread.
inline constexpr std::uint64_t MAX_ROUTINE_FILE_BYTES = 8u << 20;

template <typename T>
Loaded<T> load_record_file(const std::filesystem::path& path, const Shape& shape,
                           const std::function<std::expected<T, std::string>(const Json&)>& read) {
  Loaded<T> out;
  auto bytes = core::read_file(path, MAX_ROUTINE_FILE_BYTES);
  if (!bytes) {
    if (bytes.error().problem == core::FileProblem::Missing) return out;
    out.state = FileState::Unreadable;
    out.problem = bytes.error().message;
    core::tell_unreadable(path, out.problem);
    return out;
  }
  core::ParseOptions options;
  options.duplicates_at = [&shape](std::span<const std::string> p) { return duplicates_at(shape, p); };
  auto json = core::parse_json(*bytes, options);
  if (!json) {
    out.state = FileState::Damaged;
    out.problem = json.error().text();
    // Read as defaults until the next save sets it aside: the player hears of it.
    core::tell_damaged_in_place(path, out.problem);
    return out;
  }
  auto value = read(*json);
  if (!value) {
    out.state = FileState::Damaged;
    out.problem = value.error();
    core::tell_damaged_in_place(path, out.problem);
    return out;
  }
  out.state = FileState::Ok;
  out.value = std::move(*value);
  return out;
}

// Writes `text` over `path` through `tmp` (the caller holds the routine
// files' lock and has loaded the file under it as `state`).
std::expected<void, std::string> save_routine_file(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                                   std::string_view text, FileState state, std::string_view problem);

// "<stem>.tmp" beside "<stem>.json".
std::filesystem::path tmp_path_of(const std::filesystem::path& path);

// Read afresh, change, save, all under the routine files' lock.
template <typename T>
std::expected<void, std::string> update_record_file(
    const std::filesystem::path& path, const Shape& shape,
    const std::function<std::expected<T, std::string>(const Json&)>& read,
    const std::function<std::string(const T&)>& write,
    const std::function<std::expected<void, std::string>(T&)>& change) {
  auto lock = lock_routine_files();
  auto loaded = load_record_file<T>(path, shape, read);
  if (loaded.state == FileState::Unreadable)
    return std::unexpected("файл " + path.filename().string() + " не читается: " + loaded.problem);
  if (auto r = change(loaded.value); !r) return r;
  return save_routine_file(path, tmp_path_of(path), write(loaded.value), loaded.state, loaded.problem);
}

}  // namespace qz::app::routine::detail

namespace qz::app::routine {
struct RoutineSettings;
}

namespace qz::app::routine::detail {

// settings.json read and written by a caller that already holds the routine
// files' lock (routine_set writes the settings and the account's file under
// one hold of it).
Loaded<RoutineSettings> load_settings_locked(const std::filesystem::path& dir);
std::expected<void, std::string> save_settings_locked(const std::filesystem::path& dir,
                                                      const RoutineSettings& settings);

}  // namespace qz::app::routine::detail
