#pragma once
// Runs python3 as an oracle: a script reads one JSON document from a file
// and prints what Python's json module makes of the same values.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "core/json.h"

namespace qz::app::shell::testing {

inline std::optional<std::string> python_output(const std::filesystem::path& dir, const std::string& script,
                                                const core::Json& input) {
  auto in = dir / "oracle-in.json";
  auto code = dir / "oracle.py";
  std::ofstream(in, std::ios::binary) << core::write_compact(input);
  std::ofstream(code, std::ios::binary) << "import json, sys\nv = json.load(open(sys.argv[1], encoding='utf-8'))\n"
                                        << script;
  std::string cmd = "python3 '" + code.string() + "' '" + in.string() + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

}  // namespace qz::app::shell::testing
