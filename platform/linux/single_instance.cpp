#include "platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>

namespace qz::platform {

namespace {

constexpr std::string_view SHOW_REQUEST = "show\n";
constexpr std::string_view SHOW_ACK = "ok\n";
// How long a later start keeps trying to reach the first process, and how
// long it waits for the answer: together well inside two seconds.
constexpr auto CONNECT_WINDOW = std::chrono::milliseconds(1000);
constexpr int ACK_WAIT_MS = 600;

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }
std::string errno_text(const std::filesystem::path& where, const char* what) {
  return where.string() + ": " + errno_text(what);
}

bool fill_address(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.c_str(), s.size() + 1);
  return true;
}

// Writes all of `data`; false on any failure.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads until `want` bytes arrived, the peer closed, or the wait ran out.
std::string read_some(int fd, std::size_t want, int wait_ms) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  while (got.size() < want) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buf[64];
    ssize_t n = ::recv(fd, buf, std::min(sizeof buf, want - got.size()), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

std::expected<HandedOver, std::string> hand_over(const std::filesystem::path& socket_path, core::Clock& clock,
                                                 bool retry) {
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) return std::unexpected(std::string("socket path too long"));
  const auto deadline = clock.mono() + CONNECT_WINDOW;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(errno_text("socket"));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      HandedOver out;
      if (write_all(fd, SHOW_REQUEST)) out.acknowledged = read_some(fd, SHOW_ACK.size(), ACK_WAIT_MS) == SHOW_ACK;
      ::close(fd);
      return out;
    }
    ::close(fd);
    // The first process holds the lock but may not listen yet: try again
    // for a short while, then give up (this start still opens no window).
    if (!retry) return std::unexpected(errno_text("connect"));
    if (clock.mono() >= deadline) return HandedOver{false};
    clock.sleep(std::chrono::milliseconds(50));
  }
}

}  // namespace

InstanceGuard::InstanceGuard(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept
    : lock_fd_(other.lock_fd_), listen_fd_(other.listen_fd_), socket_path_(std::move(other.socket_path_)) {
  other.lock_fd_ = -1;
  other.listen_fd_ = -1;
}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
  if (this != &other) {
    close_all();
    lock_fd_ = other.lock_fd_;
    listen_fd_ = other.listen_fd_;
    socket_path_ = std::move(other.socket_path_);
    other.lock_fd_ = -1;
    other.listen_fd_ = -1;
  }
  return *this;
}

InstanceGuard::~InstanceGuard() { close_all(); }

void InstanceGuard::close_all() {
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    listen_fd_ = -1;
  }
  if (lock_fd_ >= 0) {
    ::close(lock_fd_);  // releases the lock
    lock_fd_ = -1;
  }
}

std::vector<InstancePlace> instance_places(const core::EnvLookup& env) {
  auto absolute = [&](const char* name) -> std::optional<std::filesystem::path> {
    auto v = env(name);
    if (v && !v->empty() && v->front() == '/') return std::filesystem::path(*v);
    return std::nullopt;
  };
  std::vector<InstancePlace> places;
  if (auto run = absolute("XDG_RUNTIME_DIR")) places.push_back({*run / core::APP_ID});
  places.push_back(
      {absolute("TMPDIR").value_or("/tmp") / (std::string(core::APP_ID) + "-" + std::to_string(::getuid()))});
  if (auto cache = absolute("XDG_CACHE_HOME"))
    places.push_back({*cache / core::APP_ID / "instance", true});
  else if (auto home = absolute("HOME"))
    places.push_back({*home / ".cache" / core::APP_ID / "instance", true});
  return places;
}

std::expected<std::filesystem::path, std::string> private_folder(const InstancePlace& place) {
  const auto& folder = place.folder;
  if (place.make_parents && folder.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(folder.parent_path(), ec);
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(errno_text(folder, "mkdir"));
  struct stat st;
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(errno_text(folder, "lstat"));
  // A shared temporary folder lets anyone create this name first: use it
  // only when it is really our own private folder.
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 0077) != 0) {
    return std::unexpected(folder.string() + " is not private to this user");
  }
  return folder;
}

