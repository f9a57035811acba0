#include "src/overlay/keep.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <random>
#include <thread>

#include "core/folders.h"

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::overlay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::read_file;
using test::write_file;

const std::string KEY = "pity:0123456789abcdef";

// The program's log goes to a data root of the test's own.
class TemporaryDataRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    core::Folders folders;
    folders.local = dir_.path() / "root";
    core::set_app_folders(folders);
  }
  static fs::path log_file() { return *core::app_folders().logs() / "zeveru.log"; }
  static std::string log() { return fs::exists(log_file()) ? read_file(log_file()) : std::string(); }

 private:
  test::TempDir dir_;
};
const auto* const DATA_ROOT = ::testing::AddGlobalTestEnvironment(new TemporaryDataRoot);

// The damaged copies set aside beside `p`: "<p>.bad" and "<p>.bad-<time>".
std::vector<std::string> set_aside_copies(const fs::path& p) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(p.parent_path())) {
    const std::string name = e.path().filename().string();
    if (name.rfind(p.filename().string() + ".bad", 0) == 0) out.push_back(read_file(e.path()));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A store over a fresh folder with a clock the test moves.
struct Fixture {
  test::TempDir dir;
  fs::path folder = dir.path() / "keep";
  std::shared_ptr<std::atomic<std::int64_t>> offset_s = std::make_shared<std::atomic<std::int64_t>>(0);
  KeepStore store{folder,
                  [o = offset_s] { return std::chrono::system_clock::now() + std::chrono::seconds(o->load()); }};

  void later(std::chrono::seconds s) { *offset_s += s.count(); }
  std::string file(const fs::path& p) { return fs::exists(p) ? read_file(p) : "<none>"; }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    if (!fs::is_directory(folder)) return out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

void set_mtime(const fs::path& p, std::chrono::system_clock::time_point t) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
  timespec times[2] = {{s, 0}, {s, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(KeepStore, KeysNameTheirFilesAndBadKeysAreRefused) {
  Fixture f;
  EXPECT_EQ(f.store.keep_path("summon-log:0123456789abcdef"), f.folder / "summon-log~0123456789abcdef.json");
  EXPECT_EQ(f.store.bak_path(KEY), f.folder / "pity~0123456789abcdef.json.bak");
  EXPECT_EQ(f.store.day_path(KEY), f.folder / "pity~0123456789abcdef.json.day");
  EXPECT_EQ(f.store.tmp_path(KEY), f.folder / "pity~0123456789abcdef.json.tmp");

  for (std::string bad : {std::string(), std::string(81, 'a'), std::string("Pity:1"), std::string("a.b"),
                          std::string("a/b"), std::string("a b"), std::string("..")}) {
    EXPECT_EQ(f.store.get(bad), std::unexpected(std::string("bad key"))) << bad;
    EXPECT_EQ(f.store.set(bad, 1), std::unexpected(std::string("bad key"))) << bad;
    EXPECT_EQ(f.store.remove(bad), std::unexpected(std::string("bad key"))) << bad;
  }
  EXPECT_TRUE(f.names().empty());
  std::string longest(80, 'z');
  ASSERT_TRUE(f.store.set(longest, "x"));
  EXPECT_EQ(f.store.get(longest), Json("x"));

  // Without a local data folder the folder check comes first.
  KeepStore none(std::nullopt);
  EXPECT_EQ(none.get("Bad Key"), std::unexpected(std::string("no local data dir")));
  EXPECT_EQ(none.set(KEY, 1), std::unexpected(std::string("no local data dir")));
  EXPECT_EQ(none.remove(KEY), std::unexpected(std::string("no local data dir")));
}

TEST(KeepStore, WritesKeepThePreviousVersionAndADayCopy) {
  Fixture f;
  EXPECT_EQ(f.store.get(KEY), Json(nullptr)) << "never written";

  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 1}, {"s", "ё"}}));
  EXPECT_EQ(f.names(), std::vector<std::string>{"pity~0123456789abcdef.json"});
  EXPECT_EQ(f.file(f.store.keep_path(KEY)), R"({"n":1,"s":"ё"})");

  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 2}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":1,"s":"ё"})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1,"s":"ё"})");

  f.later(1h);
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 3}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":2})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1,"s":"ё"})") << "the day copy is an hour old";

  f.later(11h);
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 4}}));
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":3})") << "twelve hours old: renewed";
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 4}}));

  // A day copy dated in the future is renewed, not trusted for ever.
  set_mtime(f.store.day_path(KEY), std::chrono::system_clock::now() + 24h + std::chrono::seconds(f.offset_s->load()));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 5}}));
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":4})");

  ASSERT_TRUE(f.store.set(KEY, nullptr));
  EXPECT_EQ(f.store.get(KEY), Json(nullptr));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"pity~0123456789abcdef.json", "pity~0123456789abcdef.json.bak",
                                                 "pity~0123456789abcdef.json.day"}));
}

