#pragma once
// One running program per user: the first process holds a lock file and
// listens on a Unix socket in the user's runtime folder; a later start
// connects, asks the first one to show its main window, and ends.
//
// One running program per data folder as well: a start that was not kept
// out by the runtime folder (another session, a script with another
// XDG_RUNTIME_DIR, ssh) still meets the first at a lock file beside the
// stores, held for the program's life. The holder writes its socket's path
// into that file, so the later start can hand over to it; where it cannot,
// the later start ends without touching any file.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/clock.h"
#include "core/folders.h"

namespace qz::platform {

// The first process's hold on the lock and the listening socket; closing it
// (destruction) releases both.
class InstanceGuard {
 public:
  InstanceGuard() = default;
  InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path);
  InstanceGuard(InstanceGuard&& other) noexcept;
  InstanceGuard& operator=(InstanceGuard&& other) noexcept;
  InstanceGuard(const InstanceGuard&) = delete;
  InstanceGuard& operator=(const InstanceGuard&) = delete;
  ~InstanceGuard();

  int listen_fd() const { return listen_fd_; }
  const std::filesystem::path& socket_path() const { return socket_path_; }

 private:
  void close_all();
  int lock_fd_ = -1;
  int listen_fd_ = -1;
  std::filesystem::path socket_path_;
};

// Another process already runs and was asked to show its main window.
struct HandedOver {
  bool acknowledged = false;  // it answered within the wait
};

// The places for the lock and the socket, in the order they are tried:
// $XDG_RUNTIME_DIR/<id>, then <id>-<uid> in $TMPDIR (else /tmp), then
// <id>/instance in the user's cache folder ($XDG_CACHE_HOME, else
// ~/.cache). Every process of the user tries them in the same order, so they
// all meet at the first place that works.
struct InstancePlace {
  std::filesystem::path folder;
  // The user's own folders are made with their parents; a missing runtime
  // or temporary folder belongs to the system and stays missing.
  bool make_parents = false;
};
std::vector<InstancePlace> instance_places(const core::EnvLookup& env);

// Creates the place's folder with mode 0700 when missing and answers it when
// it is a real folder of this user that nobody else may enter; refused when
// it is a symlink, belongs to another user or is open to others.
std::expected<std::filesystem::path, std::string> private_folder(const InstancePlace& place);

// The first of `instance_places` that is (or could be made) private.
std::expected<std::filesystem::path, std::string> instance_folder(const core::EnvLookup& env);

// Becomes the first process (the guard) or hands over to the running one,
// trying to reach it for a short while on `clock`. An error means neither
// could be done (the caller runs unguarded).
std::expected<std::variant<InstanceGuard, HandedOver>, std::string> acquire_single_instance(
    const std::filesystem::path& folder, core::Clock& clock = core::system_clock());

// The single-instance guard taken at the first usable place.
struct InstanceOutcome {
  std::variant<InstanceGuard, HandedOver> result;
  std::filesystem::path folder;
  std::vector<std::string> skipped;  // why each earlier place was passed over
};

// Tries `instance_places` in order: a place that is not private, or where
// neither the guard nor a hand-over could be had, is passed over. An error
// only when no place worked (the caller then runs unguarded and says so).
std::expected<InstanceOutcome, std::string> guard_single_instance(const core::EnvLookup& env);

// The hold on one data folder's lock file; closing it (destruction) releases it.
class DataFolderLock {
 public:
  DataFolderLock() = default;
  DataFolderLock(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  DataFolderLock(DataFolderLock&& other) noexcept;
  DataFolderLock& operator=(DataFolderLock&& other) noexcept;
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;
  ~DataFolderLock();

  const std::filesystem::path& path() const { return path_; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

// The lock file's name in each data folder.
inline constexpr const char* DATA_LOCK_FILE = "zeveru.lock";

// Another process holds the data folder: where it can be reached (the
// socket it wrote into the lock file, if any).
struct DataFolderBusy {
  std::filesystem::path folder;
  std::optional<std::filesystem::path> socket;
};

// Takes "<folder>/zeveru.lock" (creating the folder when missing) without
// waiting, and records `socket` in it for later starts; or answers who holds
// it. An error when the lock could be neither taken nor found held.
std::expected<std::variant<DataFolderLock, DataFolderBusy>, std::string> lock_data_folder(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& socket);

// Asks the process listening on `socket` to show its main window, as a later
// start does.
std::expected<HandedOver, std::string> hand_over_to(const std::filesystem::path& socket);

// Accepts one pending connection on the guard's socket. True when it came
// from a process of the same user asking to show the main window (it is
// then acknowledged); false for anything else, which is closed unanswered.
bool accept_hand_over(int listen_fd);

}  // namespace qz::platform
