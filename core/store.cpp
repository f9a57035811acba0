#include "core/store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include "core/notices.h"
#include "core/ui_log.h"

namespace qz::core {

namespace fs = std::filesystem;

namespace {

FileError too_large(std::uint64_t max_bytes) {
  return FileError{FileProblem::TooLarge,
                   "file too large (over " + std::to_string(max_bytes) + " bytes, more than its format can hold)"};
}

}  // namespace

namespace {

// What stands in a plain file's place, in the words a reader passes on: a
// folder as the system says it ("Is a directory"), the rest by their kind.
std::string not_plain(mode_t mode) {
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "a pipe"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of another kind";
  return std::string("not a plain file (") + kind + ")";
}

}  // namespace

std::expected<std::string, FileError> read_file(const fs::path& path, std::uint64_t max_bytes) {
  // Opened without blocking, so that a pipe or a device in a file's place
  // never holds its reader in open(); its kind is then checked on what was
  // opened (a link to a plain file is read, a link to anything else is not).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return std::unexpected(FileError{FileProblem::Missing, "no such file"});
    return std::unexpected(FileError{FileProblem::Io, std::strerror(e)});
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(FileError{FileProblem::Io, std::strerror(e)});
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(FileError{FileProblem::Io, not_plain(st.st_mode)});
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(too_large(max_bytes));
  }
  // A plain file reads the same either way; blocking reads are the usual
  // kind for the file systems that would tell them apart.
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::string out;
  out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(st.st_size, 1u << 26)));
  char buf[65536];
  for (;;) {
    // One byte past the bound tells a file that grew while it was read.
    const std::uint64_t room = max_bytes == NO_SIZE_LIMIT ? sizeof buf : max_bytes - out.size() + 1;
    ssize_t n = ::read(fd, buf, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buf, room)));
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(FileError{FileProblem::Io, std::strerror(e)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() > max_bytes) {
      ::close(fd);
      return std::unexpected(too_large(max_bytes));
    }
  }
  ::close(fd);
  return out;
}

std::expected<Json, FileError> read_json_file(const fs::path& path, ParseOptions options) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(bytes.error());
  auto value = parse_json(*bytes, options);
  if (!value) return std::unexpected(FileError{FileProblem::Damaged, value.error().text()});
  return std::move(*value);
}

namespace {

// Flushes the folder that holds `path`, so that a rename into it survives a
// power loss. The file's own content is already on disk: a folder that
// cannot be flushed is logged, not answered as a failed write.
// Answers the error of a flush that failed (0 when it is done or the file
// system has nothing to flush).
int flush_folder(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  int e = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) e = errno;
  ::close(fd);
  return e;
}

void sync_folder(const fs::path& path) {
  if (int e = flush_folder(path); e != 0) {
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    log_diag("could not flush the folder " + folder.string() + ": " + std::strerror(e));
  }
}

