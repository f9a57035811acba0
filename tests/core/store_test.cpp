#include "core/store.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "core/folders.h"
#include "tests/support/hostile_files.h"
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

// Only plain files are read, and never past their bound: whatever stands in
// a file's place is answered at once, as what it is, and is left there.
TEST(Store, OnlyPlainFilesAreReadAndNeverPastTheirBound) {
  qz::test::TempDir dir;
  const std::uint64_t bound = 100;
  const fs::path plain = dir.path() / "plain.json";
  write_raw(plain, std::string(bound, 'x'));
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> plant;
    std::uint64_t max_bytes;
    std::optional<FileProblem> problem;  // none: read whole
  };
  auto hostile = [](qz::test::Hostile h) { return [h](const fs::path& p) { return qz::test::plant_hostile(p, h); }; };
  const Case cases[] = {
      {"a pipe", hostile(qz::test::Hostile::Fifo), bound, FileProblem::Io},
      {"a pipe, with no bound", hostile(qz::test::Hostile::Fifo), NO_SIZE_LIMIT, FileProblem::Io},
      {"a link to /dev/zero", hostile(qz::test::Hostile::LinkToDevZero), bound, FileProblem::Io},
      {"a link to /dev/zero, with no bound", hostile(qz::test::Hostile::LinkToDevZero), NO_SIZE_LIMIT, FileProblem::Io},
      {"a folder", hostile(qz::test::Hostile::Folder), bound, FileProblem::Io},
      {"a sparse file of 2 GiB", hostile(qz::test::Hostile::Sparse), bound, FileProblem::TooLarge},
      {"one byte over the bound",
       [&](const fs::path& p) {
         write_raw(p, std::string(bound + 1, 'x'));
         return true;
       },
       bound, FileProblem::TooLarge},
      {"exactly the bound",
       [&](const fs::path& p) {
         write_raw(p, std::string(bound, 'x'));
         return true;
       },
       bound, std::nullopt},
      {"a link to a plain file", [&](const fs::path& p) { return ::symlink(plain.c_str(), p.c_str()) == 0; }, bound,
       std::nullopt},
      // A plain file that holds more than its size said when it was opened,
      // as one that grows while it is read: a file of /proc, whose stated
      // size is 0 and whose text is well over the bound. Refused, not cut.
      {"a file longer than its stated size",
       [](const fs::path& p) { return ::symlink("/proc/self/status", p.c_str()) == 0; }, bound, FileProblem::TooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path() / "store.json";
    std::error_code ec;
    fs::remove_all(file, ec);
    ASSERT_TRUE(c.plant(file));
    const auto kind = fs::symlink_status(file).type();
    std::expected<std::string, FileError> got = std::unexpected(FileError{FileProblem::Missing, ""});
    ASSERT_TRUE(qz::test::ends_within([&] { got = read_file(file, c.max_bytes); }, std::chrono::seconds(20), {file}));
    if (c.problem) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().problem, *c.problem);
      EXPECT_FALSE(got.error().message.empty());
    } else {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, std::string(bound, 'x'));
    }
    // Left as it was.
    EXPECT_EQ(fs::symlink_status(file).type(), kind);
    // A JSON store over it answers the same and moves nothing aside.
    if (c.problem) {
      auto loaded = load_json_store(file, StoreLimits{.max_bytes = c.max_bytes});
      ASSERT_FALSE(loaded);
      EXPECT_EQ(loaded.error().problem, *c.problem);
      EXPECT_EQ(fs::symlink_status(file).type(), kind);
      EXPECT_FALSE(fs::exists(dir.path() / "store.json.bad"));
    }
  }
}

// The time-stamped copy is named for the time in UTC, whatever the local
// zone is ("YYYYMMDD-HHMMSS" between the UTC times before and after).
TEST(Store, DamagedCopiesAreStampedInUtc) {
  qz::test::TempDir dir;
  Folders f;
  f.local = dir.path() / "root";
  set_app_folders(f);
  const char* old_tz = std::getenv("TZ");
  const std::string saved = old_tz ? old_tz : "";
  // Five hours and three quarters ahead of UTC, with no summer time: no
  // stamp of this zone falls within a second of the UTC one.
  ::setenv("TZ", "QZT-05:45", 1);
  ::tzset();
  auto stamp = [](std::time_t t) {
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return std::string(buf);
  };
  const fs::path file = dir.path() / "s.json";
  write_raw(file, "first");
  ASSERT_TRUE(move_aside_damaged(file, "not JSON"));
  write_raw(file, "second");
  const std::string before = stamp(std::time(nullptr));
  auto moved = move_aside_damaged(file, "not JSON");
  const std::string after = stamp(std::time(nullptr));
  if (old_tz)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  ASSERT_TRUE(moved);
  const std::string name = moved->filename().string();
  ASSERT_TRUE(name.starts_with("s.json.bad-")) << name;
  const std::string got = name.substr(std::string("s.json.bad-").size(), 15);
  EXPECT_GE(got, before) << name;
  EXPECT_LE(got, after) << name;
  EXPECT_EQ(read_file(*moved).value(), "second");
}