TEST(KeepStore, DamagedFilesFallBackToTheirBackups) {
  struct Case {
    const char* name;
    const char* file;
    const char* bak;
    const char* day;
    std::expected<Json, std::string> answer;
  };
  const char* none = nullptr;
  const Case cases[] = {
      {"file garbage", "{\"n\":", R"({"n":2})", R"({"n":1})", Json{{"n", 2}}},
      {"file and bak garbage", "\x01\xff", "[1,", R"({"n":1})", Json{{"n", 1}}},
      {"file garbage, bak missing", "nul", none, R"({"n":1})", Json{{"n", 1}}},
      {"all three garbage", "x", "y", "z", std::unexpected(std::string("keep file damaged, no readable backup"))},
      {"file garbage, no backups", "{}{}", none, none,
       std::unexpected(std::string("keep file damaged, no readable backup"))},
      {"file empty", "", R"("b")", none, Json("b")},
      {"only a day copy", none, none, R"([1])", Json::array({1})},
  };
  for (const auto& c : cases) {
    Fixture f;
    if (c.file) {
      ASSERT_TRUE(write_file(f.store.keep_path(KEY), c.file));
    }
    if (c.bak) {
      ASSERT_TRUE(write_file(f.store.bak_path(KEY), c.bak));
    }
    if (c.day) {
      ASSERT_TRUE(write_file(f.store.day_path(KEY), c.day));
    }
    EXPECT_EQ(f.store.get(KEY), c.answer) << c.name;
    // Reading repairs nothing.
    if (c.file) {
      EXPECT_EQ(f.file(f.store.keep_path(KEY)), c.file) << c.name;
    }
  }

  // A write over a damaged file keeps the good backups it had.
  Fixture f;
  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "garbage"));
  ASSERT_TRUE(write_file(f.store.bak_path(KEY), R"({"n":2})"));
  ASSERT_TRUE(write_file(f.store.day_path(KEY), R"({"n":1})"));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 3}}));
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":2})");
  EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":1})");
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 3}}));
}

// A damaged file is never overwritten unseen: the backup that answers for it
// is logged, and a write first sets it aside, each time under a name of its
// own, so no earlier damaged copy is lost.
TEST(KeepStore, ADamagedFileIsLoggedAndSetAsideBeforeAWriteReplacesIt) {
  Fixture f;
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 1}}));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 2}}));
  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "{\"n\":3,"));
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 1}}));
  EXPECT_NE(
      TemporaryDataRoot::log().find("keep " + KEY + ": damaged file, answered from " + f.store.bak_path(KEY).string()),
      std::string::npos)
      << TemporaryDataRoot::log();

  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 4}}));
  EXPECT_EQ(set_aside_copies(f.store.keep_path(KEY)), std::vector<std::string>{"{\"n\":3,"});
  EXPECT_EQ(f.file(f.store.bak_path(KEY)), R"({"n":1})") << "the damaged file replaced no backup";
  EXPECT_NE(TemporaryDataRoot::log().find(f.store.keep_path(KEY).string()), std::string::npos);

  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "second garbage"));
  ASSERT_TRUE(f.store.set(KEY, Json{{"n", 5}}));
  EXPECT_EQ(set_aside_copies(f.store.keep_path(KEY)), (std::vector<std::string>{"second garbage", "{\"n\":3,"}));
  EXPECT_EQ(f.store.get(KEY), (Json{{"n", 5}}));
}

