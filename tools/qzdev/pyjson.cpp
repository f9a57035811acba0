// qzdev pyjson: one JSON document on standard input, its canonical form on
// standard output (no trailing newline).

#include <iostream>
#include <iterator>
#include <string>

#include "core/json.h"
#include "core/pyjson.h"
#include "tools/qzdev/command.h"

namespace {

int run(std::span<char*> args) {
  if (!args.empty()) {
    std::cerr << "usage: qzdev pyjson < document.json\n";
    return 2;
  }
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto value = qz::core::parse_json(input);
  if (!value) {
    std::cerr << "qzdev pyjson: invalid JSON: " << value.error().text() << "\n";
    return 2;
  }
  std::string out;
  qz::core::write_pyjson(out, *value);
  std::cout << out << std::flush;
  return 0;
}

qzdev::Registration reg("pyjson", "canonical JSON of the document on standard input", run);

}  // namespace