// The rule keeps eight time-stamped copies of one file, no fewer and no
// more, besides the first plain "<file>.bad".
TEST(Store, PruningKeepsExactlyEightTimeStampedCopies) {
  qz::test::TempDir dir;
  Folders f;
  f.local = dir.path() / "root";
  set_app_folders(f);
  const fs::path file = dir.path() / "s.json";
  auto stamped = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().starts_with("s.json.bad-")) ++n;
    return n;
  };
  for (std::size_t i = 1; i <= 12; ++i) {
    write_raw(file, "garbage " + std::to_string(i));
    ASSERT_TRUE(move_aside_damaged(file, "not JSON"));
    // i copies made: the plain one, then i - 1 time-stamped ones.
    EXPECT_EQ(stamped(), std::min<std::size_t>(i - 1, 8)) << i;
  }
  EXPECT_TRUE(fs::exists(dir.path() / "s.json.bad"));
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

TEST(Store, AppendAddsWholeLinesToAPlainFileAndMakesItsFolder) {
  qz::test::TempDir dir;
  const fs::path file = dir.path() / "logs" / "day.jsonl";
  ASSERT_TRUE(append_file(file, "{\"a\":1}\n"));
  ASSERT_TRUE(append_file(file, "{\"b\":2}\n", Flush::No));  // a diagnostic log's line
  ASSERT_TRUE(append_file(file, ""));
  EXPECT_EQ(read_file(file).value(), "{\"a\":1}\n{\"b\":2}\n");
  // A link to a plain file is appended to through the link.
  const fs::path link = dir.path() / "link.jsonl";
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  ASSERT_TRUE(append_file(link, "{\"c\":3}\n"));
  EXPECT_EQ(read_file(file).value(), "{\"a\":1}\n{\"b\":2}\n{\"c\":3}\n");
}

// A log whose last line was torn (a kill in the middle of a write) gets a
// line break before the next line, so that line is not joined to the torn
// one and lost with it; a whole last line gets none.
TEST(Store, AppendStartsANewLineAfterATornOne) {
  struct Case {
    const char* name;
    std::string before, appended, after;
  };
  const Case cases[] = {
      {"torn", "{\"a\":1}\n{\"b\":", "{\"c\":3}\n", "{\"a\":1}\n{\"b\":\n{\"c\":3}\n"},
      {"torn, nothing appended", "{\"b\":", "", "{\"b\":"},
      {"whole", "{\"a\":1}\n", "{\"c\":3}\n", "{\"a\":1}\n{\"c\":3}\n"},
      {"empty", "", "{\"c\":3}\n", "{\"c\":3}\n"},
  };
  for (const Case& c : cases) {
    for (Flush flush : {Flush::ToDisk, Flush::No}) {
      SCOPED_TRACE(c.name);
      qz::test::TempDir dir;
      const fs::path file = dir.path() / "day.jsonl";
      write_raw(file, c.before);
      ASSERT_TRUE(append_file(file, c.appended, flush));
      EXPECT_EQ(read_file(file).value(), c.after);
    }
  }
}

