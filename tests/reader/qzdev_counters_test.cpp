// qzdev counters against the fake game: the document it prints, with and
// without display names, and the reader's error text.

#include <gtest/gtest.h>

#include "tests/reader/counters_graph.h"
#include "tests/reader/qzdev_tool.h"
#include "tests/support/files.h"
#include "tests/support/subprocess.h"

namespace qz::test {
namespace {

TEST(QzdevCounters, PrintsTheDocumentOfTheGame) {
  CountersGraph g;
  full_account(g);
  TempDir folder;
  auto game = start_counters_game(folder, g.scenario());
  ASSERT_TRUE(game) << game.error();
  const std::string pid = std::to_string(game->pid());
  const Json expected = read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/full_account_counters.json");

  for (bool names : {false, true}) {
    std::vector<std::string> argv = {QZDEV, "counters", "--as-build", QZDEV_BUILD, "--pid", pid};
    if (names) argv.push_back("--names");
    RunResult r = run_process(argv, "");
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto doc = core::parse_json(r.out);
    ASSERT_TRUE(doc) << r.out;
    // Only the read time and the time-dependent parts differ from the fixed-time document.
    for (const char* key : {"account", "resources", "shards", "summoned", "heroes", "souls", "loot"}) {
      Json want = expected[key];
      if (!names && std::string_view(key) == "account") want.erase("name");
      EXPECT_EQ((*doc)[key], want) << key << " names " << names;
    }
    EXPECT_GT((*doc)["read_at"].get<std::int64_t>(), 1'700'000'000);
  }

  // The game's own file is no known build.
  RunResult unknown = run_process({QZDEV, "counters", "--pid", pid}, "");
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_NE(unknown.err.find("no layout pack for it"), std::string::npos) << unknown.err;

  RunResult bad = run_process({QZDEV, "counters", "--as-build", "nothex"}, "");
  EXPECT_EQ(bad.exit_code, 2);
}

}  // namespace
}  // namespace qz::test
