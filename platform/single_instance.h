#pragma once
// One running program per user: the first process holds a lock file and
// listens on a Unix socket in the user's runtime folder; a later start
// connects, asks the first one to show its main window, and ends.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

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

// The folder for the lock and the socket: $XDG_RUNTIME_DIR/<id>, else a
// private folder under the system's temporary folder. Created with mode 0700;
// refused when it is a symlink or belongs to another user.
std::expected<std::filesystem::path, std::string> instance_folder(const core::EnvLookup& env);

// Becomes the first process (the guard) or hands over to the running one.
// An error means neither could be done (the caller runs unguarded).
std::expected<std::variant<InstanceGuard, HandedOver>, std::string> acquire_single_instance(
    const std::filesystem::path& folder);

// Accepts one pending connection on the guard's socket. True when it came
// from a process of the same user asking to show the main window (it is
// then acknowledged); false for anything else, which is closed unanswered.
bool accept_hand_over(int listen_fd);

}  // namespace qz::platform
