#pragma once
// Helpers of the routine's tests: Python's json module as the oracle of the
// stores' exact bytes, and small file helpers.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace qz::app::routine::testing {

// What Python makes of each text: json.load, then json.dumps(obj, indent=2,
// ensure_ascii=False). Equal bytes mean a text is exactly Python's pretty
// form of the same values. One interpreter start for all texts.
inline std::optional<std::vector<std::string>> python_pretty(const std::filesystem::path& dir,
                                                             const std::vector<std::string>& texts) {
  auto code = dir / "oracle.py";
  std::ofstream(code, std::ios::binary)
      << "import json, sys\n"
         "for name in sys.argv[1:]:\n"
         "    v = json.load(open(name, encoding='utf-8'))\n"
         "    sys.stdout.write(json.dumps(v, indent=2, ensure_ascii=False) + '\\0')\n";
  std::string cmd = "python3 '" + code.string() + "'";
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto in = dir / ("oracle-" + std::to_string(i) + ".json");
    std::ofstream(in, std::ios::binary) << texts[i];
    cmd += " '" + in.string() + "'";
  }
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  std::vector<std::string> parts;
  for (std::size_t at = 0, end; (end = out.find('\0', at)) != std::string::npos; at = end + 1)
    parts.push_back(out.substr(at, end - at));
  return parts;
}

}  // namespace qz::app::routine::testing
