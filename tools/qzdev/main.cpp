// qzdev: developer tool built with the tests, never installed.

#include <cstdio>
#include <iostream>
#include <map>
#include <string>

#include "tools/qzdev/command.h"

namespace qzdev {

namespace {
struct Entry {
  std::string summary;
  Handler handler;
};
std::map<std::string, Entry, std::less<>>& registry() {
  static std::map<std::string, Entry, std::less<>> r;
  return r;
}
}  // namespace

Registration::Registration(std::string_view name, std::string_view summary, Handler handler) {
  registry().emplace(std::string(name), Entry{std::string(summary), std::move(handler)});
}

}  // namespace qzdev

int main(int argc, char** argv) {
  auto& reg = qzdev::registry();
  if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "help") {
    std::cerr << "usage: qzdev COMMAND [ARGS...]\n\ncommands:\n";
    for (const auto& [name, e] : reg) std::cerr << "  " << name << "  " << e.summary << "\n";
    return argc < 2 ? 2 : 0;
  }
  auto it = reg.find(std::string_view(argv[1]));
  if (it == reg.end()) {
    std::cerr << "qzdev: unknown command " << argv[1] << "\n";
    return 2;
  }
  return it->second.handler(std::span<char*>(argv + 2, static_cast<std::size_t>(argc - 2)));
}
