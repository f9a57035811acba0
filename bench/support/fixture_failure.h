#pragma once
// A benchmark whose fixture cannot be set up (the fake game did not start, a
// data file is missing) ends the run at once with the reason on stderr and a
// non-zero exit status, so that a run never ends silently or with partial
// figures that look whole.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace qz::bench {

[[noreturn]] inline void fixture_failed(std::string_view what, std::string_view why) {
  std::fflush(stdout);
  std::fprintf(stderr, "benchmark fixture failed: %.*s: %.*s\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(why.size()), why.data());
  std::fflush(stderr);
  // Ends like a normal exit, so that the fixtures already made stop their fake games.
  std::exit(1);
}

}  // namespace qz::bench
