// The player's notices about the program's own files, as the stores raise
// them: each damaged file once, with the name of its kept copy, and each
// data folder that cannot be written once.

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <functional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/notices.h"
#include "core/store.h"
#include "src/app/data_folder_guard.h"
#include "src/limit/spend_limit.h"
#include "src/offers/history.h"
#include "src/offers/settings.h"
#include "src/overlay/keep.h"
#include "src/routine/settings.h"
#include "src/shell/settings.h"
#include "src/souls/store.h"
#include "tests/support/files.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using core::Json;

// The notices posted since the board held `from` of them.
std::vector<Json> since(std::size_t from) {
  std::vector<Json> out;
  auto all = core::notices().all();
  for (std::size_t i = from; i < all.size(); ++i) out.push_back(core::notice_json(all[i]));
  return out;
}

constexpr const char* AK = "0123456789abcdef";

struct Case {
  const char* name;
  const char* file;  // inside the data folder ("local") or the settings folder ("roaming")
  const char* kind;  // "damaged": set aside at once; "left": kept in place until its next change
  const char* kept;
  std::function<void(const core::Folders& folders)> load;
};

TEST(Notices, EachDamagedFileIsToldOnceWithItsKeptCopy) {
  const Case cases[] = {
      {"settings", "roaming/settings.json", "damaged", "settings.json.bad",
       [](const core::Folders& f) { app::shell::SettingsStore(*f.roaming / "settings.json").load(); }},
      {"purchases book", "local/offers/0123456789abcdef.json", "damaged", "offers/0123456789abcdef.json.bad",
       [](const core::Folders& f) { app::offers::load_history_book(*f.sub("offers"), AK, [](std::string_view) {}); }},
      {"a store read with defaults", "local/drops/0123456789abcdef.json", "damaged", "drops/0123456789abcdef.json.bad",
       [](const core::Folders& f) { (void)core::load_json_store(*f.sub("drops") / "0123456789abcdef.json"); }},
      {"mercy", "local/keep/mercy~0123456789abcdef.json", "left", "",
       [](const core::Folders& f) {
         auto got = app::overlay::KeepStore(f.sub("keep")).get("mercy:0123456789abcdef");
         EXPECT_FALSE(got.has_value());  // no readable backup: the page shows it is unknown
       }},
      {"offers settings", "local/offers/settings.json", "left", "",
       [](const core::Folders& f) { (void)app::offers::load_offers_settings(f.sub("offers")); }},
      {"spending limit", "local/spend_limit.json", "left", "",
       [](const core::Folders& f) { (void)app::limit::load_spend_limit(*f.local); }},
      {"souls, no readable backup", "local/souls/0123456789abcdef.json", "left", "",
       [](const core::Folders& f) { EXPECT_FALSE(app::souls::load_souls_store(*f.sub("souls"), AK)); }},
      {"routine settings", "local/routine/settings.json", "left", "",
       [](const core::Folders& f) { (void)app::routine::load_routine_settings(*f.sub("routine")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    core::Folders folders;
    folders.local = dir.path() / "local";
    folders.roaming = dir.path() / "roaming";
    core::set_app_folders(folders);
    const fs::path file = dir.path() / c.file;
    ASSERT_TRUE(test::write_file(file, "{\"broken\": "));
    const std::size_t before = core::notices().all().size();
    c.load(folders);
    // Loaded again (every poll reads some of them again): still one notice.
    c.load(folders);
    auto added = since(before);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["kind"], c.kind);
    // Named as the player finds it in the data folder.
    const std::string inside = fs::path(c.file).lexically_relative(*fs::path(c.file).begin()).generic_string();
    EXPECT_EQ(added[0]["file"], inside);
    EXPECT_EQ(added[0]["kept"], c.kept);
    EXPECT_EQ(added[0]["folder"], file.parent_path().string());
    EXPECT_FALSE(added[0]["detail"].get<std::string>().empty());
    if (*c.kept) {
      const fs::path root = *fs::path(c.file).begin() == "roaming" ? *folders.roaming : *folders.local;
      EXPECT_EQ(test::read_file(root / c.kept), "{\"broken\": ");
    } else {
      EXPECT_EQ(test::read_file(file), "{\"broken\": ");  // nothing was written over it
    }
  }
  core::set_app_folders(core::Folders{});
}

// A file is named as the player finds it: by its path from the data folder
// or from the settings folder, whichever holds it ("window/x.json" is not
// the data folder's "x.json"), and only a file outside both by its name.
TEST(Notices, EachFileIsNamedByItsPathFromTheFolderThatHoldsIt) {
  test::TempDir dir;
  core::Folders folders;
  folders.local = dir.path() / "local";
  folders.roaming = dir.path() / "roaming";
  core::set_app_folders(folders);
  struct Case {
    fs::path file;
    fs::path kept;
    const char* shown;
    const char* shown_kept;
  };
  const Case cases[] = {
      {*folders.local / "spend_limit.json", {}, "spend_limit.json", ""},
      {*folders.local / "routine" / "log" / "2026-12-15.json",
       *folders.local / "routine" / "log" / "2026-12-15.json.bad", "routine/log/2026-12-15.json",
       "routine/log/2026-12-15.json.bad"},
      {*folders.roaming / "settings.json", {}, "settings.json", ""},
      {*folders.roaming / "pages" / "view.json", *folders.roaming / "pages" / "view.json.bad", "pages/view.json",
       "pages/view.json.bad"},
      {dir.path() / "elsewhere" / "other.json", {}, "other.json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    core::Notice n;
    n.kind = c.kept.empty() ? core::NoticeKind::LeftInPlace : core::NoticeKind::Damaged;
    n.path = c.file;
    n.kept = c.kept;
    const Json j = core::notice_json(n);
    EXPECT_EQ(j["file"], c.shown);
    EXPECT_EQ(j["kept"], c.shown_kept);
    EXPECT_EQ(j["folder"], c.file.parent_path().string());
  }
  core::set_app_folders(core::Folders{});
}

TEST(Notices, AFolderThatCannotBeWrittenIsToldOnce) {
  test::TempDir dir;
  // A folder under a regular file can never be made (ENOTDIR), also as root.
  ASSERT_TRUE(test::write_file(dir.path() / "plain", "x"));
  core::Folders folders;
  folders.local = dir.path() / "plain" / "local";
  folders.roaming = dir.path() / "roaming";
  const std::size_t before = core::notices().all().size();
  for (int i = 0; i < 2; ++i) {
    auto out = app::program::guard_data_folders(folders, std::nullopt);
    EXPECT_FALSE(out.exit_code.has_value());  // the program still runs
  }
  auto added = since(before);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0]["kind"], "unwritable");
  EXPECT_EQ(added[0]["folder"], folders.local->string());
  EXPECT_EQ(added[0]["kept"], "");
  EXPECT_EQ(added[0]["detail"], "Not a directory");
  // The writable one was checked without leaving anything behind.
  EXPECT_FALSE(fs::exists(dir.path() / "roaming" / ".write-check"));
}

// A data folder that does not exist yet and cannot be made is told with
// the reason that stopped it (the folder's making), not the "No such file or
// directory" of the write that came after.
TEST(Notices, AFolderThatCannotBeMadeIsToldWithTheReasonThatStoppedIt) {
  test::TempDir dir;
  int cases = 0;

  // A folder nobody may write in: immutable for root, read-only for anyone else.
  const fs::path parent = dir.path() / "parent";
  fs::create_directories(parent);
  const bool root = ::geteuid() == 0;
  if (root ? test::run_process({"chattr", "+i", parent.string()}, "").exit_code == 0
           : ::chmod(parent.c_str(), 0555) == 0) {
    ++cases;
    const int made = ::mkdir((parent / "probe").c_str(), 0755);
    const std::string why = std::strerror(errno);  // what the system says to a folder made there
    EXPECT_NE(made, 0);
    core::Folders folders;
    folders.local = parent / "app.quorvane.zeveru";
    const std::size_t before = core::notices().all().size();
    (void)app::program::guard_data_folders(folders, std::nullopt);
    auto added = since(before);
    if (root)
      test::run_process({"chattr", "-i", parent.string()}, "");
    else
      ::chmod(parent.c_str(), 0755);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]["kind"], "unwritable");
    EXPECT_EQ(added[0]["detail"], why);
  }

  // A read-only file system, mounted in a mount namespace of a child's own
  // (where the system lets this user make one).
  const fs::path mount_point = dir.path() / "ro";
  fs::create_directories(mount_point);
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", mount_point.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
      ::_exit(77);
    core::Folders folders;
    folders.local = mount_point / "app.quorvane.zeveru";
    (void)app::program::guard_data_folders(folders, std::nullopt);
    auto all = core::notices().all();
    const std::string detail = all.empty() ? std::string("no notice") : all.back().detail;
    const bool written = ::write(out[1], detail.data(), detail.size()) == static_cast<ssize_t>(detail.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(out[1]);
  std::string detail;
  char buf[256];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) detail.append(buf, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) != 77) {
    ++cases;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(detail, std::strerror(EROFS));
  }
  if (cases == 0) GTEST_SKIP() << "no folder here can be made unwritable";
}

TEST(Notices, TheBoardTellsItsListenerAndNamesEachNoticeOnce) {
  core::NoticeBoard board(42);
  std::vector<std::string> heard;
  auto so_far = board.listen([&](const core::Notice& n) { heard.push_back(n.id); });
  EXPECT_TRUE(so_far.empty());
  EXPECT_TRUE(board.post(core::NoticeKind::Damaged, "/d/a.json", "/d/a.json.bad", "bad"));
  EXPECT_FALSE(board.post(core::NoticeKind::Damaged, "/d/a.json", "/d/a.json.bad", "bad"));
  // The same file damaged again later is set aside under a new name: told again.
  EXPECT_TRUE(board.post(core::NoticeKind::Damaged, "/d/a.json", "/d/a.json.bad-20261215-020000", "bad"));
  EXPECT_TRUE(board.post(core::NoticeKind::Unwritable, "/d", {}, "Read-only file system"));
  EXPECT_EQ(heard, (std::vector<std::string>{"n42-1", "n42-2", "n42-3"}));
  auto all = board.all();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(core::notice_json(all[2])["folder"], "/d");
  EXPECT_EQ(core::notice_json(all[0])["folder"], "/d");
}

}  // namespace
}  // namespace qz
