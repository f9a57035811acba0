#pragma once
// Where updates come from and how they are checked: the settings file
// "update.json" in the roaming folder beside settings.json, a JSON object
//
//   {"manifest_url": "https://.../zive-da/app/latest.json",
//    "public_key": "<minisign public key>",
//    "ca_file": "/path/to/authority.pem"}      optional
//
// Every member is optional. Without the file the manifest address is the
// maker's site's and no key is set, so no release is believed until the key
// is configured (a check then says so). "ca_file" names certificate
// authorities trusted instead of the system's for these downloads (a private
// update server).

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qz::app::updater {

// The manifest is small: its whole transfer, connection included, ends
// within this.
inline constexpr std::chrono::milliseconds MANIFEST_TIME_LIMIT{30'000};
// The release is large and may take long on a slow line, but not for ever:
// it arrives at no less than this average speed (bytes a second) over each
// window of DOWNLOAD_SPEED_WINDOW.
inline constexpr std::uint64_t DOWNLOAD_MIN_SPEED = 16 * 1024;
inline constexpr std::chrono::milliseconds DOWNLOAD_SPEED_WINDOW{60'000};

struct UpdateConfig {
  std::string manifest_url;
  std::string public_key;  // empty: none configured
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_download_bytes = 512ull << 20;
  std::chrono::milliseconds manifest_time_limit = MANIFEST_TIME_LIMIT;
  std::uint64_t download_min_speed = DOWNLOAD_MIN_SPEED;
  std::chrono::milliseconds download_speed_window = DOWNLOAD_SPEED_WINDOW;
};

// The manifest address when none is set: the maker's site.
std::string default_manifest_url();

// The configuration from `file` (none: the defaults). A file that cannot be
// read or is not such an object is an error: updates stay off rather than
// fall back to other sources.
std::expected<UpdateConfig, std::string> load_update_config(const std::optional<std::filesystem::path>& file);

}  // namespace qz::app::updater
