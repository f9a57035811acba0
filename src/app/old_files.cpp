#include "src/app/old_files.h"

#include <unistd.h>

#include <system_error>

namespace qz::app::program {

std::optional<std::filesystem::path> own_install_folder(const core::Folders& folders) {
  if (!folders.local) return std::nullopt;
  return *folders.local / "app";
}

namespace {

bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  bool same = std::filesystem::equivalent(a, b, ec);
  return !ec && same;
}

}  // namespace

int remove_old_files(const std::filesystem::path& folder, const std::optional<std::filesystem::path>& own_folder) {
  if (!own_folder || !same_folder(folder, *own_folder)) return 0;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return 0;
  int removed = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& path = it->path();
    if (path.extension() != ".old") continue;
    // unlink: a file or a symlink goes, a folder stays (it fails), and
    // nothing a link points to is touched.
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}

}  // namespace qz::app::program
