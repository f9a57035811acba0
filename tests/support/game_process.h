#pragma once
// A stand-in for the game's process, and a desktop that sees only it: for
// the tests and benchmarks that find the game on a real X display while
// other tests run programs named "Raid.exe" at the same time.

#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <expected>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows.h"

extern char** environ;

namespace qz::test {

// A process the lookup finds by name: its argv[0] is a Windows path, as
// Wine shows the game's, while its kernel name is "sleep".
struct FakeGameProcess {
  pid_t pid = -1;
  FakeGameProcess() {
    const char* argv[] = {"C:\\Program Files\\Plarium\\Raid.exe", "600", nullptr};
    if (posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) pid = -1;
    // posix_spawn may return before the kernel has renamed the child: until
    // then /proc still shows this test's own name. Wait (boundedly) for it.
    const std::string comm = "/proc/" + std::to_string(pid) + "/comm";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid > 0 && std::chrono::steady_clock::now() < end) {
      std::ifstream in(comm);
      std::string name;
      std::getline(in, name);
      if (name == "sleep") break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  ~FakeGameProcess() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }
  FakeGameProcess(const FakeGameProcess&) = delete;
  FakeGameProcess& operator=(const FakeGameProcess&) = delete;
};

// The real desktop, but of the machine's processes only `pid` (0: none),
// or only those of `pids`.
class OnlyProcess final : public platform::WindowSystem {
 public:
  explicit OnlyProcess(std::uint32_t pid) : pids_{pid} {}
  explicit OnlyProcess(std::vector<std::uint32_t> pids) : pids_(std::move(pids)) {}
  std::vector<platform::ProcessEntry> processes() override {
    std::vector<platform::ProcessEntry> out;
    for (auto& p : real_->processes())
      if (std::find(pids_.begin(), pids_.end(), p.pid) != pids_.end()) out.push_back(p);
    return out;
  }
  std::optional<platform::ProcessEntry> process(std::uint32_t pid) override {
    if (std::find(pids_.begin(), pids_.end(), pid) == pids_.end()) return std::nullopt;
    return real_->process(pid);
  }
  std::optional<platform::TopWindow> top_window(platform::WindowHandle w) override { return real_->top_window(w); }
  std::vector<platform::TopWindow> top_level_windows(std::uint32_t only_pid) override {
    return real_->top_level_windows(only_pid);
  }
  std::optional<WindowState> window_state(platform::WindowHandle w) override { return real_->window_state(w); }
  platform::WindowHandle foreground_window() override { return real_->foreground_window(); }
  bool is_minimized(platform::WindowHandle w) override { return real_->is_minimized(w); }
  std::optional<platform::ScreenRect> client_rect(platform::WindowHandle w) override { return real_->client_rect(w); }
  std::expected<platform::ScreenRect, std::string> outer_rect(platform::WindowHandle w) override {
    return real_->outer_rect(w);
  }
  std::expected<void, std::string> set_outer_size(platform::WindowHandle w, std::int32_t width,
                                                  std::int32_t height) override {
    return real_->set_outer_size(w, width, height);
  }
  std::uint32_t own_pid() override { return real_->own_pid(); }
  std::uint32_t window_pid(platform::WindowHandle w) override { return real_->window_pid(w); }

 private:
  std::vector<std::uint32_t> pids_;
  std::shared_ptr<platform::WindowSystem> real_ = platform::x11_window_system();
};

}  // namespace qz::test
