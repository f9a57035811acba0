#include "src/app/old_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "src/app/tray_menu.h"

namespace qz::app::program {
namespace {

struct TempDir {
  TempDir() {
    char templ[] = "/tmp/qz-old-XXXXXX";
    path = ::mkdtemp(templ);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

TEST(OldFiles, OnlyFilesEndingInOldGoAndOnlyInTheProgramsOwnFolder) {
  TempDir dir;
  core::Folders folders;
  folders.local = dir.path / "data";
  auto own = own_install_folder(folders);
  ASSERT_TRUE(own);
  std::filesystem::create_directories(*own);
  auto outside = dir.path / "outside";
  std::filesystem::create_directories(outside);
  touch(outside / "keep.txt");

  for (const char* name : {"a.old", "b.exe.old", "c.OLD", "d.old.txt", "quorvane"}) touch(*own / name);
  std::filesystem::create_directories(*own / "e.old");
  std::filesystem::create_symlink(outside / "keep.txt", *own / "link.old");

  // A shared folder (here: any folder other than the install folder) is left alone.
  touch(outside / "other.old");
  EXPECT_EQ(remove_old_files(outside, own), 0);
  EXPECT_TRUE(std::filesystem::exists(outside / "other.old"));
  EXPECT_EQ(remove_old_files(*own, std::nullopt), 0);

  EXPECT_EQ(remove_old_files(*own, own), 3);
  for (const char* gone : {"a.old", "b.exe.old", "link.old"})
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(*own / gone))) << gone;
  for (const char* kept : {"c.OLD", "d.old.txt", "quorvane", "e.old"})
    EXPECT_TRUE(std::filesystem::exists(*own / kept)) << kept;
  EXPECT_TRUE(std::filesystem::exists(outside / "keep.txt")) << "a link's target is never touched";
}

TEST(TrayMenu, EnglishOnlyForExactlyEn) {
  const std::pair<const char*, const char*> cases[] = {
      {"en", "Open Quorvane Zeveru"}, {"ru", "Открыть помощник"}, {"EN", "Открыть помощник"},
      {"de", "Открыть помощник"},     {"", "Открыть помощник"},
  };
  for (const auto& [lang, open] : cases) {
    auto items = tray_items(lang);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, "open");
    EXPECT_EQ(items[0].label, open) << lang;
    EXPECT_EQ(items[1].id, "quit");
    EXPECT_EQ(items[1].label, std::string(lang) == "en" ? "Quit" : "Выход");
  }
}

}  // namespace
}  // namespace qz::app::program