// A broken day copy is no backup: the next write renews it whatever its age,
// keeping the damaged one aside.
TEST(KeepStore, ADamagedDayCopyIsMendedByTheNextWrite) {
  for (const char* damage : {"garbage", "", "{\"n\":"}) {
    SCOPED_TRACE(damage);
    Fixture f;
    ASSERT_TRUE(f.store.set(KEY, Json{{"n", 1}}));
    ASSERT_TRUE(f.store.set(KEY, Json{{"n", 2}}));
    ASSERT_TRUE(write_file(f.store.day_path(KEY), damage));
    f.later(std::chrono::hours(1));
    ASSERT_TRUE(f.store.set(KEY, Json{{"n", 3}}));
    EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":2})");
    EXPECT_EQ(set_aside_copies(f.store.day_path(KEY)), std::vector<std::string>{damage});
    // Mended, it ages as before: an hour later it is kept.
    f.later(std::chrono::hours(1));
    ASSERT_TRUE(f.store.set(KEY, Json{{"n", 4}}));
    EXPECT_EQ(f.file(f.store.day_path(KEY)), R"({"n":2})");
  }
}

// A write killed at any moment (a crash, a power cut of the process) leaves
// every file of the key either as it was or complete: the key's file, its
// backup and its day copy all read back as one of the values written.
TEST(KeepStore, AKillAtAnyMomentOfAWriteLeavesEveryCopyReadable) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "keep";
  // Large values, so that a copy written in place would be caught half way.
  auto value = [](std::uint64_t n) { return Json::array({std::string(400'000, static_cast<char>('a' + n % 26)), n}); };
  auto is_written = [&](const Json& v) {
    return v.is_array() && v.size() == 2 && v[1].is_number_unsigned() && v == value(v[1].get<std::uint64_t>());
  };
  std::mt19937 random(20240501);
  int half_written_seen = 0;
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(ready[0]);
      // Every write renews the day copy: its clock moves half a day a call.
      auto ticks = std::make_shared<std::int64_t>(0);
      KeepStore store(folder, [ticks] { return std::chrono::system_clock::now() + std::chrono::hours(13 * ++*ticks); });
      for (std::uint64_t n = static_cast<std::uint64_t>(round) * 1000;; ++n) {
        if (!store.set(KEY, value(n))) ::_exit(3);
        if (n == static_cast<std::uint64_t>(round) * 1000) (void)!::write(ready[1], "r", 1);
      }
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the writer did not start";
    ::close(ready[0]);
    // The moment of the kill is the point of the test: anywhere in the next writes.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself: " << status;

    KeepStore store(folder);
    for (const auto& p : {store.keep_path(KEY), store.bak_path(KEY), store.day_path(KEY)}) {
      if (!fs::exists(p)) continue;
      auto parsed = core::parse_json(read_file(p));
      if (!parsed || !is_written(*parsed)) ++half_written_seen;
      EXPECT_TRUE(parsed && is_written(*parsed)) << p << " is not one of the values written";
    }
    auto got = store.get(KEY);
    ASSERT_TRUE(got) << got.error();
    EXPECT_TRUE(is_written(*got));
  }
  EXPECT_EQ(half_written_seen, 0);
}

TEST(KeepStore, AValueUpToTheLimitIsStoredAndOneByteMoreIsRefused) {
  Fixture f;
  ASSERT_TRUE(f.store.set(KEY, "old"));
  // A JSON string's compact text is its characters and two quotes.
  std::string at_limit(KEEP_MAX_BYTES - 2, 'a');
  ASSERT_TRUE(f.store.set(KEY, at_limit));
  EXPECT_EQ(fs::file_size(f.store.keep_path(KEY)), KEEP_MAX_BYTES);
  EXPECT_EQ(f.store.get(KEY), Json(at_limit));

  ASSERT_TRUE(f.store.set(KEY, "small"));
  auto before = f.names();
  EXPECT_EQ(f.store.set(KEY, std::string(KEEP_MAX_BYTES - 1, 'b')), std::unexpected(std::string("value too large")));
  EXPECT_EQ(f.names(), before) << "nothing written";
  EXPECT_EQ(f.store.get(KEY), Json("small"));

  // A file above the limit was never written by the store: damaged, the
  // backup answers.
  ASSERT_TRUE(write_file(f.store.keep_path(KEY), "\"" + std::string(KEEP_MAX_BYTES, 'c') + "\""));
  EXPECT_EQ(f.store.get(KEY), Json(at_limit));

  // Text the reader would refuse is never written.
  Json bad = std::string("\xff\xfe");
  EXPECT_EQ(f.store.set(KEY, bad), std::unexpected(std::string("invalid UTF-8 in a string of the value")));
  EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY)));
}

