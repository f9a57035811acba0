#pragma once
// Tests that need outside programs (Xvfb, Tesseract ...) skip on a machine
// without them, except under CI (the CI variable set), where a missing tool
// is a setup fault and fails the test.

#include <cstdlib>
#include <initializer_list>
#include <string>

#include "tests/support/subprocess.h"

namespace qz::test {

// Why the tools are not usable here, or empty when they are.
inline std::string missing_tools(std::initializer_list<const char*> programs) {
  for (const char* p : programs)
    if (!have_program(p)) return std::string(p) + " is not installed";
  return {};
}

inline bool under_ci() { return std::getenv("CI") != nullptr; }

}  // namespace qz::test

#define QZ_REQUIRE_TOOLS(...)                                                    \
  do {                                                                           \
    std::string qz_missing_ = qz::test::missing_tools({__VA_ARGS__});            \
    if (!qz_missing_.empty()) {                                                  \
      if (qz::test::under_ci()) FAIL() << qz_missing_ << " (required under CI)"; \
      GTEST_SKIP() << qz_missing_;                                               \
    }                                                                            \
  } while (false)
