#include "src/live/reader_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
namespace fs = std::filesystem;

TEST(ReaderLog, StampIsUtcToTheWholeSecond) {
  const std::pair<double, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-86400.5, "1970-01-01T00:00:00Z"},  // a clock before 1970
      {1'714'557'600, "2024-05-01T10:00:00Z"},
      {1'714'557'659.999, "2024-05-01T10:00:59Z"},  // the fraction is cut, not rounded
      {951'782'400 + 86399, "2000-02-29T23:59:59Z"},
      {253'402'300'799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(reader_log_stamp(seconds), text) << seconds;
}

TEST(ReaderLog, LinesAreStampBlankTextLineFeed) {
  test::TempDir dir;
  FakeClock clock(1'714'557'600.25);
  ReaderLogFile log(dir.path() / "logs", clock);  // the folder is made on the first line
  log.append("session open: game 11.95.0, build a0a46287a6a8, 1.5 s");
  clock.advance(61s);
  log.append("error: session open: game not running");
  EXPECT_EQ(test::read_file(dir.path() / "logs" / "reader.log"),
            "2024-05-01T10:00:00Z session open: game 11.95.0, build a0a46287a6a8, 1.5 s\n"
            "2024-05-01T10:01:01Z error: session open: game not running\n");
  EXPECT_EQ(log.path(), dir.path() / "logs" / "reader.log");
}

TEST(ReaderLog, MovesToTheOldGenerationAtExactlyTheLimit) {
  FakeClock clock(0);
  const std::string line = "1970-01-01T00:00:00Z x\n";
  struct Case {
    std::uint64_t size;
    bool moved;
  };
  for (const Case c : {Case{READER_LOG_ROTATE_BYTES - 1, false}, Case{READER_LOG_ROTATE_BYTES, true},
                       Case{READER_LOG_ROTATE_BYTES + 7, true}}) {
    SCOPED_TRACE(c.size);
    test::TempDir dir;
    const fs::path file = dir.path() / "reader.log";
    const fs::path old = dir.path() / "reader.log.1";
    ASSERT_TRUE(test::write_file(file, std::string(c.size - 1, 'a') + '\n'));
    ASSERT_TRUE(test::write_file(old, "older generation"));
    ReaderLogFile log(dir.path(), clock);
    log.append("x");
    if (c.moved) {
      EXPECT_EQ(fs::file_size(old), c.size);  // the older generation is replaced
      EXPECT_EQ(test::read_file(file), line);
    } else {
      EXPECT_EQ(test::read_file(old), "older generation");
      EXPECT_EQ(fs::file_size(file), c.size + line.size());
    }
  }
}

TEST(ReaderLog, WithoutADataRootNothingIsWrittenAndNothingFails) {
  FakeClock clock;
  ReaderLogFile log(std::nullopt, clock);
  EXPECT_EQ(log.path(), std::nullopt);
  log.append("error: counters: game not running");

  // A logs path that is a file: the line is lost, the caller goes on.
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.path() / "logs", "not a folder"));
  ReaderLogFile blocked(dir.path() / "logs", clock);
  blocked.append("x");
  EXPECT_EQ(test::read_file(dir.path() / "logs"), "not a folder");
}

TEST(ReaderLog, RepeatFilterKeepsATextQuietFor60WholeSeconds) {
  FakeClock clock;
  RepeatFilter filter;
  EXPECT_TRUE(filter.admit("error: a", clock.mono()));
  clock.advance(59'999ms);
  EXPECT_FALSE(filter.admit("error: a", clock.mono()));  // a drop does not renew the time
  EXPECT_TRUE(filter.admit("error: b", clock.mono()));   // other texts are their own
  clock.advance(1ms);
  EXPECT_TRUE(filter.admit("error: a", clock.mono()));  // 60 s after the first
  clock.advance(30s);
  EXPECT_FALSE(filter.admit("error: a", clock.mono()));
}

TEST(ReaderLog, RepeatFilterForgetsOldTextsAbove200) {
  FakeClock clock;
  RepeatFilter filter;
  for (int i = 0; i < 150; ++i) ASSERT_TRUE(filter.admit("old " + std::to_string(i), clock.mono()));
  clock.advance(60s);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(filter.admit("new " + std::to_string(i), clock.mono()));
  EXPECT_EQ(filter.size(), 200u);  // not above 200 yet: nothing pruned
  ASSERT_TRUE(filter.admit("one more", clock.mono()));
  EXPECT_EQ(filter.size(), 51u);  // the 150 texts of 60 s ago went
  EXPECT_FALSE(filter.admit("new 7", clock.mono()));
}

}  // namespace
}  // namespace qz::app::live
