#include "tests/fakegame/fake_game.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

extern char** environ;

namespace qz::test {

std::expected<FakeGame, std::string> FakeGame::start(const std::filesystem::path& folder, const core::Json& scenario) {
  auto scenario_path = folder / "scenario.json";
  {
    std::ofstream out(scenario_path, std::ios::binary | std::ios::trunc);
    out << core::write_compact(scenario);
    if (!out) return std::unexpected("cannot write " + scenario_path.string());
  }
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe failed"));
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return std::unexpected(std::string("pipe failed"));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  std::string exe = std::string(QZ_FAKEGAME_PATH);
  std::string arg = scenario_path.string();
  char* argv[] = {exe.data(), arg.data(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return std::unexpected("cannot start " + exe + ": " + std::strerror(rc));
  }
  FakeGame game;
  game.pid_ = pid;
  game.stdin_fd_ = in_pipe[1];

  // The ready line; a large scenario may take a few seconds to lay out.
  std::string line;
  char buf[4096];
  while (line.find('\n') == std::string::npos) {
    pollfd p{out_pipe[0], POLLIN, 0};
    int r = ::poll(&p, 1, 120'000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = ::read(out_pipe[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buf, static_cast<std::size_t>(n));
  }
  game.stdout_fd_ = out_pipe[0];
  auto nl = line.find('\n');
  if (nl == std::string::npos) return std::unexpected(std::string("the fake game did not get ready"));
  auto ready = core::parse_json(std::string_view(line).substr(0, nl));
  if (!ready) return std::unexpected("bad ready line: " + line);
  game.ready_ = std::move(*ready);
  return game;
}

FakeGame::FakeGame(FakeGame&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      stdin_fd_(std::exchange(other.stdin_fd_, -1)),
      stdout_fd_(std::exchange(other.stdout_fd_, -1)),
      ready_(std::move(other.ready_)) {}

FakeGame::~FakeGame() { stop(); }

std::expected<void, std::string> FakeGame::step() {
  if (stdin_fd_ < 0 || stdout_fd_ < 0) return std::unexpected(std::string("the fake game is not running"));
  const char command[] = "step\n";
  for (std::size_t done = 0; done < sizeof command - 1;) {
    ssize_t n = ::write(stdin_fd_, command + done, sizeof command - 1 - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("cannot write to the fake game"));
    done += static_cast<std::size_t>(n);
  }
  // One answer line; read byte by byte so that nothing of a later line is taken.
  std::string line;
  for (;;) {
    pollfd p{stdout_fd_, POLLIN, 0};
    int r = ::poll(&p, 1, 60'000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return std::unexpected(std::string("the fake game did not answer"));
    char c = 0;
    ssize_t n = ::read(stdout_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(std::string("the fake game ended"));
    if (c == '\n') break;
    line.push_back(c);
  }
  if (!line.starts_with("stepped ")) return std::unexpected("the fake game answered: " + line);
  return {};
}

void FakeGame::stop() {
  if (stdin_fd_ >= 0) {
    ::close(stdin_fd_);
    stdin_fd_ = -1;
  }
  if (stdout_fd_ >= 0) {
    ::close(stdout_fd_);
    stdout_fd_ = -1;
  }
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
  }
}

bool FakeGame::write(std::uint64_t address, std::span<const std::byte> bytes) {
  if (stdin_fd_ < 0 || stdout_fd_ < 0 || bytes.empty()) return false;
  static constexpr char HEX[] = "0123456789abcdef";
  std::string line = "w ";
  for (int shift = 60; shift >= 0; shift -= 4) line.push_back(HEX[(address >> shift) & 0xf]);
  line.push_back(' ');
  for (std::byte b : bytes) {
    line.push_back(HEX[std::to_integer<unsigned>(b) >> 4]);
    line.push_back(HEX[std::to_integer<unsigned>(b) & 0xf]);
  }
  line.push_back('\n');
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(stdin_fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  std::string answer;
  char c = 0;
  while (answer.size() < 16) {
    ssize_t n = ::read(stdout_fd_, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') break;
    answer.push_back(c);
  }
  return answer == "ok";
}

std::uint64_t FakeGame::label(std::string_view name) const {
  const auto* labels = core::find_member(ready_, "labels");
  const auto* v = labels ? core::find_member(*labels, name) : nullptr;
  auto value = v ? core::get_u64(*v) : std::nullopt;
  if (!value) std::abort();
  return *value;
}

std::uint64_t FakeGame::block_base(std::string_view name) const {
  const auto* blocks = core::find_member(ready_, "blocks");
  const auto* b = blocks ? core::find_member(*blocks, name) : nullptr;
  auto value = b ? core::get_u64(b->at("base")) : std::nullopt;
  if (!value) std::abort();
  return *value;
}

std::uint64_t FakeGame::block_size(std::string_view name) const {
  const auto* blocks = core::find_member(ready_, "blocks");
  const auto* b = blocks ? core::find_member(*blocks, name) : nullptr;
  auto value = b ? core::get_u64(b->at("size")) : std::nullopt;
  if (!value) std::abort();
  return *value;
}

}  // namespace qz::test
