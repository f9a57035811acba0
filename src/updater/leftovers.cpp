#include "src/updater/leftovers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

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

// The file the record notes, when it lies beside `exe` under a kept
// binary's name and is still the very file noted.
std::optional<fs::path> noted(const fs::path& record, const fs::path& exe) {
  auto text = core::read_file(record, 4096);
  if (!text) return std::nullopt;
  auto doc = core::parse_json(*text);
  if (!doc || !doc->is_object()) return std::nullopt;
  const core::Json& j = *doc;
  if (!j.contains("path") || !j["path"].is_string() || !j.contains("identity") || !j["identity"].is_array())
    return std::nullopt;
  const fs::path kept(j["path"].get<std::string>());
  if (kept.parent_path() != exe.parent_path() || !is_kept_binary_name(exe, kept.filename().string()))
    return std::nullopt;
  core::Json now = regular_file_identity(kept);
  if (now.is_null() || now != j["identity"]) return std::nullopt;
  return kept;
}

}  // namespace

std::expected<void, std::string> note_leftover(const fs::path& record, const fs::path& kept) {
  core::Json id = regular_file_identity(kept);
  if (id.is_null()) return std::unexpected(kept.string() + " is not a file");
  core::Json j = {{"path", kept.string()}, {"identity", id}};
  return core::write_file_atomic(record, core::write_compact(j));
}

bool remove_leftover(const fs::path& record, const fs::path& exe) {
  std::error_code ec;
  if (!fs::exists(record, ec)) return false;
  auto kept = noted(record, exe);
  // The record has done its work unless its file is still there to remove
  // (a folder that cannot be written now may be writable at the next start).
  if (kept && ::unlink(kept->c_str()) != 0) return false;
  fs::remove(record, ec);
  return kept.has_value();
}

}  // namespace qz::app::updater
