// Whatever stands in a store's file place, every store answers at once, says
// so (an error where its command has one, defaults where it has none),
// tells the player exactly once, and leaves the file as it was or keeps it
// in a copy of its own.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"
#include "core/notices.h"
#include "core/store.h"
#include "src/content/store.h"
#include "src/drops/view.h"
#include "src/limit/spend_limit.h"
#include "src/routine/day_log.h"
#include "src/routine/folder.h"
#include "src/routine/settings.h"
#include "src/routine/stats.h"
#include "src/souls/history.h"
#include "src/souls/store.h"
#include "src/stats/history.h"
#include "tests/support/files.h"
#include "tests/support/hostile_files.h"
#include "tests/support/temp_dir.h"

namespace qz::store_failures {
namespace {

namespace fs = std::filesystem;
using test::Hostile;

constexpr const char* AK = "0123456789abcdef";
constexpr std::uint64_t NOW_MS = 1'765'800'000'000;  // 2025-12-15

// What a read answered: an error, or how many rows it gave (-1: a store
// without rows, read as its defaults).
struct Answer {
  bool error = false;
  long rows = -1;
};

struct Store {
  const char* name;
  std::function<fs::path(const core::Folders&)> file;
  std::function<Answer(const core::Folders&)> read;
  // A file that cannot be read is answered as an error (else as defaults).
  bool unreadable_is_error;
  // A damaged file (not its format): answered as an error, and set aside at
  // the read (else left in place until the next save).
  bool damaged_is_error;
  bool damaged_set_aside;
  // The next save over a damaged file left in place (none: the store's own
  // recording saves, tested with it).
  std::function<void(const core::Folders&)> save = {};
  // A file with one malformed row among good ones, the rows kept and the
  // notices told of it ("" for a store without rows).
  std::string one_bad_row = {};
  long good_rows = 0;
  std::size_t bad_row_notices = 0;
  std::size_t damaged_notices = 1;
};

std::size_t notices_now() { return core::notices().all().size(); }

TEST(StoreFailures, EveryStoreAnswersTellsOnceAndKeepsTheFile) {
  const std::vector<Store> stores = {
      {"souls",
       [](const core::Folders& f) { return *f.sub("souls") / (std::string(AK) + ".json"); },
       [](const core::Folders& f) {
         app::souls::Souls souls(app::souls::SoulsEnv{.folder = [f] { return f.sub("souls"); }});
         auto got = app::souls::souls_history_task(souls, std::string(AK), 500);
         return got ? Answer{false, static_cast<long>((*got)["events"].size())} : Answer{true};
       },
       true,
       true,
       false,
       {},
       R"({"events":[{"t":1},{"t":2,"d":[[1,2,3]]},{"t":3}]})",
       2,
       1},
      {"content", [](const core::Folders& f) { return *f.sub("content") / (std::string(AK) + ".json"); },
       [](const core::Folders& f) {
         app::content::ContentStore store(app::content::ContentEnv{.folder = [f] { return f.sub("content"); }});
         auto got = app::content::load_content_store(store, std::string(AK));
         return got ? Answer{} : Answer{true};
       },
       true, true, true},
      {"drops", [](const core::Folders& f) { return *f.sub("drops") / (std::string(AK) + ".json"); },
       [](const core::Folders& f) {
         app::drops::Drops drops(app::drops::DropsEnv{.folder = [f] { return f.sub("drops"); }});
         const core::Json got = app::drops::drops_get_task(drops, std::string(AK));
         return got["ok"] == true ? Answer{false, static_cast<long>(got["recent"].size())} : Answer{true};
       },
       true, true, true},
      {"account statistics", [](const core::Folders& f) { return *f.sub("stats") / (std::string(AK) + ".json"); },
       [](const core::Folders& f) {
         auto got = app::stats::load_stats_history(*f.sub("stats"), AK);
         return got ? Answer{} : Answer{true};
       },
       true, false, true},
      {"routine settings", [](const core::Folders& f) { return *f.sub("routine") / "settings.json"; },
       [](const core::Folders& f) {
         (void)app::routine::load_routine_settings(*f.sub("routine"));
         return Answer{};
       },
       false, false, false,
       [](const core::Folders& f) {
         EXPECT_TRUE(app::routine::save_routine_settings(*f.sub("routine"), app::routine::RoutineSettings{}));
       }},
      {"routine statistics",
       [](const core::Folders& f) { return *f.sub("routine") / app::routine::stats_file_name(AK); },
       [](const core::Folders& f) {
         (void)app::routine::read_stats_file(*f.sub("routine"), AK);
         return Answer{};
       },
       false, false, false,
       [](const core::Folders& f) {
         EXPECT_TRUE(app::routine::update_stats_file(*f.sub("routine"), AK, NOW_MS, [](app::routine::Stats&) {}));
       }},
      {"routine day log",
       [](const core::Folders& f) { return app::routine::routine_log_path(*f.sub("routine"), NOW_MS); },
       [](const core::Folders& f) {
         auto got = app::routine::read_day_log_tail(*f.sub("routine"), AK, NOW_MS, 100);
         return Answer{false, static_cast<long>(got.size())};
       },
       // A torn line is what a log holds after a kill: skipped, not told.
       false,
       false,
       false,
       {},
       std::string(R"({"ak":"0123456789abcdef","n":1})") + "\n{\"ak\":\n" + R"({"ak":"0123456789abcdef","n":2})" + "\n",
       2,
       0,
       0},
      {"spending limit", [](const core::Folders& f) { return *f.local / "spend_limit.json"; },
       [](const core::Folders& f) {
         (void)app::limit::load_spend_limit(*f.local);
         return Answer{};
       },
       false, false, false,
       [](const core::Folders& f) {
         auto loaded = app::limit::load_spend_limit(*f.local);
         EXPECT_TRUE(loaded.damaged);
         EXPECT_TRUE(app::limit::save_spend_limit(*f.local, loaded.limit, loaded.damaged));
       }},
  };
  const Hostile hostile[] = {Hostile::Fifo, Hostile::LinkToDevZero, Hostile::Folder, Hostile::Sparse};
  for (const Store& s : stores) {
    SCOPED_TRACE(s.name);
    auto with_folders = [&](auto&& run) {
      test::TempDir dir;
      core::Folders f;
      f.local = dir.path() / "local";
      f.roaming = dir.path() / "roaming";
      core::set_app_folders(f);
      run(f);
      core::set_app_folders(core::Folders{});
    };
    auto read_twice = [&](const core::Folders& f, const fs::path& file) {
      Answer got;
      EXPECT_TRUE(test::ends_within([&] { got = s.read(f); }, std::chrono::seconds(20), {file}));
      // Read again, as every poll of a page does: nothing more is told.
      EXPECT_TRUE(test::ends_within([&] { (void)s.read(f); }, std::chrono::seconds(20), {file}));
      return got;
    };

    for (Hostile h : hostile) {
      SCOPED_TRACE(test::hostile_name(h));
      with_folders([&](const core::Folders& f) {
        const fs::path file = s.file(f);
        ASSERT_TRUE(test::plant_hostile(file, h));
        const auto kind = fs::symlink_status(file).type();
        const std::size_t before = notices_now();
        const Answer got = read_twice(f, file);
        EXPECT_EQ(got.error, s.unreadable_is_error);
        EXPECT_LE(got.rows, 0);
        ASSERT_EQ(notices_now(), before + 1);
        const core::Json told = core::notice_json(core::notices().all().back());
        EXPECT_EQ(told["kind"], "unreadable");
        EXPECT_EQ(core::notices().all().back().path, file);
        // Left as it was, nothing set aside.
        EXPECT_EQ(fs::symlink_status(file).type(), kind);
        fs::path bad = file;
        bad += ".bad";
        EXPECT_FALSE(fs::exists(bad));
      });
    }

    SCOPED_TRACE("damaged");
    with_folders([&](const core::Folders& f) {
      const fs::path file = s.file(f);
      fs::path bad = file;
      bad += ".bad";
      ASSERT_TRUE(test::write_file(file, "{\"broken\": "));
      const std::size_t before = notices_now();
      const Answer got = read_twice(f, file);
      EXPECT_EQ(got.error, s.damaged_is_error);
      ASSERT_EQ(notices_now(), before + s.damaged_notices);
      if (s.damaged_set_aside) {
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(test::read_file(bad), "{\"broken\": ");
        EXPECT_EQ(core::notices().all().back().kept, bad);
      } else {
        EXPECT_EQ(test::read_file(file), "{\"broken\": ");
      }
      if (s.save) {
        // The next save keeps it beside and writes afresh: still one notice, naming the copy.
        s.save(f);
        EXPECT_EQ(test::read_file(bad), "{\"broken\": ");
        EXPECT_NE(test::read_file(file), "{\"broken\": ");
        ASSERT_EQ(notices_now(), before + s.damaged_notices);
        EXPECT_EQ(core::notices().all().back().kept, bad);
      }
    });

    if (s.one_bad_row.empty()) continue;
    SCOPED_TRACE("one bad row");
    with_folders([&](const core::Folders& f) {
      const fs::path file = s.file(f);
      ASSERT_TRUE(test::write_file(file, s.one_bad_row));
      const std::size_t before = notices_now();
      const Answer got = read_twice(f, file);
      EXPECT_FALSE(got.error);
      EXPECT_EQ(got.rows, s.good_rows);
      EXPECT_EQ(notices_now(), before + s.bad_row_notices);
      EXPECT_EQ(test::read_file(file), s.one_bad_row);
    });
  }
}

}  // namespace
}  // namespace qz::store_failures
