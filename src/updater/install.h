#pragma once
// Puts a verified release in place of the running binary. There is no
// installer on Linux: the release is the program's own binary. The bytes go
// to a private temporary file beside the binary as they are downloaded
// (never held whole in memory), flushed to disk once verified; the running
// binary gets a second name of the program's own making beside it
// (".<name>.old-XXXXXX": a hard link, so the program's path never goes
// missing; a plain rename where the file system has no links); the new file
// is renamed over "<exe>"; the folder is flushed. Only names the program
// made are ever written, so whatever else lies beside the binary (the
// player's own "<exe>.new" or "<exe>.old") is never touched. Any failure
// undoes what was done, so the folder is as it was.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz::app::updater {

// Whether `name` is one the install gives the running binary it keeps
// (".<exe name>.old-" and six letters or digits).
bool is_kept_binary_name(const std::filesystem::path& exe, std::string_view name);

// Refuses, with a text saying why, when the binary's folder cannot be
// written (checked before a download is started, and again by the writing).
std::expected<void, std::string> check_install_folder(const std::filesystem::path& exe);

// A new binary being written: a private temporary file beside `exe`
// (".<name>.new-XXXXXX") that only this user may touch, removed again unless
// it was put in place. Its writer holds an exclusive advisory lock (flock)
// on it for as long as it is open, so a file of that name found unlocked
// was left by a writer that is gone (a killed program) and may be removed.
class StagedBinary {
 public:
  // Removes the stale ones first (see `remove_stale_downloads`).
  static std::expected<StagedBinary, std::string> create(const std::filesystem::path& exe);
  StagedBinary(StagedBinary&& other) noexcept;
  StagedBinary& operator=(StagedBinary&&) = delete;
  ~StagedBinary();

  std::expected<void, std::string> write(std::string_view bytes);
  // Everything written so far, mapped for reading (empty when nothing was
  // written); none when it cannot be mapped.
  std::optional<std::string_view> map();
  std::uint64_t size() const { return size_; }

 private:
  friend std::expected<std::filesystem::path, std::string> replace_binary(const std::filesystem::path&, StagedBinary&);
  StagedBinary(std::filesystem::path exe, std::filesystem::path path, int fd);
  void unmap();

  std::filesystem::path exe_, path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  void* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  bool placed_ = false;
};

// Removes the files of `StagedBinary` beside `exe` that no running writer
// holds: regular files of this user with exactly that name pattern whose
// lock can be taken at once. Anything else (another user's file, a link, a
// folder, another name) is left. Answers how many were removed.
std::size_t remove_stale_downloads(const std::filesystem::path& exe);

// Replaces `exe` by the staged file as above (which is used up either way);
// answers where the running binary was kept.
std::expected<std::filesystem::path, std::string> replace_binary(const std::filesystem::path& exe,
                                                                 StagedBinary& staged);

// Puts the binary kept at `kept` back in place of `exe` (when the new binary
// could not be started).
std::expected<void, std::string> undo_replace(const std::filesystem::path& exe, const std::filesystem::path& kept);

}  // namespace qz::app::updater