// Each way an append can fail answers the failure, blocks on nothing, and
// leaves what stood in the file's place as it was: never half a line.
TEST(Store, AppendFailuresAreAnsweredAndLeaveTheFileAsItWas) {
  const std::string line = "{\"new\":true}\n";
  struct Case {
    const char* name;
    std::function<bool(const fs::path& file)> plant;  // false: the case cannot be set up here
    std::function<void(const fs::path& file)> check;  // what must still stand
  };
  auto hostile = [](qz::test::Hostile h) { return [h](const fs::path& p) { return qz::test::plant_hostile(p, h); }; };
  auto folder_kept = [](const fs::path& file) { EXPECT_TRUE(fs::is_directory(file)); };
  auto nothing = [](const fs::path&) {};
  const Case cases[] = {
      {"a folder in the file's place", hostile(qz::test::Hostile::Folder), folder_kept},
      {"a pipe with no reader", hostile(qz::test::Hostile::Fifo), nothing},
      {"a link to /dev/zero", hostile(qz::test::Hostile::LinkToDevZero), nothing},
      {"a file in the folder's place",
       [](const fs::path& file) {
         write_raw(file.parent_path(), "x");
         return true;
       },
       [](const fs::path& file) { EXPECT_EQ(read_file(file.parent_path()).value_or(""), "x"); }},
      {"a read-only folder",
       [](const fs::path& file) {
         if (::geteuid() == 0) return false;  // root writes anyway
         fs::create_directories(file.parent_path());
         fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         return true;
       },
       [](const fs::path& file) {
         EXPECT_FALSE(fs::exists(file));
         fs::permissions(file.parent_path(), fs::perms::owner_all);
       }},
  };
  for (const auto& c : cases) {
    for (Flush flush : {Flush::ToDisk, Flush::No}) {
      SCOPED_TRACE(std::string(c.name) + (flush == Flush::No ? ", not flushed" : ""));
      qz::test::TempDir dir;
      const fs::path file = dir.path() / "logs" / "day.jsonl";
      if (!c.plant(file)) continue;
      std::expected<void, std::string> r;
      ASSERT_TRUE(qz::test::ends_within([&] { r = append_file(file, line, flush); }, std::chrono::seconds(20), {file}));
      EXPECT_FALSE(r);
      if (!r) {
        EXPECT_FALSE(r.error().empty());
      }
      c.check(file);
    }
  }
}

TEST(Store, AnAppendThatFailsPartwayIsCutBackAndAPipeWithAReaderGetsNothing) {
  qz::test::TempDir dir;
  const fs::path file = dir.path() / "day.jsonl";
  const std::string first = "{\"first\":1}\n";
  ASSERT_TRUE(append_file(file, first));
  {
    qz::test::FileSizeCap cap(4096);
    auto r = append_file(file, std::string(64 * 1024, 'n') + "\n");
    EXPECT_FALSE(r);
  }
  EXPECT_EQ(read_file(file).value(), first);
  ASSERT_TRUE(append_file(file, "{\"next\":2}\n"));
  EXPECT_EQ(read_file(file).value(), first + "{\"next\":2}\n");

  // A pipe that someone reads is still not a file of ours.
  const fs::path fifo = dir.path() / "pipe.jsonl";
  ASSERT_TRUE(qz::test::plant_hostile(fifo, qz::test::Hostile::Fifo));
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  std::expected<void, std::string> r;
  ASSERT_TRUE(qz::test::ends_within([&] { r = append_file(fifo, "{\"x\":1}\n"); }, std::chrono::seconds(20), {fifo}));
  EXPECT_FALSE(r);
  char byte;
  EXPECT_LE(::read(reader, &byte, 1), 0);
  ::close(reader);
}

TEST(Store, AFileKeptUnderASecondNameKeepsItsContentWhenTheFirstIsReplaced) {
  qz::test::TempDir dir;
  const fs::path a = dir.path() / "a.json", bak = dir.path() / "a.json.bak";
  ASSERT_TRUE(write_file_atomic(a, "{\"a\":1}"));
  write_raw(dir.path() / "a.json.bak.tmp", "left by a stop");
  write_raw(bak, "older");
  ASSERT_TRUE(keep_file_as(a, bak));
  EXPECT_EQ(read_file(bak).value(), "{\"a\":1}");
  EXPECT_FALSE(fs::exists(dir.path() / "a.json.bak.tmp"));
  // The first name replaced whole, as every store is: the second keeps what it had.
  ASSERT_TRUE(write_file_atomic(a, "{\"a\":2}"));
  EXPECT_EQ(read_file(bak).value(), "{\"a\":1}");
  EXPECT_EQ(read_file(a).value(), "{\"a\":2}");
  ASSERT_TRUE(keep_file_as(a, bak));
  EXPECT_EQ(read_file(bak).value(), "{\"a\":2}");
  // Nothing to keep, a folder, or a file past the bound: refused, the old one left.
  EXPECT_FALSE(keep_file_as(dir.path() / "none.json", bak));
  fs::create_directories(dir.path() / "folder");
  EXPECT_FALSE(keep_file_as(dir.path() / "folder", bak));
  EXPECT_FALSE(keep_file_as(a, bak, 3));
  EXPECT_EQ(read_file(bak).value(), "{\"a\":2}");
}

}  // namespace
}  // namespace qz::core