// Why a file could not be opened for writing: a folder that could not be
// made is what stopped it (a read-only file system, no permission), not the
// "No such file or directory" the open then met.
std::string open_failure(int open_errno, const std::error_code& made) {
  if (open_errno == ENOENT && made) return made.message();
  return std::strerror(open_errno);
}

}  // namespace

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, tmp, bytes);
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  std::error_code made;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), made);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(open_failure(errno, made));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return std::unexpected(err);
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) {
    std::string err = std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  if (::close(fd) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  sync_folder(path);
  return {};
}

std::expected<void, std::string> append_file(const fs::path& path, std::string_view bytes, Flush flush) {
  std::error_code made;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), made);
  // Opened without blocking, so that a pipe in the file's place never holds
  // the writer in open(); what was opened is checked before anything is written.
  // Opened to read as well, for the look at its last byte (below); a file the
  // program may only write is appended to without that look.
  constexpr int FLAGS = O_RDWR | O_APPEND | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  bool created = false;
  int fd = ::open(path.c_str(), FLAGS);
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), (FLAGS & ~O_RDWR) | O_WRONLY);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(path.c_str(), FLAGS | O_CREAT | O_EXCL, 0644);
    created = fd >= 0;
    if (fd < 0 && errno == EEXIST) fd = ::open(path.c_str(), FLAGS);
  }
  if (fd < 0) return std::unexpected(open_failure(errno, made));
  auto fail = [fd](int e) {
    ::close(fd);
    return std::unexpected(std::string(std::strerror(e)));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(not_plain(st.st_mode));
  }
  if (int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const off_t before = st.st_size;
  // A line torn off by a kill or a full disk is ended first, so that the new
  // line starts a line of its own instead of joining the torn one (whose
  // reader skips it); its last byte is all that is looked at.
  std::string ended;
  std::string_view out = bytes;
  if (before > 0 && !bytes.empty()) {
    char last = '\n';
    ssize_t got = 0;
    do got = ::pread(fd, &last, 1, before - 1);
    while (got < 0 && errno == EINTR);
    if (got == 1 && last != '\n') {
      ended.reserve(bytes.size() + 1);
      ended.push_back('\n');
      ended.append(bytes);
      out = ended;
    }
  }
  std::size_t written = 0;
  while (written < out.size()) {
    ssize_t n = ::write(fd, out.data() + written, out.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int e = n < 0 ? errno : EIO;
      // Cut the part that was written back off, unless someone else has
      // appended meanwhile (their line is not ours to cut).
      if (written > 0 && ::fstat(fd, &st) == 0 &&
          static_cast<std::uint64_t>(st.st_size) == static_cast<std::uint64_t>(before) + written) {
        const bool cut = ::ftruncate(fd, before) == 0;  // if not, nothing more can be done
        (void)cut;
      }
      return fail(e);
    }
    written += static_cast<std::size_t>(n);
  }
  if (flush == Flush::ToDisk && ::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  // A new file's name reaches the disk with its folder. Its failure is not
  // logged here: the logs themselves are appended through this.
  if (created && flush == Flush::ToDisk) (void)flush_folder(path);
  return {};
}

std::expected<void, std::string> copy_file_atomic(const fs::path& from, const fs::path& to, std::uint64_t max_bytes) {
  auto bytes = read_file(from, max_bytes);
  if (!bytes) return std::unexpected(bytes.error().message);
  return write_file_atomic(to, *bytes);
}

std::expected<void, std::string> keep_file_as(const fs::path& from, const fs::path& to, std::uint64_t max_bytes) {
  struct stat st {};
  if (::stat(from.c_str(), &st) != 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return std::unexpected(too_large(max_bytes).message);
  fs::path tmp = to;
  tmp += ".tmp";
  ::unlink(tmp.c_str());  // a temporary name left by an earlier stop
  if (::link(from.c_str(), tmp.c_str()) != 0) {
    const int e = errno;
    if (e == EPERM || e == ENOTSUP || e == EOPNOTSUPP || e == EXDEV || e == EMLINK)
      return copy_file_atomic(from, to, max_bytes);
    return std::unexpected(std::string(std::strerror(e)));
  }
  if (::rename(tmp.c_str(), to.c_str()) != 0) {
    std::string err = std::strerror(errno);
    ::unlink(tmp.c_str());
    return std::unexpected(err);
  }
  return {};
}

namespace {

// Renames without replacing: answers false with EEXIST when `to` exists.
bool rename_new(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails on an existing name.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  ::unlink(from.c_str());
  return true;
}

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

// Removes the oldest "<name>.bad-<stamp>" copies past the kept count. The
// stamps sort as text in time order ("-N" clashes sort after their stamp).
void prune_damaged_copies(const fs::path& path) {
  const std::string prefix = path.filename().string() + ".bad-";
  std::error_code ec;
  std::vector<fs::path> copies;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) copies.push_back(entry.path());
  }
  if (copies.size() <= KEPT_DAMAGED_COPIES) return;
  auto key = [&](const fs::path& p) {
    std::string rest = p.filename().string().substr(prefix.size());
    // "YYYYMMDD-HHMMSS" then an optional "-N": order by stamp, then by N.
    std::string stamp = rest.substr(0, 15);
    long n = 1;
    if (rest.size() > 16) n = std::strtol(rest.c_str() + 16, nullptr, 10);
    return std::pair(stamp, n);
  };
  std::sort(copies.begin(), copies.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
  for (std::size_t i = 0; i + KEPT_DAMAGED_COPIES < copies.size(); ++i) {
    fs::remove(copies[i], ec);
    if (!ec) log_diag("removed the old damaged copy " + copies[i].string());
  }
}

}  // namespace

std::expected<fs::path, std::string> move_aside_damaged(const fs::path& path, std::string_view reason) {
  fs::path bad = path;
  bad += ".bad";
  bool moved = rename_new(path, bad);
  if (!moved && errno == EEXIST) {
    const std::string stamp = utc_stamp();
    // After the highest copy of this second, so that a copy pruned this
    // second never hands its name (and its place as the oldest) to a new one.
    const std::string same = path.filename().string() + ".bad-" + stamp;
    long first = 1;
    std::error_code ec;
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name == same)
        first = std::max(first, 2L);
      else if (name.size() > same.size() + 1 && name.compare(0, same.size() + 1, same + "-") == 0)
        first = std::max(first, std::strtol(name.c_str() + same.size() + 1, nullptr, 10) + 1);
    }
    for (long n = first; n < first + 1000 && !moved; ++n) {
      bad = path;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
      // GCC 12 takes the insert at the front of this string concatenation for a copy
      // that may overlap itself (a false -Wrestrict: the two strings are distinct).
      bad += ".bad-" + stamp + (n == 1 ? std::string() : "-" + std::to_string(n));
#pragma GCC diagnostic pop
      moved = rename_new(path, bad);
      if (!moved && errno != EEXIST) break;
    }
  }
  if (!moved) {
    std::string err = std::strerror(errno);
    log_diag("could not move damaged " + path.string() + " aside: " + err);
    // Its reader goes on without it and must not write over it: the player
    // hears of it all the same.
    notices().post(NoticeKind::LeftInPlace, path, {}, std::string(reason) + "; " + err);
    return std::unexpected(err);
  }
  sync_folder(bad);
  log_diag("moved damaged " + path.string() + " to " + bad.string() + ": " + std::string(reason));
  prune_damaged_copies(path);
  notices().set_aside(path, bad, reason);
  return bad;
}

std::expected<Json, FileError> load_json_store(const fs::path& path, const StoreLimits& limits) {
  auto bytes = read_file(path, limits.max_bytes);
  if (!bytes) {
    if (bytes.error().problem != FileProblem::Missing) tell_unreadable(path, bytes.error().message);
    return std::unexpected(bytes.error());
  }
  auto value = parse_json(*bytes, limits.parse);
  if (value) return std::move(*value);
  const std::string why = value.error().text();
  auto kept = move_aside_damaged(path, why);
  if (!kept)
    return std::unexpected(
        FileError{FileProblem::Io, "damaged (" + why + ") and could not be set aside: " + kept.error()});
  return std::unexpected(FileError{FileProblem::Damaged, why, *kept});
}

}  // namespace qz::core
