#include "src/routine/files.h"

namespace qz::app::routine::detail {

std::filesystem::path tmp_path_of(const std::filesystem::path& path) {
  auto tmp = path;
  tmp.replace_extension(".tmp");
  return tmp;
}

std::expected<void, std::string> save_routine_file(const std::filesystem::path& path, const std::filesystem::path& tmp,
                                                   std::string_view text, FileState state, std::string_view problem) {
  if (state == FileState::Unreadable)
    return std::unexpected("файл " + path.filename().string() + " не читается: " + std::string(problem));
  if (state == FileState::Damaged) {
    // The account's switches, options and lines are kept in a copy before
    // defaults are written over them.
    auto kept = core::move_aside_damaged(path, problem);
    if (!kept) return std::unexpected(kept.error());
  }
  return core::write_file_atomic(path, tmp, text);
}

}  // namespace qz::app::routine::detail
