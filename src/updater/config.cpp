#include "src/updater/config.h"

#include "core/json.h"
#include "core/store.h"
#include "src/shell/app_config.h"

namespace qz::app::updater {

namespace {
constexpr std::uint64_t MAX_SETTINGS_BYTES = 64 * 1024;
}  // namespace

std::string default_manifest_url() { return std::string(shell::SITE_BASE) + "/zive-da/app/latest.json"; }

std::expected<UpdateConfig, std::string> load_update_config(const std::optional<std::filesystem::path>& file) {
  UpdateConfig config;
  config.manifest_url = default_manifest_url();
  if (!file) return config;
  // The user's own file: read, never set aside or written over.
  auto text = core::read_file(*file, MAX_SETTINGS_BYTES);
  if (!text) {
    if (text.error().problem == core::FileProblem::Missing) return config;
    return std::unexpected("update settings " + file->string() + " cannot be read: " + text.error().message);
  }
  auto bad = [&](const std::string& what) -> std::expected<UpdateConfig, std::string> {
    return std::unexpected("update settings " + file->string() + ": " + what);
  };
  auto doc = core::parse_json(*text);
  if (!doc) return bad(doc.error().text());
  if (!doc->is_object()) return bad("not a JSON object");
  const core::Json& j = *doc;
  if (auto it = j.find("manifest_url"); it != j.end()) {
    if (!it->is_string()) return bad("manifest_url is not a text");
    config.manifest_url = it->get<std::string>();
  }
  if (auto it = j.find("public_key"); it != j.end()) {
    if (!it->is_string()) return bad("public_key is not a text");
    config.public_key = it->get<std::string>();
  }
  if (auto it = j.find("ca_file"); it != j.end() && !it->is_null()) {
    if (!it->is_string()) return bad("ca_file is not a text");
    config.ca_file = std::filesystem::path(it->get<std::string>());
  }
  return config;
}

}  // namespace qz::app::updater
