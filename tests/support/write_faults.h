#pragma once
// Helpers that force a file write to fail on a real file system, for tests
// running as root (where permission bits do not stop anything).

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <utility>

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

// The ways a save of a whole file through a temporary beside it
// ("<file>.tmp", then renamed over the file) can go, for the stores built on
// that write. `fails` says whether the save must report a failure.
struct SaveFault {
  const char* name;
  bool temp_is_folder;  // a folder stands where the temporary goes
  bool size_cap;        // the writer runs out of room partway
  bool fails;
};

inline constexpr SaveFault kSaveFaults[] = {
    {"nothing wrong", false, false, false},
    {"the temporary path is a folder", true, false, true},
    {"the writer fails partway", false, true, true},
};

// One fault planted around an existing `file`, with a reader holding the file
// open from before the save: whatever the save does, that reader must keep
// seeing the old bytes (new bytes arrive as a new file, never written over the
// old one). The reader is closed at scope end.
class PlantedSaveFault {
 public:
  PlantedSaveFault(const SaveFault& fault, std::filesystem::path file) : fault_(fault), file_(std::move(file)) {
    if (fault_.temp_is_folder) std::filesystem::create_directories(temp() / "keep");
    held_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
  }
  ~PlantedSaveFault() {
    if (held_ >= 0) ::close(held_);
  }
  PlantedSaveFault(const PlantedSaveFault&) = delete;
  PlantedSaveFault& operator=(const PlantedSaveFault&) = delete;

  // False when the file could not be opened to hold it.
  bool holding() const { return held_ >= 0; }
  // Runs the save with the fault in force and hands back what it returned.
  template <typename Save>
  decltype(auto) save(Save&& run) {
    if (!fault_.size_cap) return std::forward<Save>(run)();
    // Small enough that any whole-file write of a store runs into it.
    FileSizeCap cap(16);
    return std::forward<Save>(run)();
  }
  // What the reader that opened the file before the save sees now.
  std::string held_bytes() const { return read_fd(held_); }
  // Whether a temporary file was left behind (the planted folder is not one).
  bool temp_left() const { return std::filesystem::is_regular_file(temp()); }

 private:
  std::filesystem::path temp() const { return file_.string() + ".tmp"; }

  SaveFault fault_;
  std::filesystem::path file_;
  int held_ = -1;
};

}  // namespace qz::test
