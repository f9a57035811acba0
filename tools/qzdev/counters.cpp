// qzdev counters [--as-build FINGERPRINT] [--names] [--pid PID]: reads the
// counters document from the running game (or the fake game) and prints it
// on standard output, or the reader's error on standard error. --as-build
// reads with the compiled-in layouts of that known build whatever the game
// file's own fingerprint; --names turns the display-name reading on; --pid
// reads that process instead of the first one named Raid.exe.

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/calendar.h"
#include "core/json.h"
#include "reader/counters/counters.h"
#include "reader/session/attach.h"
#include "reader/session/session.h"
#include "tools/qzdev/command.h"

namespace {

using namespace qz::reader;

bool is_fingerprint(std::string_view text) {
  if (text.size() != 12) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

int fail(const ReaderError& error) {
  std::cerr << format_reader_error(error) << "\n";
  return 1;
}

int usage() {
  std::cerr << "usage: qzdev counters [--as-build FINGERPRINT] [--names] [--pid PID]\n";
  return 2;
}

int run(std::span<char*> args) {
  std::optional<std::string> as_build;
  std::optional<std::uint32_t> pid;
  bool names = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--as-build" && i + 1 < args.size() && is_fingerprint(args[i + 1])) {
      as_build = std::string(args[++i]);
    } else if (arg == "--names") {
      names = true;
    } else if (arg == "--pid" && i + 1 < args.size()) {
      std::string_view text = args[++i];
      std::uint32_t value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (ec != std::errc() || end != text.data() + text.size()) return usage();
      pid = value;
    } else {
      return usage();
    }
  }
  auto attached = attach_game({.pid = pid, .as_build = as_build});
  if (!attached) return fail(attached.error());
  attached->session.counters.read_display_name = names;
  auto document = read_counters(*attached->process, attached->session, qz::core::now_seconds());
  if (!document) return fail(document.error());
  std::cout << qz::core::write_pretty(*document) << "\n" << std::flush;
  return 0;
}

qzdev::Registration reg("counters", "the counters document read from the running game", run);

}  // namespace
