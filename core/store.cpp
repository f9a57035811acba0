#include "core/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/ui_log.h"

namespace qz::core {

namespace fs = std::filesystem;

std::expected<std::string, FileError> read_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) return std::unexpected(FileError{FileProblem::Missing, "no such file"});
    return std::unexpected(FileError{FileProblem::Io, std::strerror(e)});
  }
  std::string out;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(FileError{FileProblem::Io, std::strerror(e)});
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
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

std::expected<void, std::string> write_file_atomic(const fs::path& path, std::string_view bytes) {
  fs::path tmp = path;
  tmp += ".tmp";
  return write_file_atomic(path, tmp, bytes);
}

std::expected<void, std::string> write_file_atomic(const fs::path& path, const fs::path& tmp, std::string_view bytes) {
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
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
  return {};
}

std::expected<fs::path, std::string> move_aside_damaged(const fs::path& path, std::string_view reason) {
  fs::path bad = path;
  bad += ".bad";
  if (::rename(path.c_str(), bad.c_str()) != 0) {
    std::string err = std::strerror(errno);
    log_diag("could not move damaged " + path.string() + " aside: " + err);
    return std::unexpected(err);
  }
  log_diag("moved damaged " + path.string() + " to " + bad.string() + ": " + std::string(reason));
  return bad;
}

}  // namespace qz::core
