#pragma once
// The player's notices about the program's own files: a damaged file that
// was set aside (or left in place until its next change), a file that
// cannot be read, and a data folder that cannot be written. Every store
// reports here, whatever its thread; the pages show each notice once. One board per process, for the program's run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::core {

enum class NoticeKind {
  Damaged,         // a damaged file was set aside as `kept`; defaults are used
  LeftInPlace,     // a damaged file is still in place (its reader does not move
                   // it, or the move failed); it is set aside before its next write
  Unwritable,      // a data folder where nothing can be written
  Unreadable,      // a file that cannot be read (not a plain file, too large,
                   // refused by the system): its reader goes on without it and
                   // never writes over it
  UnreadableLeft,  // a file that cannot be read, left as it is until the
                   // player's next change of it, which first keeps it
                   // beside (the app settings)
};

struct Notice {
  std::string id;  // unique in the program's run and across runs
  NoticeKind kind = NoticeKind::Damaged;
  std::filesystem::path path;  // the file, or the folder for Unwritable
  std::filesystem::path kept;  // the damaged file's copy (Damaged; another kind once set aside)
  std::string detail;          // the reader's or the system's own words
  std::uint64_t t_ms = 0;      // wall-clock time of the notice
};

// {"id", "kind": "damaged" | "left" | "unwritable" | "unreadable" | "unreadable-left",
//  "file" and "kept" (the
//  path inside the program's data folder, else the name alone; kept is ""
//  when none), "folder", "detail", "t"}.
Json notice_json(const Notice& notice);

class NoticeBoard {
 public:
  using Listener = std::function<void(const Notice&)>;

  // `run` tells this run's notices from an earlier run's (their ids differ).
  explicit NoticeBoard(std::uint64_t run = 0);

  // Adds a notice unless the same one was posted before in this run (the
  // same kind, path and kept copy); answers whether it was added. The
  // listener hears every added notice, outside the board's lock.
  bool post(NoticeKind kind, const std::filesystem::path& path, const std::filesystem::path& kept,
            std::string_view detail);

  // A damaged file set aside as `kept`: when it was told left in place or
  // unreadable before (and not set aside since), that notice now names its
  // copy (one notice per file and problem) and the listener hears it again,
  // so the player learns where the file went; else a Damaged notice is
  // posted. Answers whether a notice was added.
  bool set_aside(const std::filesystem::path& path, const std::filesystem::path& kept, std::string_view detail);

  std::vector<Notice> all() const;
  // Answers the notices so far and hears every later one (one listener).
  std::vector<Notice> listen(Listener listener);

 private:
  mutable std::mutex mutex_;
  std::uint64_t run_;
  std::vector<Notice> notices_;
  Listener listener_;
};

// The process's board.
NoticeBoard& notices();

// For a reader that answers defaults for a damaged file and leaves it in
// place until its next write (which sets it aside): tells it once.
void tell_damaged_in_place(const std::filesystem::path& path, std::string_view reason);

// For a reader that goes on without a file it could not read (FileProblem
// Io or TooLarge; a missing file is no problem): tells it once.
void tell_unreadable(const std::filesystem::path& path, std::string_view reason);

// The same for a file the player changes (the app settings): left as it is
// until the player's next change, which keeps it beside before the new file
// is written. Tells it once.
void tell_unreadable_until_change(const std::filesystem::path& path, std::string_view reason);

// Writes and removes a small file in `folder` (created when missing);
// answers the system's words when that fails.
std::expected<void, std::string> check_folder_writable(const std::filesystem::path& folder);

}  // namespace qz::core
