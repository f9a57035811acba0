#include "reader/session/fingerprint.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "core/digest.h"

namespace qz::reader {

namespace {

struct CacheEntry {
  std::string path;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  BuildFingerprint fingerprint;
};

std::mutex cache_mutex;
std::optional<CacheEntry> cache;

ReaderError access_error(std::string_view path, int err) {
  return ReaderError{ReaderError::Access{std::string(path) + ": " + std::strerror(err)}};
}

std::int64_t mtime_of(const struct stat& st) {
  __int128 ns = static_cast<__int128>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  if (ns > INT64_MAX) return INT64_MAX;
  if (ns < INT64_MIN) return INT64_MIN;
  return static_cast<std::int64_t>(ns);
}

}  // namespace

std::expected<BuildFingerprint, ReaderError> build_fingerprint(std::string_view path) {
  std::string p(path);
  struct stat st {};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 loses track of the alternative the moved error's variant holds and
  // takes its string for uninitialized (a false -Wmaybe-uninitialized).
  if (::stat(p.c_str(), &st) != 0) return std::unexpected(access_error(path, errno));
#pragma GCC diagnostic pop
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::int64_t mtime = mtime_of(st);
  {
    std::lock_guard lock(cache_mutex);
    if (cache && cache->path == path && cache->size == size && cache->mtime_ns == mtime) return cache->fingerprint;
  }

  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 loses track of the alternative the moved error's variant holds and
  // takes its string for uninitialized (a false -Wmaybe-uninitialized).
  if (fd < 0) return std::unexpected(access_error(path, errno));
#pragma GCC diagnostic pop
  core::Sha256 sha;
  // Not zero-filled, and no larger than the file: a fresh buffer's pages are
  // taken from the system as they are first written.
  const std::size_t capacity = static_cast<std::size_t>(std::clamp<std::uint64_t>(size + 1, 4096, 1 << 20));
  const auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
  for (;;) {
    ssize_t n = ::read(fd, buffer.get(), capacity);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
      // GCC 12 loses track of the alternative the moved error's variant holds and
      // takes its string for uninitialized (a false -Wmaybe-uninitialized).
      return std::unexpected(access_error(path, err));
#pragma GCC diagnostic pop
    }
    if (n == 0) break;
    sha.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  BuildFingerprint fingerprint{sha.finish_hex().substr(0, 12)};

  std::lock_guard lock(cache_mutex);
  cache = CacheEntry{p, size, mtime, fingerprint};
  return fingerprint;
}

void clear_fingerprint_cache() {
  std::lock_guard lock(cache_mutex);
  cache.reset();
}

}  // namespace qz::reader
