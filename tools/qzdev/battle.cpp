// qzdev battle [--as-build FINGERPRINT] [--pid PID]: reads the snapshot of
// the live fight from the running game (or the fake game) and prints it on
// standard output; when there is none, the reason goes to standard error.
// --as-build reads with the compiled-in layouts of that known build whatever
// the game file's own fingerprint; --pid reads that process instead of the
// first one named Raid.exe.

#include <charconv>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "platform/process.h"
#include "src/live/reader_bridge.h"
#include "src/live/reader_link.h"
#include "tools/qzdev/command.h"

namespace {

bool is_fingerprint(std::string_view text) {
  if (text.size() != 12) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The machine's processes with the game pinned to one pid.
class PinnedPid final : public qz::platform::ProcessSystem {
 public:
  explicit PinnedPid(std::uint32_t pid) : pid_(pid) {}
  std::optional<std::uint32_t> find_process(std::string_view) override { return pid_; }
  std::expected<std::unique_ptr<qz::platform::ProcessMemory>, std::string> open_process(
      std::uint32_t pid, std::string_view name) override {
    return qz::platform::system_processes().open_process(pid, name);
  }
  unsigned processor_count() override { return qz::platform::system_processes().processor_count(); }

 private:
  std::uint32_t pid_;
};

int usage() {
  std::cerr << "usage: qzdev battle [--as-build FINGERPRINT] [--pid PID]\n";
  return 2;
}

int run(std::span<char*> args) {
  std::optional<std::string> as_build;
  std::optional<std::uint32_t> pid;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == "--as-build" && i + 1 < args.size() && is_fingerprint(args[i + 1])) {
      as_build = std::string(args[++i]);
    } else if (arg == "--pid" && i + 1 < args.size()) {
      std::string_view v = args[++i];
      std::uint32_t p = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), p);
      if (ec != std::errc() || end != v.data() + v.size() || p == 0) return usage();
      pid = p;
    } else {
      return usage();
    }
  }
  std::optional<PinnedPid> pinned;
  if (pid) pinned.emplace(*pid);
  qz::platform::ProcessSystem& processes =
      pinned ? static_cast<qz::platform::ProcessSystem&>(*pinned) : qz::platform::system_processes();
  qz::app::live::ReaderBridge::Deps deps;
  deps.opener = qz::app::live::system_game_opener(as_build, &processes);
  qz::app::live::ReaderBridge bridge(std::move(deps));
  qz::app::live::BridgeLink link(bridge);
  int code = 1;
  bool no_session = false;
  link.with_game([&](qz::app::live::BattleGame* game) {
    if (game == nullptr) {
      no_session = true;
      return;
    }
    auto& state = game->state();
    if (state.context_class == 0) {
      if (auto found = game->find_battle_class()) qz::reader::restart_battle_state(state, *found);
    }
    if (state.context_class == 0) {
      std::cerr << state.last_problem.value_or("the battle context class was not found") << "\n";
      return;
    }
    const std::uint64_t live = game->select_live_battle();
    if (live == 0) {
      std::cerr << state.last_problem.value_or("no fight in progress") << "\n";
      return;
    }
    state.current_context = live;
    auto snapshot = game->snapshot();
    if (!snapshot) {
      std::cerr << snapshot.error() << "\n";
      return;
    }
    std::cout << qz::core::write_pretty(**snapshot) << "\n" << std::flush;
    code = 0;
  });
  if (no_session) std::cerr << link.open_error().value_or("no reader session") << "\n";
  return code;
}

qzdev::Registration reg("battle", "the snapshot of the live fight read from the running game", run);

}  // namespace
