#pragma once
// The seed of a randomized test: taken from QZ_FUZZ_SEED when set, so a
// failing run can be replayed, otherwise `fallback`. It is printed before the
// test uses it, so even a crash leaves it in the log.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qz::test {

inline std::uint64_t fuzz_seed(std::uint64_t fallback) {
  std::uint64_t seed = fallback;
  if (const char* text = std::getenv("QZ_FUZZ_SEED"); text && *text) {
    char* end = nullptr;
    seed = std::strtoull(text, &end, 10);
    if (*end != '\0') {
      std::fprintf(stderr, "QZ_FUZZ_SEED=%s is not a decimal number\n", text);
      std::abort();
    }
  }
  std::printf("fuzz seed %llu (replay with QZ_FUZZ_SEED=%llu)\n", static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed));
  std::fflush(stdout);
  return seed;
}

}  // namespace qz::test
