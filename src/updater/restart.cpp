#include "src/updater/restart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/exit_list.h"
#include "core/periodic_worker.h"
#include "core/ui_log.h"

namespace qz::app::updater {

namespace {

std::mutex hook_mutex;
std::function<void()>& before_restart() {
  static auto* hook = new std::function<void()>();  // lives as long as the process
  return *hook;
}

}  // namespace

void set_before_restart(std::function<void()> release) {
  std::lock_guard lock(hook_mutex);
  before_restart() = std::move(release);
}

std::expected<void, std::string> restart_program(const std::filesystem::path& exe,
                                                 const std::vector<std::string>& args) {
  core::log_diag("restarting into the new version: " + exe.string());
  core::exit_list().run_exit();
  {
    std::lock_guard lock(hook_mutex);
    if (before_restart()) before_restart()();
  }
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(exe.c_str(), argv.data());
  int err = errno;
  std::string text = "the new version could not be started: " + std::string(std::strerror(err));
  core::log_diag(text);
  return std::unexpected(text);
}

std::vector<int> child_processes(int parent) {
  std::vector<int> children;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(it->path() / "stat");
    std::string stat;
    std::getline(in, stat);
    // "pid (comm) state ppid ...": the name may hold blanks and parentheses.
    std::size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    int ppid = 0;
    if (rest >> state >> ppid && ppid == parent) children.push_back(std::stoi(name));
  }
  return children;
}

void reap_inherited_children() {
  static std::vector<int> left = child_processes(static_cast<int>(::getpid()));
  if (left.empty()) return;
  static int rounds = 0;
  static core::PeriodicWorker reaper("inherited children", [] {
    std::erase_if(left, [](int pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
    if (left.empty() || ++rounds >= 600) reaper.stop();  // from its own thread: ends after this round
    return std::chrono::milliseconds(100);
  });
  static core::ExitList::Registration on_exit =
      core::exit_list().add_worker("inherited children", [] { reaper.stop(); });
  reaper.start();
}

std::optional<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || p.empty() || p.string().ends_with(" (deleted)")) return std::nullopt;
  return p;
}

}  // namespace qz::app::updater
