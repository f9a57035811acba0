#include "src/updater/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace qz::app::updater {

namespace fs = std::filesystem;

namespace {

std::string os_error(int err) { return std::strerror(err); }

std::string folder_text(const fs::path& exe) { return "the program's folder " + exe.parent_path().string(); }

void sync_folder(const fs::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The names the install makes beside the binary: ".<name>.new-" (a staged
// download) or ".<name>.old-" (the binary it replaced), then the six
// letters or digits mkostemp puts in place of "XXXXXX".
std::string private_prefix(const fs::path& exe, std::string_view kind) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  return "." + exe.filename().string() + "." + std::string(kind) + "-";
#pragma GCC diagnostic pop
}
std::string staged_prefix(const fs::path& exe) { return private_prefix(exe, "new"); }
std::string kept_prefix(const fs::path& exe) { return private_prefix(exe, "old"); }

constexpr std::string_view NAME_LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool is_private_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size()))
    if (NAME_LETTERS.find(c) == std::string_view::npos) return false;
  return true;
}

// A fresh name for the kept binary: the prefix and six random letters or digits.
fs::path kept_candidate(const fs::path& exe) {
  unsigned char random[6] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    // Without the system's random bytes the clock will do: a name that is
    // taken only makes the caller try another.
    auto t = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    for (auto& b : random) {
      b = static_cast<unsigned char>(t & 0xff);
      t = (t >> 8) ^ (t * 0x9e3779b97f4a7c15ull);
    }
  }
  std::string name = kept_prefix(exe);
  for (unsigned char b : random) name += NAME_LETTERS[b % NAME_LETTERS.size()];
  return exe.parent_path() / name;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Removes `path` when it is a regular file of this user that nobody holds
// locked. The lock is held while the file is unlinked, and the name must
// still be the file that was locked.
bool remove_if_stale(const fs::path& path) {
  // Non-blocking: a FIFO of that name must not hold the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat held {
  }, named{};
  bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                 ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 && same_file(held, named) &&
                 ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

}  // namespace

std::size_t remove_stale_downloads(const fs::path& exe) {
  const std::string prefix = staged_prefix(exe);
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(exe.parent_path(), ec), end; !ec && it != end; it.increment(ec))
    if (is_private_name(it->path().filename().string(), prefix)) found.push_back(it->path());
  std::size_t removed = 0;
  for (const auto& path : found) removed += remove_if_stale(path) ? 1 : 0;
  return removed;
}

bool is_kept_binary_name(const fs::path& exe, std::string_view name) { return is_private_name(name, kept_prefix(exe)); }

std::expected<void, std::string> check_install_folder(const fs::path& exe) {
  fs::path folder = exe.parent_path();
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return std::unexpected("cannot write to " + folder_text(exe) + ": " + os_error(errno));
  return {};
}

StagedBinary::StagedBinary(fs::path exe, fs::path path, int fd)
    : exe_(std::move(exe)), path_(std::move(path)), fd_(fd) {}

StagedBinary::StagedBinary(StagedBinary&& other) noexcept
    : exe_(std::move(other.exe_)),
      path_(std::move(other.path_)),
      fd_(std::exchange(other.fd_, -1)),
      size_(other.size_),
      mapped_(std::exchange(other.mapped_, nullptr)),
      mapped_size_(std::exchange(other.mapped_size_, 0)),
      placed_(std::exchange(other.placed_, true)) {}

StagedBinary::~StagedBinary() {
  unmap();
  // Removed while its lock is still held.
  if (!placed_ && !path_.empty()) ::unlink(path_.c_str());
  if (fd_ >= 0) ::close(fd_);
}

std::expected<StagedBinary, std::string> StagedBinary::create(const fs::path& exe) {
  // What an earlier, killed download left is of no use to this one.
  remove_stale_downloads(exe);
  const std::string pattern = (exe.parent_path() / (staged_prefix(exe) + "XXXXXX")).string();
  // Another program's clean-up may take the new file for a stale one in the
  // moment between its making and its lock: then it is made anew.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The private temporary file: only this user may touch it until it is whole.
    std::string tmpl = pattern;
    int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected("cannot write to " + folder_text(exe) + ": " + os_error(errno));
    // Where the file system has no such locks, no clean-up can take one either
    // and the file is never taken for stale.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
      ::close(fd);
      continue;
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(tmpl.c_str(), &named) == 0 && same_file(held, named))
      return StagedBinary(exe, fs::path(tmpl), fd);
    ::close(fd);
  }
  return std::unexpected("cannot write to " + folder_text(exe) + ": its new files keep being removed");
}

