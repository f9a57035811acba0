#include "src/app/game_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "src/shell/app_info.h"
#include "tests/fakegame/fake_game.h"

namespace qz::app::program {
namespace {

using core::Json;
using test::FakeGame;
using test::TempDir;

// The machine's processes, narrowed to one: other tests may run fake games
// of their own at the same time.
class OneProcess final : public platform::ProcessSystem {
 public:
  explicit OneProcess(std::optional<std::uint32_t> pid, bool refuse_open = false)
      : pid_(pid), refuse_open_(refuse_open) {}
  std::optional<std::uint32_t> find_process(std::string_view name) override {
    if (!pid_ || !real().open_process(*pid_, name)) return std::nullopt;
    return pid_;
  }
  std::expected<std::unique_ptr<platform::ProcessMemory>, std::string> open_process(
      std::uint32_t pid, std::string_view expected_name) override {
    if (refuse_open_) return std::unexpected(std::string("Operation not permitted"));
    return real().open_process(pid, expected_name);
  }
  unsigned processor_count() override { return real().processor_count(); }

 private:
  static platform::ProcessSystem& real() { return platform::system_processes(); }
  std::optional<std::uint32_t> pid_;
  bool refuse_open_;
};

Json blocks(bool with_dll) {
  Json b = Json::array({{{"name", "heap"}, {"size", 4096}}});
  if (with_dll) b.push_back({{"name", "dll"}, {"file", "11.95.0/GameAssembly.dll"}, {"size", 8192}, {"prot", "r"}});
  return {{"blocks", b}};
}

TEST(GameProbe, AnswersEachStateOfTheRealGameProcess) {
  TempDir folder;
  const std::string dll(5000, 'g');
  auto dll_path = folder.write("11.95.0/GameAssembly.dll", dll);
  const std::string build = core::sha256_hex(dll).substr(0, 12);

  OneProcess nothing(std::nullopt);
  EXPECT_EQ(shell::game_status_json(reader_game_probe(nothing)->probe()), Json({{"state", "no_game"}}));

  auto loading = FakeGame::start(folder.path(), blocks(false));
  ASSERT_TRUE(loading) << loading.error();
  OneProcess only_loading(loading->pid());
  EXPECT_EQ(shell::game_status_json(reader_game_probe(only_loading)->probe()), Json({{"state", "loading"}}));
  loading->stop();

  auto game = FakeGame::start(folder.path(), blocks(true));
  ASSERT_TRUE(game) << game.error();
  OneProcess only_game(game->pid());

  // No pack lists the build: its fingerprint and the version its folder names.
  reader::Layout other;
  other.game_version = "1.0.0";
  other.builds = {"000000000000"};
  std::vector<reader::Layout> packs{other};
  EXPECT_EQ(shell::game_status_json(reader_game_probe(only_game, packs)->probe()),
            Json({{"state", "unknown_build"}, {"build", build}, {"game_version", "11.95.0"}}));

  // Taken for a build a pack lists (as the reader reads it): ready as that build.
  EXPECT_EQ(shell::game_status_json(reader_game_probe(only_game, packs, "000000000000")->probe()),
            Json({{"state", "ready"},
                  {"details", "Ready { pid: " + std::to_string(game->pid()) +
                                  ", build: \"000000000000\", game_version: \"1.0.0\" }"}}));

  // A pack lists it: ready, with the pack's version.
  reader::Layout known;
  known.game_version = "11.96.1";
  known.builds = {build};
  packs.push_back(known);
  EXPECT_EQ(shell::game_status_json(reader_game_probe(only_game, packs)->probe()),
            Json({{"state", "ready"},
                  {"details", "Ready { pid: " + std::to_string(game->pid()) + ", build: \"" + build +
                                  "\", game_version: \"11.96.1\" }"}}));

  // The game may not be opened (no ptrace rights): unavailable, with the reason.
  OneProcess refused(game->pid(), true);
  EXPECT_EQ(shell::game_status_json(reader_game_probe(refused, packs)->probe()),
            Json({{"state", "unavailable"},
                  {"reason", "OpenProcess(" + std::to_string(game->pid()) + ") failed: Operation not permitted"}}));
}

}  // namespace
}  // namespace qz::app::program
