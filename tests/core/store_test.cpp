#include "core/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/folders.h"
#include "support/temp_dir.h"

namespace qz::core {
namespace {

namespace fs = std::filesystem;

void write_raw(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(Store, AtomicWriteReplacesWholeFileAndLeavesNoTemp) {
  qz::test::TempDir dir;
  fs::path file = dir.path() / "sub" / "x.json";
  ASSERT_TRUE(write_file_atomic(file, "{\"a\":1}"));
  ASSERT_TRUE(write_file_atomic(file, "[]"));
  EXPECT_EQ(read_file(file).value(), "[]");
  EXPECT_FALSE(fs::exists(dir.path() / "sub" / "x.json.tmp"));
}

TEST(Store, FailedWriteReportsAndLeavesNoTemp) {
  qz::test::TempDir dir;
  // A non-empty folder where the file should be: the final rename fails.
  fs::path file = dir.path() / "x.json";
  fs::create_directories(file / "keep");
  auto r = write_file_atomic(file, "new");
  EXPECT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(file / "keep"));
  EXPECT_FALSE(fs::exists(dir.path() / "x.json.tmp"));
}

TEST(Store, ReaderTellsMissingFromDamaged) {
  qz::test::TempDir dir;
  auto missing = read_json_file(dir.path() / "none.json");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().problem, FileProblem::Missing);

  write_raw(dir.path() / "bad.json", "{\"a\":");
  auto damaged = read_json_file(dir.path() / "bad.json");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().problem, FileProblem::Damaged);
  EXPECT_NE(damaged.error().message.find("line 1"), std::string::npos);

  auto folder = read_file(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().problem, FileProblem::Io);

  write_raw(dir.path() / "good.json", "{\"a\":1}");
  EXPECT_EQ(read_json_file(dir.path() / "good.json").value()["a"], 1);
}

TEST(Store, DamagedFileIsMovedAsideAndLogged) {
  qz::test::TempDir dir;
  Folders f;
  f.local = dir.path() / "root";
  set_app_folders(f);
  fs::path file = dir.path() / "s.json";
  write_raw(file, "garbage");
  write_raw(dir.path() / "s.json.bad", "older garbage");
  auto moved = move_aside_damaged(file, "not JSON");
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, dir.path() / "s.json.bad");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(*moved).value(), "garbage");
  auto log = read_file(dir.path() / "root" / "logs" / "zeveru.log");
  ASSERT_TRUE(log);
  EXPECT_NE(log->find("s.json.bad"), std::string::npos);
  EXPECT_FALSE(move_aside_damaged(file, "again"));  // nothing left to move
}

}  // namespace
}  // namespace qz::core