std::expected<void, std::string> StagedBinary::write(std::string_view bytes) {
  if (fd_ < 0 || placed_) return std::unexpected(std::string("the new version's file is closed"));
  if (!write_all(fd_, bytes))
    return std::unexpected("cannot write the new version to " + folder_text(exe_) + ": " + os_error(errno));
  size_ += bytes.size();
  return {};
}

std::optional<std::string_view> StagedBinary::map() {
  unmap();
  if (fd_ < 0) return std::nullopt;
  if (size_ == 0) return std::string_view();
  void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
  if (p == MAP_FAILED) return std::nullopt;
  mapped_ = p;
  mapped_size_ = size_;
  return std::string_view(static_cast<const char*>(p), size_);
}

void StagedBinary::unmap() {
  if (mapped_) ::munmap(mapped_, mapped_size_);
  mapped_ = nullptr;
  mapped_size_ = 0;
}

std::expected<fs::path, std::string> replace_binary(const fs::path& exe, StagedBinary& staged) {
  fs::path folder = exe.parent_path();
  staged.unmap();
  if (staged.fd_ < 0 || staged.placed_) return std::unexpected(std::string("the new version's file is closed"));
  struct stat running {};
  if (::stat(exe.c_str(), &running) != 0)
    return std::unexpected("the running program " + exe.string() + " cannot be found: " + os_error(errno));

  // From here on the staged file is used up: removed on failure, renamed on success.
  int fd = std::exchange(staged.fd_, -1);
  staged.placed_ = true;
  fs::path tmp = staged.path_;
  auto drop_staged = [&] {
    ::unlink(tmp.c_str());
    ::close(fd);
  };
  // The new binary gets the running one's permissions, executable by its owner.
  bool ok = ::fchmod(fd, (running.st_mode & 0777) | S_IRUSR | S_IXUSR) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (!ok) {
    drop_staged();
    return std::unexpected("cannot write the new version to " + folder_text(exe) + ": " + os_error(err));
  }

  // A second name for the running binary, one the program makes: link() and
  // a rename that does not replace never touch a file already there, and a
  // name that is taken only makes another one be tried.
  fs::path kept;
  bool linked = false, moved = false;
  for (int attempt = 0; attempt < 16 && !linked; ++attempt) {
    kept = kept_candidate(exe);
    linked = ::link(exe.c_str(), kept.c_str()) == 0;
    err = errno;
    if (!linked && err != EEXIST) break;
  }
  // A file system without hard links: the running binary is renamed instead.
  for (int attempt = 0; attempt < 16 && !linked && !moved && err != EEXIST; ++attempt) {
    kept = kept_candidate(exe);
    moved = ::renameat2(AT_FDCWD, exe.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0;
    if (!moved && errno != EEXIST) {
      err = errno;
      break;
    }
  }
  if (!linked && !moved) {
    drop_staged();
    return std::unexpected("cannot keep the running version beside it in " + folder_text(exe) + ": " + os_error(err));
  }
  // The lock is let go only once the file no longer has a staged file's name.
  if (::rename(tmp.c_str(), exe.c_str()) != 0) {
    int e = errno;
    if (linked)
      ::unlink(kept.c_str());
    else
      ::rename(kept.c_str(), exe.c_str());
    drop_staged();
    return std::unexpected("cannot put the new version in place of " + exe.string() + ": " + os_error(e));
  }
  ::close(fd);
  sync_folder(folder);
  return kept;
}

std::expected<void, std::string> undo_replace(const fs::path& exe, const fs::path& kept) {
  if (::rename(kept.c_str(), exe.c_str()) != 0)
    return std::unexpected("cannot put the previous version back: " + os_error(errno));
  sync_folder(exe.parent_path());
  return {};
}

}  // namespace qz::app::updater
