#include "src/overlay/keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <variant>

#include "core/notices.h"
#include "core/store.h"
#include "core/ui_log.h"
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
struct Damaged {
  std::string reason;
};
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
  auto bytes = core::read_file(path, KEEP_MAX_BYTES);
  if (!bytes) {
    switch (bytes.error().problem) {
      case core::FileProblem::Missing: {
        // A keep folder that is a file is no missing key: reading fails.
        struct stat st {};
        if (::stat(path.parent_path().c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
          return ReadFailed{"keep read " + path.string() + ": " + errno_text(ENOTDIR)};
        }
        return Missing{};
      }
      case core::FileProblem::Damaged:
      case core::FileProblem::TooLarge: return Damaged{bytes.error().message};
      case core::FileProblem::Io: break;
    }
    return ReadFailed{"keep read " + path.string() + ": " + bytes.error().message};
  }
  auto value = core::parse_json(*bytes);
  if (!value) return Damaged{value.error().text()};
  return Read{std::move(*value), std::move(*bytes)};
}

// A damaged file about to be replaced is kept aside under a name of its own
// (and the move logged), never overwritten. A failure to move it stops the
// write: the damaged bytes may be all that is left of the value.
std::expected<void, std::string> set_aside(const fs::path& path, const Damaged& damaged) {
  auto moved = core::move_aside_damaged(path, "keep file damaged: " + damaged.reason);
  if (!moved) return std::unexpected(moved.error());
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
    if (auto* read = std::get_if<Read>(&o)) {
      // A backup answering for a damaged file is worth a line: the value is
      // older than the last one written.
      if (damaged) core::log_diag("keep " + std::string(key) + ": damaged file, answered from " + path.string());
      return std::move(read->value);
    }
    if (auto* failed = std::get_if<ReadFailed>(&o)) return std::unexpected(std::move(failed->text));
    if (auto* d = std::get_if<Damaged>(&o)) {
      // The key's own file stays until its next write sets it aside.
      if (!damaged) core::tell_damaged_in_place(path, "keep file damaged: " + d->reason);
      damaged = true;
    }
  }
  if (damaged) {
    core::log_diag("keep " + std::string(key) + ": damaged file, no readable backup");
    return std::unexpected(std::string("keep file damaged, no readable backup"));
  }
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

  // Every copy is written whole through its own temporary file and a
  // rename, so a kill at any moment leaves each of the key's files either as
  // it was or complete. The backups come first: the key's file is replaced
  // last, by the one step that makes the new value current.
  const fs::path file = keep_path(key);
  Outcome current = read_keep_file(file);
  if (auto* damaged = std::get_if<Damaged>(&current)) {
    // The good backups stay as they are: a damaged file never replaces them.
    if (auto kept = set_aside(file, *damaged); !kept) return kept;
  } else if (auto* read = std::get_if<Read>(&current)) {
    // Failures here cost a backup, not the write.
    const fs::path bak = bak_path(key);
    const fs::path day = day_path(key);
    Outcome bak_now = read_keep_file(bak);
    if (auto* d = std::get_if<Damaged>(&bak_now)) (void)set_aside(bak, *d);
    (void)core::write_file_atomic(bak, read->bytes);
    // The day copy is renewed once it is 12 hours old, and at once when it
    // is damaged: a broken copy is no backup.
    Outcome day_now = read_keep_file(day);
    bool renew = !std::holds_alternative<Read>(day_now);
    if (auto* d = std::get_if<Damaged>(&day_now)) (void)set_aside(day, *d);
    if (!renew) {
      auto age = file_age(day, clock_());
      renew = !age || *age >= KEEP_DAY_COPY_AGE_S;
    }
    if (renew) (void)core::write_file_atomic(day, read->bytes);
  }

  if (auto w = core::write_file_atomic(file, tmp_path(key), text); !w) return std::unexpected(w.error());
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
