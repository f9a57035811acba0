#include "src/overlay/keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <variant>

#include "src/shell/call.h"

namespace qz::app::overlay {

namespace fs = std::filesystem;

namespace {

// Serialises every keep operation of the process.
std::mutex& keep_lock() {
  static std::mutex mu;
  return mu;
}

std::string errno_text(int e) { return std::strerror(e); }

struct Missing {};
struct Damaged {};
struct ReadFailed {
  std::string text;
};
struct Read {
  Json value;
  std::string bytes;
};
using Outcome = std::variant<Read, Missing, Damaged, ReadFailed>;

// One file of a key: its value, missing, damaged (not JSON, or larger than
// any value the store writes), or a failure to read it.
Outcome read_keep_file(const fs::path& path) {
  auto failed = [&](int e) { return ReadFailed{"keep read " + path.string() + ": " + errno_text(e)}; };
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    if (e == ENOENT) return Missing{};
    return failed(e);
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    int e = errno;
    ::close(fd);
    return failed(e);
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return failed(EISDIR);
  }
  if (static_cast<std::uint64_t>(st.st_size) > KEEP_MAX_BYTES) {
    ::close(fd);
    return Damaged{};
  }
  std::string bytes;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return failed(e);
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<std::size_t>(n));
    if (bytes.size() > KEEP_MAX_BYTES) {
      ::close(fd);
      return Damaged{};
    }
  }
  ::close(fd);
  auto value = core::parse_json(bytes);
  if (!value) return Damaged{};
  return Read{std::move(*value), std::move(bytes)};
}

// Writes the whole text to `path` (created or truncated); with `flush` the
// data reaches the disk before it answers.
std::expected<void, std::string> write_whole(const fs::path& path, std::string_view bytes, bool flush) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(errno_text(errno));
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(errno_text(e));
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  if (flush && ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    return std::unexpected(errno_text(e));
  }
  if (::close(fd) != 0) return std::unexpected(errno_text(errno));
  return {};
}

// Seconds since the file was last written; none when it cannot be read or
// lies in the future.
std::optional<std::int64_t> file_age(const fs::path& path, std::chrono::system_clock::time_point now) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  auto written =
      std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec)) +
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(st.st_mtim.tv_nsec));
  if (written > now) return std::nullopt;
  return std::chrono::duration_cast<std::chrono::seconds>(now - written).count();
}

}  // namespace

bool valid_keep_key(std::string_view key) {
  if (key.empty() || key.size() > 80) return false;
  for (char c : key) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::string keep_file_name(std::string_view key) {
  std::string name(key);
  for (auto& c : name)
    if (c == ':') c = '~';
  return name + ".json";
}

KeepStore::KeepStore(std::optional<fs::path> folder, Clock clock)
    : folder_(std::move(folder)), clock_(std::move(clock)) {}

fs::path KeepStore::keep_path(std::string_view key) const { return folder_.value_or(fs::path()) / keep_file_name(key); }
fs::path KeepStore::bak_path(std::string_view key) const { return fs::path(keep_path(key).string() + ".bak"); }
fs::path KeepStore::day_path(std::string_view key) const { return fs::path(keep_path(key).string() + ".day"); }
fs::path KeepStore::tmp_path(std::string_view key) const { return fs::path(keep_path(key).string() + ".tmp"); }

std::expected<void, std::string> KeepStore::check(std::string_view key) const {
  if (!folder_) return std::unexpected(std::string("no local data dir"));
  if (!valid_keep_key(key)) return std::unexpected(std::string("bad key"));
  return {};
}

std::expected<Json, std::string> KeepStore::get(std::string_view key) const {
  if (auto c = check(key); !c) return std::unexpected(c.error());
  std::lock_guard lock(keep_lock());
  bool damaged = false;
  for (const auto& path : {keep_path(key), bak_path(key), day_path(key)}) {
    Outcome o = read_keep_file(path);
    if (auto* read = std::get_if<Read>(&o)) return std::move(read->value);
    if (auto* failed = std::get_if<ReadFailed>(&o)) return std::unexpected(std::move(failed->text));
    if (std::holds_alternative<Damaged>(o)) damaged = true;
  }
  if (damaged) return std::unexpected(std::string("keep file damaged, no readable backup"));
  return Json(nullptr);
}

std::expected<void, std::string> KeepStore::set(std::string_view key, const Json& value) const {
  if (auto c = check(key); !c) return std::unexpected(c.error());
  std::lock_guard lock(keep_lock());
  return set_locked(key, value);
}

std::expected<void, std::string> KeepStore::set_locked(std::string_view key, const Json& value) const {
  // Text the JSON writer would copy as it is but no reader takes back.
  if (!shell::is_clean_text_tree(value)) return std::unexpected(std::string("invalid UTF-8 in a string of the value"));
  std::string text;
  try {
    text = core::write_compact(value);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  if (text.size() > KEEP_MAX_BYTES) return std::unexpected(std::string("value too large"));

  std::error_code ec;
  fs::create_directories(*folder_, ec);
  if (ec) return std::unexpected(ec.message());

  const fs::path file = keep_path(key);
  const fs::path tmp = tmp_path(key);
  if (auto w = write_whole(tmp, text, true); !w) {
    ::unlink(tmp.c_str());
    return std::unexpected(w.error());
  }

  // Only a readable current version becomes a backup: a damaged file never
  // replaces a good one. Failures here cost a backup, not the write.
  if (auto current = read_keep_file(file); auto* read = std::get_if<Read>(&current)) {
    (void)write_whole(bak_path(key), read->bytes, false);
    auto age = file_age(day_path(key), clock_());
    if (!age || *age >= KEEP_DAY_COPY_AGE_S) (void)write_whole(day_path(key), read->bytes, false);
  }

  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(errno_text(e));
  }
  return {};
}

std::expected<void, std::string> KeepStore::remove(std::string_view key) const {
  if (auto c = check(key); !c) return std::unexpected(c.error());
  std::lock_guard lock(keep_lock());
  // The key's own file goes last: a removal that stops half way leaves the
  // current value readable, never an older backup standing in for it.
  for (const auto& path : {tmp_path(key), day_path(key), bak_path(key), keep_path(key)}) {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(errno_text(errno));
  }
  return {};
}

}  // namespace qz::app::overlay
