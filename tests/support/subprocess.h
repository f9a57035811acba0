#pragma once
// Runs a helper program (python3, sha256sum, qzdev) for differential tests.

#include <string>
#include <vector>

namespace qz::test {

struct RunResult {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Runs argv[0] (looked up in PATH) with `input` on standard input.
RunResult run_process(const std::vector<std::string>& argv, const std::string& input);

bool have_program(const std::string& name);

}  // namespace qz::test
