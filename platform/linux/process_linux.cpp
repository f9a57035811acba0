// The machine's processes through /proc, a pidfd and process_vm_readv.
//
// Reads go through process_vm_readv, which addresses a process by pid. A pid
// can be reused once its process has ended, so an opened process keeps a
// pidfd and every read checks afterwards that the process it names is still
// alive: a read that may have reached a newer process with the same pid is
// answered as failed.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/maps.h"
#include "platform/process.h"

namespace qz::platform {

namespace linux_backend {
namespace {

std::string error_text(int err) {
  std::string text = std::strerror(err);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// The whole of a /proc file; /proc files report no size, so read until the end.
std::expected<std::string, int> read_proc_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return std::unexpected(err);
    }
    if (n == 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

// The process's name (comm) without its line end.
std::optional<std::string> process_name(std::uint32_t pid) {
  auto text = read_proc_file("/proc/" + std::to_string(pid) + "/comm");
  if (!text) return std::nullopt;
  if (!text->empty() && text->back() == '\n') text->pop_back();
  return std::move(*text);
}

// The start of a small /proc file (stat's name and state and argv[0] at the
// start of cmdline are all a lookup needs). Plain system calls, one read.
std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

class LinuxProcess final : public ProcessMemory {
 public:
  LinuxProcess(std::uint32_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  ~LinuxProcess() override { ::close(pidfd_); }
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  std::uint32_t pid() const override { return pid_; }

  bool read(std::uint64_t address, std::span<std::byte> out) const override {
    if (out.empty()) return true;
    // One call moves at most about 2 GiB; larger requests go in pieces.
    constexpr std::size_t piece = std::size_t{1} << 30;
    std::size_t done = 0;
    while (done < out.size()) {
      std::size_t n = std::min(piece, out.size() - done);
      if (address + done < address) return false;  // past the top of the address space
      iovec local{out.data() + done, n};
      iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(address + done)), n};
      ssize_t got = ::process_vm_readv(static_cast<pid_t>(pid_), &local, 1, &remote, 1, 0);
      if (got < 0 || static_cast<std::size_t>(got) != n) return false;
      done += n;
    }
    return alive();
  }

  // Up to 1024 requests (the system's limit on pieces per call) in one
  // process_vm_readv and one liveness check for the whole batch. A call
  // stops at the first request it cannot read whole; that one fails and the
  // call goes on from the next.
  void read_many(std::span<ReadRequest> requests) const override {
    constexpr std::size_t max_pieces = 1024;
    constexpr std::size_t max_bytes = std::size_t{1} << 30;
    std::vector<iovec> local, remote;
    std::vector<ReadRequest*> batch;
    bool any = false;
    std::size_t i = 0;
    while (i < requests.size()) {
      local.clear();
      remote.clear();
      batch.clear();
      std::size_t bytes = 0;
      for (; i < requests.size() && batch.size() < max_pieces; ++i) {
        ReadRequest& r = requests[i];
        const std::size_t n = r.out.size();
        if (n == 0) {
          r.ok = true;
          continue;
        }
        if (n > max_bytes || r.address + (n - 1) < r.address) {
          r.ok = read(r.address, r.out);  // in pieces, or failing past the top
          continue;
        }
        if (bytes + n > max_bytes) break;
        bytes += n;
        r.ok = false;
        local.push_back({r.out.data(), n});
        remote.push_back({reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.address)), n});
        batch.push_back(&r);
      }
      any = any || !batch.empty();
      std::size_t start = 0;
      while (start < batch.size()) {
        const std::size_t count = batch.size() - start;
        const ssize_t got =
            ::process_vm_readv(static_cast<pid_t>(pid_), &local[start], count, &remote[start], count, 0);
        std::size_t k = start;
        if (got > 0) {
          std::size_t left = static_cast<std::size_t>(got);
          for (; k < batch.size() && left >= local[k].iov_len; ++k) {
            left -= local[k].iov_len;
            batch[k]->ok = true;
          }
        }
        start = k + 1;  // request k (if any) was not read whole
      }
    }
    if (any && !alive()) {
      for (ReadRequest& r : requests) {
        if (!r.out.empty()) r.ok = false;
      }
    }
  }

  std::vector<Mapping> mappings() const override {
    auto text = read_proc_file("/proc/" + std::to_string(pid_) + "/maps");
    if (!text || !alive()) return {};
    return parse_proc_maps(*text);
  }

  bool ended() const override { return !alive(); }

  // The pidfd turns readable once the process has ended.
  bool alive() const {
    pollfd p{pidfd_, POLLIN, 0};
    for (;;) {
      int r = ::poll(&p, 1, 0);
      if (r < 0 && errno == EINTR) continue;
      return r == 0;
    }
  }

