#include "core/notices.h"

#include <algorithm>

#include "core/clock.h"
#include "core/folders.h"
#include "core/store.h"
#include "core/ui_log.h"

namespace qz::core {

namespace fs = std::filesystem;

namespace {

const char* kind_name(NoticeKind kind) {
  switch (kind) {
    case NoticeKind::Damaged: return "damaged";
    case NoticeKind::LeftInPlace: return "left";
    case NoticeKind::Unwritable: return "unwritable";
    case NoticeKind::Unreadable: return "unreadable";
    case NoticeKind::UnreadableLeft: return "unreadable-left";
  }
  return "damaged";
}

// The name the player knows a file by: its path inside the program's data
// folder ("offers/settings.json" is not the app's "settings.json"), else
// its name alone.
std::string shown_name(const fs::path& path) {
  const Folders& folders = app_folders();
  for (const auto& root : {folders.local, folders.roaming}) {
    if (!root) continue;
    const fs::path inside = path.lexically_relative(*root);
    if (!inside.empty() && *inside.begin() != ".." && inside != ".") return inside.generic_string();
  }
  return path.filename().string();
}

}  // namespace

Json notice_json(const Notice& n) {
  Json j = Json::object();
  j["id"] = n.id;
  j["kind"] = kind_name(n.kind);
  j["file"] = shown_name(n.path);
  j["kept"] = n.kept.empty() ? std::string() : shown_name(n.kept);
  j["folder"] = (n.kind == NoticeKind::Unwritable ? n.path : n.path.parent_path()).string();
  j["detail"] = n.detail;
  j["t"] = n.t_ms;
  return j;
}

NoticeBoard::NoticeBoard(std::uint64_t run) : run_(run) {}

bool NoticeBoard::post(NoticeKind kind, const fs::path& path, const fs::path& kept, std::string_view detail) {
  Notice added;
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    const bool seen = std::any_of(notices_.begin(), notices_.end(),
                                  [&](const Notice& n) { return n.kind == kind && n.path == path && n.kept == kept; });
    if (seen) return false;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    // GCC 12 takes the insert at the front of this string concatenation for a copy
    // that may overlap itself (a false -Wrestrict: the two strings are distinct).
    added.id = "n" + std::to_string(run_) + "-" + std::to_string(notices_.size() + 1);
#pragma GCC diagnostic pop
    added.kind = kind;
    added.path = path;
    added.kept = kept;
    added.detail = std::string(detail);
    added.t_ms = system_clock().wall_ms();
    notices_.push_back(added);
    listener = listener_;
  }
  if (listener) listener(added);
  return true;
}

bool NoticeBoard::set_aside(const fs::path& path, const fs::path& kept, std::string_view detail) {
  Notice named;
  Listener listener;
  {
    std::lock_guard lock(mutex_);
    auto told = std::find_if(notices_.begin(), notices_.end(), [&](const Notice& n) {
      return (n.kind == NoticeKind::LeftInPlace || n.kind == NoticeKind::Unreadable ||
              n.kind == NoticeKind::UnreadableLeft) &&
             n.path == path && n.kept.empty();
    });
    if (told != notices_.end()) {
      told->kept = kept;
      named = *told;
      listener = listener_;
    }
  }
  if (!named.id.empty()) {
    if (listener) listener(named);
    return false;
  }
  return post(NoticeKind::Damaged, path, kept, detail);
}

std::vector<Notice> NoticeBoard::all() const {
  std::lock_guard lock(mutex_);
  return notices_;
}

std::vector<Notice> NoticeBoard::listen(Listener listener) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(listener);
  return notices_;
}

NoticeBoard& notices() {
  static NoticeBoard board(system_clock().wall_ms());
  return board;
}

void tell_damaged_in_place(const fs::path& path, std::string_view reason) {
  if (notices().post(NoticeKind::LeftInPlace, path, {}, reason))
    log_diag("damaged " + path.string() + " left in place until its next change: " + std::string(reason));
}

void tell_unreadable(const fs::path& path, std::string_view reason) {
  if (notices().post(NoticeKind::Unreadable, path, {}, reason))
    log_diag("could not read " + path.string() + ", going on without it: " + std::string(reason));
}

void tell_unreadable_until_change(const fs::path& path, std::string_view reason) {
  if (notices().post(NoticeKind::UnreadableLeft, path, {}, reason))
    log_diag("could not read " + path.string() + ", left as it is until its next change: " + std::string(reason));
}

std::expected<void, std::string> check_folder_writable(const fs::path& folder) {
  const fs::path probe = folder / ".write-check";
  if (auto written = write_file_atomic(probe, "ok\n"); !written) return written;
  std::error_code ec;
  fs::remove(probe, ec);
  return {};
}

}  // namespace qz::core
