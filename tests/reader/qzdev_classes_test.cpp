// qzdev classes against the fake game: found, missing and bad arguments.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/json.h"
#include "tests/fakegame/fake_game.h"
#include "tests/reader/game_graph.h"

namespace qz::reader {
namespace {

using core::Json;

std::string hex_of(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

std::pair<int, std::string> run_qzdev(const std::string& args) {
  std::string cmd = std::string(QZ_BIN_DIR) + "/qzdev classes " + args + " 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, {}};
  std::string out;
  char buf[512];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(QzdevClasses, PrintsTheAddressesFoundInTheGame) {
  test::Graph g;
  g.cls("UW", "Client.Model.Guard", "UserWrapper");
  g.cls("Bare", "", "Global");
  test::TempDir folder;
  folder.write("global-metadata.dat", std::string(1024 * 1024, '\0'));
  folder.write("GameAssembly.dll", "x");
  auto game = test::FakeGame::start(folder.path(), g.scenario());
  ASSERT_TRUE(game) << game.error();
  auto [rc, out] = run_qzdev("--pid " + std::to_string(game->pid()) +
                             " Client.Model.Guard.UserWrapper Global Client.Model.Guard.Missing");
  ASSERT_EQ(rc, 0) << out;
  auto j = core::parse_json(out.substr(0, out.find('\n')));
  ASSERT_TRUE(j) << out;
  EXPECT_EQ((*j)["pid"], game->pid());
  EXPECT_EQ((*j)["classes"]["Client.Model.Guard.UserWrapper"], hex_of(game->label("UW")));
  EXPECT_EQ((*j)["classes"]["Global"], hex_of(game->label("Bare")));
  EXPECT_TRUE((*j)["classes"]["Client.Model.Guard.Missing"].is_null());

  EXPECT_EQ(run_qzdev("").first, 2);
  EXPECT_EQ(run_qzdev("--pid x A.B").first, 2);
}

}  // namespace
}  // namespace qz::reader
