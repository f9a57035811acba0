#include "core/folders.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "tests/support/env.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace qz::core {
namespace {

using test::env_of;

TEST(Folders, MapsToXdgBaseDirectories) {
  auto f = resolve_folders(env_of({{"HOME", "/home/u"}}));
  EXPECT_EQ(f.local, "/home/u/.local/share/app.quorvane.zeveru");
  EXPECT_EQ(f.roaming, "/home/u/.config/app.quorvane.zeveru");
  EXPECT_EQ(f.logs(), "/home/u/.local/share/app.quorvane.zeveru/logs");
  EXPECT_EQ(f.documents, "/home/u/Documents");

  f = resolve_folders(env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}}));
  EXPECT_EQ(f.local, "/d/app.quorvane.zeveru");
  EXPECT_EQ(f.roaming, "/c/app.quorvane.zeveru");

  // Relative XDG values are ignored, as the XDG rules say.
  f = resolve_folders(env_of({{"HOME", "/home/u"}, {"XDG_DATA_HOME", "rel"}}));
  EXPECT_EQ(f.local, "/home/u/.local/share/app.quorvane.zeveru");
}

TEST(Folders, NoEnvironmentMeansNoFolder) {
  auto f = resolve_folders(env_of({}));
  EXPECT_FALSE(f.local);
  EXPECT_FALSE(f.roaming);
  EXPECT_FALSE(f.logs());
  EXPECT_FALSE(f.documents);
  f = resolve_folders(env_of({{"HOME", "relative"}}));
  EXPECT_FALSE(f.local);
}

TEST(Folders, DocumentsFromUserDirs) {
  qz::test::TempDir dir;
  std::filesystem::create_directories(dir.path() / "cfg");
  std::ofstream(dir.path() / "cfg" / "user-dirs.dirs") << "# c\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
  auto f = resolve_folders(env_of({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", (dir.path() / "cfg").string()}}));
  EXPECT_EQ(f.documents, "/home/u/Dokumente");
}

// Whatever stands in the file's place is never waited on: ~/Documents.
TEST(Folders, UserDirsThatIsNoPlainFileMeansTheDefault) {
  for (auto h : {qz::test::Hostile::Fifo, qz::test::Hostile::LinkToDevZero, qz::test::Hostile::Folder}) {
    SCOPED_TRACE(qz::test::hostile_name(h));
    qz::test::TempDir dir;
    const auto file = dir.path() / "cfg" / "user-dirs.dirs";
    ASSERT_TRUE(qz::test::plant_hostile(file, h));
    Folders f;
    ASSERT_TRUE(qz::test::ends_within(
        [&] {
          f = resolve_folders(env_of({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", (dir.path() / "cfg").string()}}));
        },
        std::chrono::seconds(20), {file}));
    EXPECT_EQ(f.documents, "/home/u/Documents");
  }
}

}  // namespace
}  // namespace qz::core
