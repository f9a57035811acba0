#include "src/app/old_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace qz::app::program {
namespace {

using test::TempDir;

void touch(const std::filesystem::path& p) { std::ofstream(p) << "x"; }

TEST(OldFiles, OnlyFilesEndingInOldGoAndOnlyInTheProgramsOwnFolder) {
  TempDir dir;
  core::Folders folders;
  folders.local = dir.path() / "data";
  auto own = own_install_folder(folders);
  ASSERT_TRUE(own);
  std::filesystem::create_directories(*own);
  auto outside = dir.path() / "outside";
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

}  // namespace
}  // namespace qz::app::program
