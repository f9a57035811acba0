#pragma once
// The game probe behind app_info: finds the game's process, opens it just
// long enough to find GameAssembly.dll and fingerprint it, and tells whether
// a compiled-in layout pack knows that build. It never touches the reader
// session.

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/process.h"
#include "reader/layout/layout.h"
#include "src/shell/ports.h"

namespace qz::app::program {

// `packs` empty: the packs compiled into the program. `as_build`: the game is
// taken for that build whatever its own fingerprint (as the reader reads it;
// the test probes' fake game).
std::shared_ptr<shell::GameProbe> reader_game_probe(platform::ProcessSystem& system = platform::system_processes(),
                                                    std::span<const reader::Layout> packs = {},
                                                    std::optional<std::string> as_build = std::nullopt);

}  // namespace qz::app::program
