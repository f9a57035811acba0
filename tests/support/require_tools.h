#pragma once
// Tests that need outside programs (Xvfb, Tesseract, python3 ...) skip on a
// machine without them, except under CI (the CI variable set to anything but
// empty or 0; .ci/run sets it), where a missing tool is a setup fault and
// fails the test.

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

inline bool under_ci() {
  const char* ci = std::getenv("CI");
  return ci && *ci && std::string(ci) != "0" && std::string(ci) != "false";
}

}  // namespace qz::test

// Ends a test that cannot run on this machine, for the reason given: a skip
// locally, a failure under CI.
#define QZ_CANNOT_RUN(why)                                               \
  do {                                                                   \
    if (qz::test::under_ci()) FAIL() << (why) << " (required under CI)"; \
    GTEST_SKIP() << (why);                                               \
  } while (false)

#define QZ_REQUIRE_TOOLS(...)                                         \
  do {                                                                \
    std::string qz_missing_ = qz::test::missing_tools({__VA_ARGS__}); \
    if (!qz_missing_.empty()) QZ_CANNOT_RUN(qz_missing_);             \
  } while (false)