TEST(KeepStore, AFolderThatIsAFileAndAKeyFileThatIsAFolderAreErrorsThatLoseNothing) {
  {
    Fixture f;
    ASSERT_TRUE(write_file(f.folder, "not a folder"));
    auto set = f.store.set(KEY, 1);
    ASSERT_FALSE(set);
    EXPECT_FALSE(set.error().empty());
    EXPECT_EQ(f.store.get(KEY),
              std::unexpected("keep read " + f.store.keep_path(KEY).string() + ": " + std::strerror(ENOTDIR)));
    EXPECT_EQ(f.store.remove(KEY), std::unexpected(std::string(std::strerror(ENOTDIR))));
    EXPECT_EQ(read_file(f.folder), "not a folder");
  }
  {
    Fixture f;
    ASSERT_TRUE(f.store.set(KEY, 1));
    ASSERT_TRUE(f.store.set(KEY, 2));
    fs::remove(f.store.keep_path(KEY));
    fs::create_directories(f.store.keep_path(KEY) / "inside");
    EXPECT_EQ(f.store.get(KEY),
              std::unexpected("keep read " + f.store.keep_path(KEY).string() + ": " + std::strerror(EISDIR)));
    auto set = f.store.set(KEY, 3);
    ASSERT_FALSE(set);
    EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY))) << "a failed rename removes the temporary file";
    EXPECT_TRUE(fs::is_directory(f.store.keep_path(KEY) / "inside"));
    EXPECT_EQ(f.file(f.store.bak_path(KEY)), "1");
  }
}

TEST(KeepStore, DeleteRemovesEveryFileOfTheKeyAndTheKeyFileLast) {
  Fixture f;
  EXPECT_TRUE(f.store.remove(KEY)) << "never written";
  ASSERT_TRUE(write_file(f.store.day_path(KEY), "1"));
  EXPECT_TRUE(f.store.remove(KEY));
  EXPECT_TRUE(f.names().empty());

  for (int n : {1, 2, 3}) ASSERT_TRUE(f.store.set(KEY, n));
  ASSERT_TRUE(write_file(f.store.tmp_path(KEY), "left over"));
  ASSERT_TRUE(f.store.set("other", 9));
  EXPECT_TRUE(f.store.remove(KEY));
  EXPECT_EQ(f.names(), std::vector<std::string>{"other.json"});
  EXPECT_EQ(f.store.get(KEY), Json(nullptr));

  // A removal that stops half way leaves the current value, never an older
  // backup answering in its place.
  ASSERT_TRUE(f.store.set(KEY, 1));
  ASSERT_TRUE(f.store.set(KEY, 2));
  fs::remove(f.store.bak_path(KEY));
  fs::create_directories(f.store.bak_path(KEY) / "x");
  auto removed = f.store.remove(KEY);
  EXPECT_EQ(removed, std::unexpected(std::string(std::strerror(EISDIR))));
  EXPECT_FALSE(fs::exists(f.store.day_path(KEY)));
  EXPECT_EQ(f.store.get(KEY), Json(2));
}

TEST(KeepStore, TwoWritersOfOneKeyNeverMixTheirFiles) {
  Fixture f;
  KeepStore second(f.folder);
  // Large values, so that two unserialised writes of the one temporary file
  // would interleave their bytes.
  auto value = [](char c) { return Json::array({std::string(200'000, c), c == 'a' ? 1 : 2}); };
  const Json a = value('a'), b = value('b');
  std::atomic<int> bad{0};
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      auto got = f.store.get(KEY);
      if (!got || !(*got == nullptr || *got == a || *got == b)) ++bad;
    }
  });
  std::thread wa([&] {
    for (int i = 0; i < 80; ++i)
      if (!f.store.set(KEY, a)) ++bad;
  });
  std::thread wb([&] {
    for (int i = 0; i < 80; ++i)
      if (!second.set(KEY, b)) ++bad;
  });
  wa.join();
  wb.join();
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  for (const auto& p : {f.store.keep_path(KEY), f.store.bak_path(KEY), f.store.day_path(KEY)}) {
    auto parsed = core::parse_json(read_file(p));
    ASSERT_TRUE(parsed) << p;
    EXPECT_TRUE(*parsed == a || *parsed == b) << p;
  }
  EXPECT_FALSE(fs::exists(f.store.tmp_path(KEY)));
}

}  // namespace
}  // namespace qz::app::overlay
