#include "src/updater/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/json.h"
#include "core/store.h"
#include "src/updater/install.h"

namespace qz::app::updater {

namespace fs = std::filesystem;

namespace {

// What tells one file from another that later took its name (and maybe its
// freed inode number): the device and inode, the size, and the times of the
// last change of content and of status, in nanoseconds.
core::Json regular_file_identity(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  auto ns = [](const timespec& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(t.tv_nsec);
  };
  return core::Json::array({static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                            static_cast<std::uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)});
}

// The record's file when it names `exe`'s leftover and that file is still the one noted.
bool matches(const fs::path& record, const fs::path& exe) {
  auto text = core::read_file(record, 4096);
  if (!text) return false;
  auto doc = core::parse_json(*text);
  if (!doc || !doc->is_object()) return false;
  fs::path old = old_binary_path(exe);
  const core::Json& j = *doc;
  if (!j.contains("path") || !j["path"].is_string() || j["path"].get<std::string>() != old.string()) return false;
  if (!j.contains("identity") || !j["identity"].is_array()) return false;
  core::Json now = regular_file_identity(old);
  return !now.is_null() && now == j["identity"];
}

}  // namespace

std::expected<void, std::string> note_leftover(const fs::path& record, const fs::path& old_binary) {
  core::Json id = regular_file_identity(old_binary);
  if (id.is_null()) return std::unexpected(old_binary.string() + " is not a file");
  core::Json j = {{"path", old_binary.string()}, {"identity", id}};
  return core::write_file_atomic(record, core::write_compact(j));
}

bool is_noted_leftover(const fs::path& record, const fs::path& exe) { return matches(record, exe); }

bool remove_leftover(const fs::path& record, const fs::path& exe) {
  std::error_code ec;
  if (!fs::exists(record, ec)) return false;
  bool removed = false;
  if (matches(record, exe)) removed = ::unlink(old_binary_path(exe).c_str()) == 0;
  // The record has done its work either way: a file of that name that is not
  // the noted one belongs to someone else.
  if (removed || !fs::exists(old_binary_path(exe), ec) || !matches(record, exe)) fs::remove(record, ec);
  return removed;
}

}  // namespace qz::app::updater
