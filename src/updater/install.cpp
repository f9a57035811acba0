#include "src/updater/install.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "core/try.h"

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

// The staged files' names: ".<name>.new-" and the six letters or digits
// mkostemp puts in place of "XXXXXX".
std::string staged_prefix(const fs::path& exe) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  // GCC 12 takes the insert at the front of this string concatenation for a copy
  // that may overlap itself (a false -Wrestrict: the two strings are distinct).
  return "." + exe.filename().string() + ".new-";
#pragma GCC diagnostic pop
}

bool is_staged_name(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 6) return false;
  for (char c : name.substr(prefix.size()))
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  return true;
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
    if (is_staged_name(it->path().filename().string(), prefix)) found.push_back(it->path());
  std::size_t removed = 0;
  for (const auto& path : found) removed += remove_if_stale(path) ? 1 : 0;
  return removed;
}

fs::path old_binary_path(const fs::path& exe) { return fs::path(exe.string() + ".old"); }
fs::path new_binary_path(const fs::path& exe) { return fs::path(exe.string() + ".new"); }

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

std::expected<void, std::string> replace_binary(const fs::path& exe, std::string_view bytes, bool earlier_leftover) {
  QZ_TRY(staged, StagedBinary::create(exe));
  QZ_CHECK(staged.write(bytes));
  return replace_binary(exe, staged, earlier_leftover);
}

std::expected<void, std::string> replace_binary(const fs::path& exe, StagedBinary& staged, bool earlier_leftover) {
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
  // The new binary gets the running one's permissions, executable by its owner.
  bool ok = ::fchmod(fd, (running.st_mode & 0777) | S_IRUSR | S_IXUSR) == 0 && ::fsync(fd) == 0;
  int err = errno;
  if (!ok) {
    ::unlink(tmp.c_str());
    ::close(fd);
    return std::unexpected("cannot write the new version to " + folder_text(exe) + ": " + os_error(err));
  }

  // The lock is let go only once the file no longer has a staged file's name.
  fs::path next = new_binary_path(exe);
  bool renamed = ::rename(tmp.c_str(), next.c_str()) == 0;
  err = errno;
  if (!renamed) ::unlink(tmp.c_str());
  ::close(fd);
  if (!renamed) return std::unexpected("cannot write the new version to " + folder_text(exe) + ": " + os_error(err));

  fs::path old = old_binary_path(exe);
  if (earlier_leftover) ::unlink(old.c_str());
  // A second name for the running binary; link() never replaces a file.
  bool linked = ::link(exe.c_str(), old.c_str()) == 0;
  if (!linked) {
    int link_err = errno;
    if (link_err == EEXIST) {
      ::unlink(next.c_str());
      return std::unexpected(old.string() + " already exists and is not from an update; move it away to update");
    }
    // A file system without hard links: rename, refusing to replace a file.
    if (::renameat2(AT_FDCWD, exe.c_str(), AT_FDCWD, old.c_str(), RENAME_NOREPLACE) != 0) {
      int e = errno;
      ::unlink(next.c_str());
      return std::unexpected("cannot keep the running version as " + old.string() + ": " + os_error(e));
    }
  }
  if (::rename(next.c_str(), exe.c_str()) != 0) {
    int e = errno;
    if (linked)
      ::unlink(old.c_str());
    else
      ::rename(old.c_str(), exe.c_str());
    ::unlink(next.c_str());
    return std::unexpected("cannot put the new version in place of " + exe.string() + ": " + os_error(e));
  }
  sync_folder(folder);
  return {};
}

std::expected<void, std::string> undo_replace(const fs::path& exe) {
  fs::path old = old_binary_path(exe);
  if (::rename(old.c_str(), exe.c_str()) != 0)
    return std::unexpected("cannot put the previous version back: " + os_error(errno));
  sync_folder(exe.parent_path());
  return {};
}

}  // namespace qz::app::updater
