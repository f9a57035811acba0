// qzdev game: what the reader finds of the game on this machine now, as one
// JSON object: the process and its pid, GameAssembly.dll's path, base and
// size, the build fingerprint, whether a layout pack knows the build, and the
// game version; or the reader's error text at the first step that fails.

#include <charconv>
#include <cstdio>
#include <iostream>
#include <string>

#include "core/json.h"
#include "reader/layout/layout.h"
#include "reader/memory/game_process.h"
#include "reader/session/fingerprint.h"
#include "tools/qzdev/command.h"

namespace {

using qz::core::Json;
using namespace qz::reader;

std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

int fail(Json& out, const ReaderError& error) {
  out["error"] = format_reader_error(error);
  std::cout << qz::core::write_pretty(out) << "\n";
  return 1;
}

int run(std::span<char*> args) {
  std::optional<std::uint32_t> pid;
  if (args.size() == 2 && std::string_view(args[0]) == "--pid") {
    std::string_view text = args[1];
    std::uint32_t value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
      std::cerr << "qzdev game: --pid wants a process id\n";
      return 2;
    }
    pid = value;
  } else if (!args.empty()) {
    std::cerr << "usage: qzdev game [--pid PID]\n";
    return 2;
  }

  Json out = Json::object();
  out["process"] = std::string(GAME_PROCESS_NAME);
  if (!pid) pid = find_game_process();
  if (!pid) return fail(out, ReaderError{ReaderError::NotRunning{}});
  out["pid"] = *pid;
  auto process = open_game_process(*pid);
  if (!process) return fail(out, ReaderError{ReaderError::Access{process.error()}});
  auto module = find_game_module(*process);
  if (!module) return fail(out, ReaderError{ReaderError::NotLoaded{}});
  out["module"] = Json{{"path", module->path}, {"base", hex(module->base)}, {"size", module->size}};
  auto fingerprint = build_fingerprint(module->path);
  if (!fingerprint) return fail(out, fingerprint.error());
  out["fingerprint"] = fingerprint->text;
  const Layout* layout = layout_for_build(fingerprint->text);
  out["known_build"] = layout != nullptr;
  // A known build names its version; otherwise the module's folders may.
  std::optional<std::string> version =
      layout ? std::optional(layout->game_version) : game_version_from_path(module->path);
  out["game_version"] = version ? Json(*version) : Json(nullptr);
  std::cout << qz::core::write_pretty(out) << "\n";
  return 0;
}

qzdev::Registration reg("game", "the game process, module and build fingerprint found now, as JSON", run);

}  // namespace
