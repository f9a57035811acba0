#include "core/store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <vector>

#include "core/folders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_faults.h"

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

// Each way an atomic write can fail, forced on a real file. The old file must
// stay whole, and a reader that opened it before the write must still see the
// old bytes; a success must not disturb that reader either (the new bytes
// arrive as a new file, never written over the old one).
TEST(Store, AtomicWriteFailuresKeepTheOldFile) {
  const std::string old_bytes = "{\"old\":true}";
  const std::string big(256 * 1024, 'n');
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> plant;  // sets the fault up
    std::function<std::expected<void, std::string>(const fs::path& file)> write;
    bool fails;
  };
  auto plain = [&](const fs::path& file) { return write_file_atomic(file, "{\"new\":true}"); };
  const Case cases[] = {
      {"nothing wrong", [](const fs::path&) {}, plain, false},
      {"the temporary path is a folder",
       [](const fs::path& dir) { fs::create_directories(dir / "x.json.tmp" / "keep"); }, plain, true},
      {"the temporary folder cannot be written (a file stands in its place)",
       [](const fs::path& dir) { write_raw(dir / "blocked", "x"); },
       [](const fs::path& file) {
         return write_file_atomic(file, file.parent_path() / "blocked" / "x.json.tmp", "{\"new\":true}");
       },
       true},
      {"the writer fails partway", [](const fs::path&) {},
       [&](const fs::path& file) {
         qz::test::FileSizeCap cap(4096);
         return write_file_atomic(file, big);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    qz::test::TempDir dir;
    fs::path file = dir.path() / "x.json";
    write_raw(file, old_bytes);
    c.plant(dir.path());
    int held = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    auto r = c.write(file);
    EXPECT_EQ(qz::test::read_fd(held), old_bytes);
    ::close(held);
    if (c.fails) {
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_FALSE(r.error().empty());
      }
      EXPECT_EQ(read_file(file).value_or(""), old_bytes);
    } else {
      EXPECT_TRUE(r);
      EXPECT_EQ(read_file(file).value_or(""), "{\"new\":true}");
    }
    EXPECT_FALSE(fs::is_regular_file(dir.path() / "x.json.tmp"));
  }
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

// Every damaged copy of one store is kept under a name of its own: the first
// as "<file>.bad", later ones time-stamped, never replacing an earlier one,
// and only the oldest time-stamped copies past the kept count are removed.
TEST(Store, EachDamagedCopyIsKeptUnderItsOwnName) {
  qz::test::TempDir dir;
  Folders f;
  f.local = dir.path() / "root";
  set_app_folders(f);
  const fs::path file = dir.path() / "s.json";
  std::vector<fs::path> copies;
  const std::size_t rounds = KEPT_DAMAGED_COPIES + 3;
  for (std::size_t i = 0; i < rounds; ++i) {
    write_raw(file, "garbage " + std::to_string(i));
    auto moved = move_aside_damaged(file, "not JSON");
    ASSERT_TRUE(moved) << i;
    copies.push_back(*moved);
  }
  EXPECT_EQ(copies[0], dir.path() / "s.json.bad");
  EXPECT_EQ(read_file(copies[0]).value(), "garbage 0");
  // The newest KEPT_DAMAGED_COPIES time-stamped copies hold their own bytes.
  for (std::size_t i = rounds - KEPT_DAMAGED_COPIES; i < rounds; ++i)
    EXPECT_EQ(read_file(copies[i]).value(), "garbage " + std::to_string(i)) << copies[i];
  // The older time-stamped ones were pruned, oldest first.
  for (std::size_t i = 1; i < rounds - KEPT_DAMAGED_COPIES; ++i) EXPECT_FALSE(fs::exists(copies[i])) << copies[i];
  std::size_t names = 0;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().starts_with("s.json.bad")) ++names;
  EXPECT_EQ(names, KEPT_DAMAGED_COPIES + 1);
}

TEST(Store, LoadingAStoreTellsEachCase) {
  qz::test::TempDir dir;
  Folders f;
  f.local = dir.path() / "root";
  set_app_folders(f);
  const fs::path file = dir.path() / "store.json";

  auto missing = load_json_store(file);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().problem, FileProblem::Missing);

  write_raw(file, "{\"a\":1}");
  EXPECT_EQ(load_json_store(file).value()["a"], 1);

  // Larger than the format can be: refused unread and left in place.
  auto big = load_json_store(file, StoreLimits{.max_bytes = 4});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().problem, FileProblem::TooLarge);
  EXPECT_TRUE(fs::exists(file));

  // Damaged: set aside once, the caller told where.
  write_raw(file, "{\"a\":");
  auto damaged = load_json_store(file);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().problem, FileProblem::Damaged);
  EXPECT_EQ(damaged.error().kept, dir.path() / "store.json.bad");
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(dir.path() / "store.json.bad").value(), "{\"a\":");

  // Unreadable: left where it is, answered as an I/O failure.
  auto folder = load_json_store(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().problem, FileProblem::Io);
}

TEST(Store, CopiesGoThroughTheAtomicWrite) {
  qz::test::TempDir dir;
  write_raw(dir.path() / "a.json", "{\"a\":1}");
  ASSERT_TRUE(copy_file_atomic(dir.path() / "a.json", dir.path() / "a.json.bak"));
  EXPECT_EQ(read_file(dir.path() / "a.json.bak").value(), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(dir.path() / "a.json.bak.tmp"));
  // A copy from nothing fails and leaves the old copy.
  EXPECT_FALSE(copy_file_atomic(dir.path() / "none.json", dir.path() / "a.json.bak"));
  EXPECT_EQ(read_file(dir.path() / "a.json.bak").value(), "{\"a\":1}");
}

}  // namespace
}  // namespace qz::core
