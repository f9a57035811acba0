#pragma once
// The keep store: small JSON files the overlay pages mirror their valuable
// per-account records into, since the web view's own storage can be lost.
// One file per key in the data root's "keep" folder, written through a
// temporary file and a rename, with two backups: the version before the
// last write (".bak") and a copy renewed at most every 12 hours (".day").
// A read answers the first readable of the file, ".bak" and ".day".
//
// Every operation of every store runs under one process-wide lock, so two
// writes of one key never share their temporary file.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::app::overlay {

using core::Json;

// The largest compact JSON text a key may hold (a value of exactly this
// size is accepted).
inline constexpr std::uint64_t KEEP_MAX_BYTES = 8'388'608;
// The ".day" copy is renewed by a write once it is this old.
inline constexpr std::int64_t KEEP_DAY_COPY_AGE_S = 43'200;

// 1 to 80 characters of a-z, 0-9, "-", ":" and "_".
bool valid_keep_key(std::string_view key);

// File names of a key: ":" becomes "~", then ".json" (pity~0123456789abcdef.json).
std::string keep_file_name(std::string_view key);

class KeepStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // `folder` is the keep folder; none when the program has no local data
  // folder (every operation then answers "no local data dir").
  explicit KeepStore(std::optional<std::filesystem::path> folder, Clock clock = std::chrono::system_clock::now);

  std::expected<Json, std::string> get(std::string_view key) const;
  std::expected<void, std::string> set(std::string_view key, const Json& value) const;
  std::expected<void, std::string> remove(std::string_view key) const;

  // The files of a key (for tests and diagnostics).
  std::filesystem::path keep_path(std::string_view key) const;
  std::filesystem::path bak_path(std::string_view key) const;
  std::filesystem::path day_path(std::string_view key) const;
  std::filesystem::path tmp_path(std::string_view key) const;

 private:
  std::expected<void, std::string> check(std::string_view key) const;
  std::expected<void, std::string> set_locked(std::string_view key, const Json& value) const;

  std::optional<std::filesystem::path> folder_;
  Clock clock_;
};

}  // namespace qz::app::overlay
