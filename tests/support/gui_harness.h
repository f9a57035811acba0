#pragma once
// Runs the program under a private X server (Xvfb) with its own XDG folders,
// and reads what its probe pages reported.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x_server.h"

namespace qz::test {

using namespace std::chrono_literals;

class VirtualDisplay {
 public:
  // Starts Xvfb on a free display; none when it cannot start.
  static std::unique_ptr<VirtualDisplay> start();
  const std::string& name() const { return server_.display(); }

 private:
  VirtualDisplay() = default;
  // Not reset when its last client leaves: one display serves every run of
  // the program within a test.
  XServer server_{"1280x1024x24", {"-noreset"}};
};

// Fresh home, data, config and runtime folders under a temporary root.
struct Sandbox {
  Sandbox();
  TempDir dir;
  std::filesystem::path root, home, data, config, runtime, reports;
  std::filesystem::path settings_file() const;
  std::filesystem::path window_file() const;
  std::vector<std::string> env(const VirtualDisplay& display) const;
  // The same on an X display of the test's own.
  std::vector<std::string> env(const std::string& display) const;
};

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::optional<std::filesystem::path>& output = std::nullopt);
std::optional<int> wait_exit(pid_t pid, std::chrono::milliseconds timeout);
// Ends the process: SIGTERM, and SIGKILL if it has not ended within 30 s;
// returns once it has ended (or after a minute more).
void stop(pid_t pid);
// Runs a short command (at most a minute) and answers its standard output.
std::string run_output(const std::vector<std::string>& argv, const std::vector<std::string>& env);

// Every report line so far, in order.
std::vector<core::Json> reports(const std::filesystem::path& file);
// The first report with this key, waiting for it up to `timeout`.
std::optional<core::Json> wait_report(const std::filesystem::path& file, const std::string& key,
                                      std::chrono::milliseconds timeout = 120s);

// Visible top-level windows whose title is exactly `title`.
std::vector<std::string> visible_windows(const std::vector<std::string>& env, const std::string& title);

// Polls `pred` every 50 ms until it holds or the time is up.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

}  // namespace qz::test
