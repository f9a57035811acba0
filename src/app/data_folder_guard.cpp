#include "src/app/data_folder_guard.h"

#include <variant>

#include "core/notices.h"

namespace qz::app::program {

std::string another_copy_text(const std::filesystem::path& folder) {
  return std::string(core::APP_NAME) + " уже запущен с этими файлами (" + folder.string() +
         ") в другом сеансе; эта копия закрывается, ничего в них не изменив.";
}

DataFolderOutcome guard_data_folders(const core::Folders& folders, const std::optional<std::filesystem::path>& socket) {
  DataFolderOutcome out;
  std::vector<std::filesystem::path> wanted;
  for (const auto& f : {folders.local, folders.roaming}) {
    if (!f) continue;
    bool same = false;
    for (const auto& w : wanted) same = same || w.lexically_normal() == f->lexically_normal();
    if (!same) wanted.push_back(*f);
  }
  for (const auto& folder : wanted) {
    // A folder the program cannot write loses every change: the player is
    // told once, on the home page and in the diagnostics.
    if (auto writable = core::check_folder_writable(folder); !writable) {
      core::notices().post(core::NoticeKind::Unwritable, folder, {}, writable.error());
      out.notes.push_back("data folder " + folder.string() + " cannot be written: " + writable.error());
    }
    auto got = platform::lock_data_folder(folder, socket);
    if (!got) {
      // Neither held nor free (a read-only folder, say): the stores will
      // report their own failures; nothing here can tell another copy runs.
      out.notes.push_back("data folder lock: " + got.error());
      continue;
    }
    if (auto* lock = std::get_if<platform::DataFolderLock>(&*got)) {
      out.locks.push_back(std::move(*lock));
      continue;
    }
    const auto& busy = std::get<platform::DataFolderBusy>(*got);
    out.locks.clear();  // release what was taken: this start ends
    if (busy.socket) {
      if (auto h = platform::hand_over_to(*busy.socket)) {
        out.exit_code = 0;
        return out;
      }
    }
    out.exit_code = 1;
    out.message = another_copy_text(busy.folder);
    return out;
  }
  return out;
}

}  // namespace qz::app::program
