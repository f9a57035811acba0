#pragma once
// The program's restart into a new binary: the orderly exit (every periodic
// worker stopped, every store with unsaved changes written), then whatever
// the program registered to let go before it (the single-instance guard),
// then execv of the new binary with the original arguments, so the new
// version takes over the same process, arguments and environment.

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qz::app::updater {

// Run just before the exec, after the exit list (the program hands in the
// release of its single-instance guard). Replaces an earlier one.
void set_before_restart(std::function<void()> release);

// Answers only when the exec failed.
std::expected<void, std::string> restart_program(const std::filesystem::path& exe,
                                                 const std::vector<std::string>& args);

// A restart keeps the process, and with it the children the previous image
// started (the web views' helper processes), which end by themselves once
// their peer is gone but would stay as zombies nobody waits for. Called at
// start before anything is spawned: every child the process has then is such
// a leftover, and is waited for in the background (for at most a minute).
void reap_inherited_children();

// The children of process `parent`, from /proc.
std::vector<int> child_processes(int parent);

// The running binary's path (/proc/self/exe); none when unknown or when the
// file it was started from is gone.
std::optional<std::filesystem::path> running_executable();

}  // namespace qz::app::updater
