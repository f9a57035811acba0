#pragma once
// Command arguments written as JSON text in the shell's tests.

#include <gtest/gtest.h>

#include "src/shell/call.h"

namespace qz::app::shell::testing {

// The arguments as the bridge parses them from a page's call; a text it
// refuses fails the test and gives null.
inline Json j(const char* text) {
  auto v = parse_call_args(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

}  // namespace qz::app::shell::testing
