#pragma once
// The live game link's commands.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "reader/account/extract_texts.h"
#include "src/live/box_store.h"
#include "src/shell/context.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::live {

struct LiveCommandDeps {
  // The reader bridge's diagnostics (reader_diag); never fails.
  std::function<shell::Json()> reader_diag = {};
  // The last problem capturing the game window, which reader_diag carries as
  // its last member "capture"; none while captures go well.
  shell::LastProblem capture_problem = {};
  // The shared counters poll (counters): the document, or none when the game
  // cannot be read.
  std::function<std::optional<shell::Json>()> counters = {};
  // The box store (box_summary; read_box stores into it).
  BoxStore* box = nullptr;
  // The full account read with the progress texts (read_box); the user's
  // failure text.
  std::function<std::expected<shell::Json, std::string>(const reader::ProgressText&)> read_account = {};
  shell::Events* events = nullptr;                   // "reader-progress" and "box-updated" of read_box
  std::function<std::uint64_t()> now_ms = {};        // Unix milliseconds
  std::function<void()> send_box_to_optimizer = {};  // the site view's hand-over, started after read_box stored
  // One call of the battle tracker (battle_state): the battle report's JSON
  // text, or "null" when no fight can be shown.
  std::function<shell::Reply()> battle_state = {};
};

// The member "capture" of reader_diag: null, or {"error": the cause, "at_ms":
// Unix milliseconds when it was last seen}.
shell::Json capture_problem_member(const std::optional<shell::SeenProblem>& problem);

void register_live_commands(shell::CommandTable& table, LiveCommandDeps deps);

}  // namespace qz::app::live
