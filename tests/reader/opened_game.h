#pragma once
// The fake game started in a folder of its own and opened by the reader, by
// pid: other fake games may run on the machine meanwhile.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "reader/memory/game_process.h"
#include "tests/fakegame/fake_game.h"

namespace qz::test {

struct OpenedGame {
  TempDir folder;  // declared first: it outlives the game started in it
  std::optional<FakeGame> game;
  std::optional<reader::GameProcess> process;

  std::uint64_t label(std::string_view name) const { return game->label(name); }

  // Starts the game on `scenario` in `folder` (with the files a test wrote
  // there) and opens it; false after failing the test.
  bool start(const core::Json& scenario) {
    auto started = FakeGame::start(folder.path(), scenario);
    if (!started) {
      ADD_FAILURE() << started.error();
      return false;
    }
    game.emplace(std::move(*started));
    auto opened = reader::open_game_process(game->pid());
    if (!opened) {
      ADD_FAILURE() << opened.error();
      return false;
    }
    process.emplace(std::move(*opened));
    return true;
  }
};

}  // namespace qz::test