 private:
  std::uint32_t pid_;
  int pidfd_;
};

class LinuxProcessSystem final : public ProcessSystem {
 public:
  std::optional<std::uint32_t> find_process(std::string_view name) override {
    // A process is opened by its kernel name (open_process checks it), so
    // only that name counts here; the choice is the program's one rule.
    std::vector<ProcessEntry> processes = machine_processes();
    for (ProcessEntry& p : processes) p.names.resize(std::min<std::size_t>(p.names.size(), 1));
    const std::string_view wanted[] = {name};
    if (auto found = choose_process(processes, wanted)) return found->first;
    return std::nullopt;
  }

  std::expected<std::unique_ptr<ProcessMemory>, std::string> open_process(std::uint32_t pid,
                                                                          std::string_view expected_name) override {
    if (pid == 0 || pid > 0x7fffffff) return std::unexpected(error_text(ESRCH));
    long fd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0);
    if (fd < 0) return std::unexpected(error_text(errno));
    auto process = std::make_unique<LinuxProcess>(pid, static_cast<int>(fd));
    // The name is checked once the pidfd pins the process: if the pid was
    // reused before the open, the name shows it; if after, reads fail.
    auto comm = process_name(pid);
    if (!comm || ascii_lower(*comm) != ascii_lower(expected_name) || !process->alive()) {
      return std::unexpected(error_text(ESRCH));
    }
    // Reading the map and one byte of it needs the same rights as every later
    // read; refusing here gives the caller the system's reason at once.
    auto maps = read_proc_file("/proc/" + std::to_string(pid) + "/maps");
    if (!maps) return std::unexpected(error_text(maps.error()));
    for (const Mapping& m : parse_proc_maps(*maps)) {
      if (!m.readable) continue;
      std::byte probe[1];
      iovec local{probe, 1};
      iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(m.base)), 1};
      if (::process_vm_readv(static_cast<pid_t>(pid), &local, 1, &remote, 1, 0) < 0 &&
          (errno == EPERM || errno == EACCES || errno == ESRCH)) {
        return std::unexpected(error_text(errno));
      }
      break;
    }
    return process;
  }

  unsigned processor_count() override {
    long n = ::sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : std::thread::hardware_concurrency();
  }
};

}  // namespace
}  // namespace linux_backend

namespace {

// "pid (comm) S ppid ...": the name may hold any character (even ')'), so it
// ends at the last closing parenthesis; the state follows it and the start
// time is the 20th field after the name. A process that has exited but was
// not reaped (Z) or is being torn down (X) keeps its entry and name but has
// no memory and no windows.
std::optional<ProcessEntry> read_process(std::uint32_t pid, const std::string& base) {
  auto stat = linux_backend::read_small_file(base + "/stat");
  if (!stat) return std::nullopt;  // gone since the listing
  const auto open = stat->find('(');
  const auto close = stat->rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
  ProcessEntry p{pid, {}, true, 0};
  if (close + 2 >= stat->size()) {
    p.running = false;
  } else {
    const char state = (*stat)[close + 2];
    p.running = state != 'Z' && state != 'X' && state != 'x';
    // Fields after the name: state(1) ppid(2) ... starttime(20).
    std::size_t at = close + 2;
    for (int field = 1; field < 20 && at != std::string::npos; ++field) {
      at = stat->find(' ', at);
      if (at != std::string::npos) ++at;
    }
    if (at != std::string::npos && at < stat->size()) {
      std::uint64_t start = 0;
      auto [end, ec] = std::from_chars(stat->data() + at, stat->data() + stat->size(), start);
      if (ec == std::errc() && end != stat->data() + at) p.start_time = start;
    }
  }
  std::string comm = stat->substr(open + 1, close - open - 1);
  if (!comm.empty()) p.names.push_back(std::move(comm));
  if (auto cmdline = linux_backend::read_small_file(base + "/cmdline")) {
    const std::string argv0 = cmdline->substr(0, cmdline->find('\0'));
    const auto cut = argv0.find_last_of("/\\");
    std::string name = cut == std::string::npos ? argv0 : argv0.substr(cut + 1);
    if (!name.empty() && std::find(p.names.begin(), p.names.end(), name) == p.names.end())
      p.names.push_back(std::move(name));
  }
  if (p.names.empty()) return std::nullopt;
  return p;
}

}  // namespace

std::vector<ProcessEntry> machine_processes() {
  std::vector<ProcessEntry> out;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return out;
  while (dirent* e = ::readdir(dir)) {
    std::string_view n = e->d_name;
    std::uint32_t pid = 0;
    auto [ptr, ec] = std::from_chars(n.data(), n.data() + n.size(), pid);
    if (ec != std::errc() || ptr != n.data() + n.size() || pid == 0) continue;
    if (auto p = read_process(pid, "/proc/" + std::string(n))) out.push_back(std::move(*p));
  }
  ::closedir(dir);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return out;
}

std::optional<ProcessEntry> machine_process(std::uint32_t pid) {
  if (pid == 0 || pid > 0x7fffffff) return std::nullopt;
  return read_process(pid, "/proc/" + std::to_string(pid));
}

ProcessSystem& system_processes() {
  static linux_backend::LinuxProcessSystem instance;
  return instance;
}

}  // namespace qz::platform
