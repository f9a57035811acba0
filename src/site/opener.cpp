#include "src/site/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "src/shell/access.h"

extern char** environ;

namespace qz::app::site {

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int r = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
  if (r != 0) return std::unexpected(program + ": " + std::strerror(r));
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Opener::Opener(std::string program, core::Clock& clock, Spawn spawn)
    : program_(std::move(program)), clock_(clock), spawn_(std::move(spawn)) {}

std::expected<void, std::string> Opener::open(const std::string& url) {
  auto origin = shell::url_origin(url);
  if (!origin || !(origin->starts_with("https://") || origin->starts_with("http://")))
    return std::unexpected(std::string("only http and https links can be opened"));
  // An address that starts with "-" cannot reach here (it has a scheme), so
  // the opener never takes it for an option.
  {
    std::lock_guard lock(mutex_);
    auto now = clock_.mono();
    if (last_ && now - *last_ < OPEN_INTERVAL) return std::unexpected(std::string("opened too often"));
    last_ = now;
  }
  return spawn_(program_, {url});
}

}  // namespace qz::app::site
