// qzdev account [--as-build FINGERPRINT]: reads the account document from the
// running game (or the fake game) and prints it on standard output; the
// stages go to standard error. --as-build reads with the compiled-in layouts
// of that known build whatever the game file's own fingerprint, so that a
// stand-in game can be read with the shipped layouts.

#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "reader/account/extract.h"
#include "tools/qzdev/command.h"

namespace {

bool is_fingerprint(std::string_view text) {
  if (text.size() != 12) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int run(std::span<char*> args) {
  qz::reader::AccountReadOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--as-build" && i + 1 < args.size() && is_fingerprint(args[i + 1])) {
      options.as_build = std::string(args[++i]);
    } else {
      std::cerr << "usage: qzdev account [--as-build FINGERPRINT]  (12 lowercase hexadecimal characters)\n";
      return 2;
    }
  }
  // The scans report once per chunk from several threads: show each stage once.
  std::mutex mutex;
  std::string last;
  auto progress = [&](std::string_view text) {
    std::lock_guard lock(mutex);
    if (text == last) return;
    last = text;
    std::cerr << text << "\n";
  };
  auto document = qz::reader::extract_account(progress, options);
  if (!document) {
    std::cerr << document.error() << "\n";
    return 1;
  }
  std::cout << qz::core::write_pretty(*document) << "\n" << std::flush;
  return 0;
}

qzdev::Registration reg("account", "the account document read from the running game", run);

}  // namespace
