// qz-bench-game: the fake game of the counters tests with a whole account,
// for the window benchmarks (bench/gui/idle_cost.py). Prints "PID BUILD" once
// the game is laid out (BUILD: the build to read it as) and ends it, with its
// folder, when standard input closes.

#include <unistd.h>

#include <cstdio>

#include "tests/reader/counters_graph.h"
#include "tests/support/temp_dir.h"

int main() {
  qz::test::TempDir folder;
  qz::test::CountersGraph graph;
  qz::test::full_account(graph);
  auto game = qz::test::start_counters_game(folder, graph.scenario());
  if (!game) {
    std::fprintf(stderr, "qz-bench-game: %s\n", game.error().c_str());
    return 1;
  }
  // The build the compiled-in layouts know, as the program's tests read the fake game.
  std::printf("%u a0a46287a6a8\n", game->pid());
  std::fflush(stdout);
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
