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

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace qz::app::updater {

struct UpdateConfig {
  std::string manifest_url;
  std::string public_key;  // empty: none configured
  std::optional<std::filesystem::path> ca_file;
  std::uint64_t max_manifest_bytes = 1 << 20;
  std::uint64_t max_download_bytes = 512ull << 20;
};

// The manifest address when none is set: the maker's site.
std::string default_manifest_url();

// The configuration from `file` (none: the defaults). A file that cannot be
// read or is not such an object is an error: updates stay off rather than
// fall back to other sources.
std::expected<UpdateConfig, std::string> load_update_config(const std::optional<std::filesystem::path>& file);

}  // namespace qz::app::updater
