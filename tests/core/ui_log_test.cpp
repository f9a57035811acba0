#include "core/ui_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "core/store.h"
#include "tests/support/temp_dir.h"

namespace qz::core {
namespace {

namespace fs = std::filesystem;

TEST(UiLog, LineText) {
  const std::string cyr400 = [] {
    std::string s;
    for (int i = 0; i < 400; ++i) s += "\xd0\x96";
    return s;
  }();
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a\r\nb", "ab"},
      {"", ""},
      {std::string(1000, 'x'), std::string(400, 'x')},
      {cyr400, cyr400},
      {cyr400 + "\xd0\x96", cyr400},
      {"\n\n" + std::string(400, 'y') + "z", std::string(400, 'y')},  // dropped characters do not count
      {"bad\xff", "bad\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui_log_text(c.in), c.out);
}

TEST(UiLog, AppendsAndRotatesPastOneMebibyte) {
  qz::test::TempDir dir;
  fs::path logs = dir.path() / "logs";
  append_ui_log(logs, "", 5);
  EXPECT_EQ(read_file(logs / "zeveru.log").value(), "5 \n");

  // Exactly 1 MiB is not rotated.
  std::ofstream(logs / "zeveru.log", std::ios::binary) << std::string(1'048'575, 'a') << '\n';
  append_ui_log(logs, "one", 1);
  EXPECT_FALSE(fs::exists(logs / "zeveru.1.log"));
  EXPECT_EQ(fs::file_size(logs / "zeveru.log"), 1'048'576u + 6u);

  // Past it, the next line starts a new file and the old one replaces zeveru.1.log.
  std::ofstream(logs / "zeveru.1.log") << "older";
  append_ui_log(logs, "two", 2);
  EXPECT_EQ(read_file(logs / "zeveru.log").value(), "2 two\n");
  EXPECT_EQ(fs::file_size(logs / "zeveru.1.log"), 1'048'576u + 6u);
}

TEST(UiLog, ConcurrentWritersNeverInterleaveLines) {
  qz::test::TempDir dir;
  fs::path logs = dir.path() / "logs";
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) append_ui_log(logs, std::string(300, static_cast<char>('a' + t)), 1000);
    });
  }
  for (auto& th : threads) th.join();
  std::ifstream in(logs / "zeveru.log");
  std::string line;
  int count = 0;
  while (std::getline(in, line)) {
    ASSERT_EQ(line.size(), 305u);
    ASSERT_EQ(line.find_first_not_of(line[5], 5), std::string::npos);
    ++count;
  }
  EXPECT_EQ(count, 1600);
}

TEST(UiLog, SwallowsFailures) {
  qz::test::TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  // A file where the folder should be: nothing thrown, the file untouched.
  EXPECT_NO_THROW(append_ui_log(dir.path() / "file" / "logs", "line", 1));
  std::ifstream in(dir.path() / "file");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x");
  // The next line, to a folder that can be made, is written.
  append_ui_log(dir.path() / "logs", "after", 1);
  std::ifstream log(dir.path() / "logs" / "zeveru.log");
  std::string line;
  ASSERT_TRUE(std::getline(log, line));
  EXPECT_TRUE(line.ends_with("after")) << line;
}

}  // namespace
}  // namespace qz::core
