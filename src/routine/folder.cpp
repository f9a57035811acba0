#include "src/routine/folder.h"

#include "core/account_key.h"
#include "core/folders.h"

namespace qz::app::routine {

std::optional<std::filesystem::path> routine_dir() { return core::app_folders().sub("routine"); }

bool is_routine_account_key(std::string_view text) { return text == NOMEM_KEY || core::is_account_key(text); }

std::optional<std::string> routine_account_key(std::string_view text) {
  if (text.size() != 16 && text.size() != NOMEM_KEY.size()) return std::nullopt;
  std::string key(text);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (!is_routine_account_key(key)) return std::nullopt;
  return key;
}

std::string account_file_name(std::string_view key) { return "acc-" + std::string(key) + ".json"; }
std::string stats_file_name(std::string_view key) { return "stats-" + std::string(key) + ".json"; }

std::unique_lock<std::mutex> lock_routine_files() {
  static std::mutex files;
  return std::unique_lock<std::mutex>(files);
}

}  // namespace qz::app::routine