std::expected<std::filesystem::path, std::string> instance_folder(const core::EnvLookup& env) {
  std::string reasons;
  for (const auto& place : instance_places(env)) {
    auto folder = private_folder(place);
    if (folder) return folder;
    reasons += (reasons.empty() ? "" : "; ") + folder.error();
  }
  return std::unexpected("no private folder: " + reasons);
}

std::expected<InstanceOutcome, std::string> guard_single_instance(const core::EnvLookup& env) {
  std::vector<std::string> skipped;
  for (const auto& place : instance_places(env)) {
    auto folder = private_folder(place);
    if (!folder) {
      skipped.push_back(folder.error());
      continue;
    }
    auto got = acquire_single_instance(*folder);
    if (!got) {
      skipped.push_back(place.folder.string() + ": " + got.error());
      continue;
    }
    return InstanceOutcome{std::move(*got), *folder, std::move(skipped)};
  }
  std::string reasons;
  for (const auto& r : skipped) reasons += (reasons.empty() ? "" : "; ") + r;
  return std::unexpected("no private place for the single-instance guard: " + reasons);
}

std::expected<std::variant<InstanceGuard, HandedOver>, std::string> acquire_single_instance(
    const std::filesystem::path& folder, core::Clock& clock) {
  const auto lock_path = folder / "instance.lock";
  const auto socket_path = folder / "instance.sock";
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return std::unexpected(errno_text("open lock"));
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(lock_fd);
    if (err != EWOULDBLOCK) {
      errno = err;
      return std::unexpected(errno_text("flock"));
    }
    auto h = hand_over(socket_path, clock, true);
    if (!h) return std::unexpected(h.error());
    return *h;
  }
  // We hold the lock: any socket file left there belongs to a process that
  // has ended.
  sockaddr_un addr;
  if (!fill_address(socket_path, addr)) {
    ::close(lock_fd);
    return std::unexpected(std::string("socket path too long"));
  }
  ::unlink(socket_path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ::close(lock_fd);
    return std::unexpected(errno_text("socket"));
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 8) != 0) {
    auto err = errno_text("bind");
    ::close(fd);
    ::close(lock_fd);
    return std::unexpected(err);
  }
  return InstanceGuard(lock_fd, fd, socket_path);
}

DataFolderLock::DataFolderLock(DataFolderLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

DataFolderLock& DataFolderLock::operator=(DataFolderLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

DataFolderLock::~DataFolderLock() {
  if (fd_ >= 0) ::close(fd_);  // releases the lock; the file stays for the next start
}

std::expected<std::variant<DataFolderLock, DataFolderBusy>, std::string> lock_data_folder(
    const std::filesystem::path& folder, const std::optional<std::filesystem::path>& socket) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(folder.string() + ": " + ec.message());
  const auto path = folder / DATA_LOCK_FILE;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(errno_text(path, "open"));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      auto err = errno_text(path, "flock");
      ::close(fd);
      return std::unexpected(err);
    }
    // Held: the holder's socket, written whole on one line (bounded: a path).
    char buf[PATH_MAX + 2];
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    ::close(fd);
    DataFolderBusy busy{folder, std::nullopt};
    std::string_view text(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (auto end = text.find('\n'); end != std::string_view::npos && end > 0 && text.front() == '/') {
      busy.socket = std::filesystem::path(std::string(text.substr(0, end)));
    }
    return busy;
  }
  // Ours: say where this program listens (nothing when it runs without the
  // runtime guard). A failure here only costs later starts the hand-over.
  std::string line = socket ? socket->string() + "\n" : std::string();
  if (::ftruncate(fd, 0) == 0 && !line.empty()) (void)!::pwrite(fd, line.data(), line.size(), 0);
  return DataFolderLock(fd, path);
}

std::expected<HandedOver, std::string> hand_over_to(const std::filesystem::path& socket) {
  return hand_over(socket, core::system_clock(), false);
}

bool accept_hand_over(int listen_fd) {
  int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  bool ok = false;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::getuid()) {
    // The later start writes its request right after connecting.
    if (read_some(fd, SHOW_REQUEST.size(), 300) == SHOW_REQUEST) {
      ok = true;
      write_all(fd, SHOW_ACK);  // a start that stopped waiting changes nothing
    }
  }
  ::close(fd);
  return ok;
}

}  // namespace qz::platform
