#pragma once
// Opening an address of the site view in the system browser: the opener
// program is started with the address as its one argument through
// posix_spawn (never a shell), at most once a second.

#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"

namespace qz::app::site {

inline constexpr std::chrono::milliseconds OPEN_INTERVAL{1000};

// Starts `program` (looked up in PATH when it has no "/") with `args`; the
// child is reaped by a thread of its own. Answers the failure's text.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args);

class Opener {
 public:
  using Spawn =
      std::function<std::expected<void, std::string>(const std::string& program, const std::vector<std::string>& args)>;
  explicit Opener(std::string program = "xdg-open", core::Clock& clock = core::system_clock(),
                  Spawn spawn = spawn_detached);

  // Opens an http or https address; refused within OPEN_INTERVAL of the last
  // open, and for anything else than such an address.
  std::expected<void, std::string> open(const std::string& url);

 private:
  std::string program_;
  core::Clock& clock_;
  Spawn spawn_;
  std::mutex mutex_;
  std::optional<core::MonoTime> last_;
};

}  // namespace qz::app::site
