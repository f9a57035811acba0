#pragma once
// Helpers that force a file write to fail on a real file system, for tests
// running as root (where permission bits do not stop anything).

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace qz::test {

// What an already open descriptor sees now, read from the start.
inline std::string read_fd(int fd) {
  std::string out;
  char buf[4096];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buf, sizeof buf, at);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

// Caps the size of any file this process writes, so a write past the cap
// fails partway with EFBIG (SIGXFSZ is ignored meanwhile); undone at scope end.
class FileSizeCap {
 public:
  explicit FileSizeCap(rlim_t bytes) {
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &old_);
    rlimit capped = old_;
    capped.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &capped);
  }
  ~FileSizeCap() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeCap(const FileSizeCap&) = delete;
  FileSizeCap& operator=(const FileSizeCap&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = nullptr;
};

}  // namespace qz::test
