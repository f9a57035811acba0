// qzdev game against the fake game: the JSON it prints, and its error texts.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>

#include "tests/fakegame/fake_game.h"
#include "tests/reader/qzdev_tool.h"
#include "tests/support/subprocess.h"

namespace {

using qz::core::Json;
using qz::test::FakeGame;
using qz::test::QZDEV;
using qz::test::run_process;
using qz::test::RunResult;
using qz::test::TempDir;

Json parse(const std::string& text) {
  auto v = qz::core::parse_json(text);
  return v ? *v : Json();
}

TEST(QzdevGame, PrintsTheProcessModuleFingerprintAndVersion) {
  TempDir folder;
  std::string dll(20000, '\0');
  std::mt19937 rng(11);
  for (auto& c : dll) c = static_cast<char>(rng());
  auto dll_path = folder.write("Raid/11.95.0/GameAssembly.dll", dll);
  auto game = FakeGame::start(
      folder.path(), Json{{"blocks", Json::array({{{"name", "dll"}, {"file", "Raid/11.95.0/GameAssembly.dll"}}})}});
  ASSERT_TRUE(game) << game.error();

  RunResult r = run_process({QZDEV, "game", "--pid", std::to_string(game->pid())}, "");
  ASSERT_EQ(r.exit_code, 0) << r.out;
  Json out = parse(r.out);
  RunResult sum = run_process({"sha256sum", dll_path.string()}, "");
  char base[24];
  std::snprintf(base, sizeof base, "0x%llx", static_cast<unsigned long long>(game->block_base("dll")));
  Json want = {
      {"process", "Raid.exe"},
      {"pid", game->pid()},
      {"module", {{"path", dll_path.string()}, {"base", base}, {"size", 20480}}},
      {"fingerprint", sum.out.substr(0, 12)},
      {"known_build", false},
      {"game_version", "11.95.0"},
  };
  EXPECT_EQ(out, want) << r.out;
}

TEST(QzdevGame, PrintsTheErrorOfTheFirstStepThatFails) {
  TempDir folder;
  auto game = FakeGame::start(folder.path(), Json::object());  // no GameAssembly.dll mapped
  ASSERT_TRUE(game) << game.error();
  struct Case {
    std::string pid;
    std::string error;
  };
  const Case cases[] = {
      {std::to_string(game->pid()), "GameAssembly.dll is not loaded yet (wait for the main screen)"},
      {std::to_string(::getpid()), "OpenProcess(" + std::to_string(::getpid()) + ") failed: No such process"},
  };
  for (const auto& c : cases) {
    RunResult r = run_process({QZDEV, "game", "--pid", c.pid}, "");
    EXPECT_EQ(r.exit_code, 1);
    Json out = parse(r.out);
    EXPECT_EQ(out.value("error", ""), c.error) << r.out;
    EXPECT_EQ(out.value("process", ""), "Raid.exe");
  }
  EXPECT_EQ(run_process({QZDEV, "game", "--pid", "x"}, "").exit_code, 2);
}

}  // namespace
