#pragma once
// The game probe behind app_info: finds the game's process, opens it just
// long enough to find GameAssembly.dll and fingerprint it, and tells whether
// a compiled-in layout pack knows that build. It never touches the reader
// session.

#include <memory>
#include <span>

#include "platform/process.h"
#include "reader/layout/layout.h"
#include "src/shell/ports.h"

namespace qz::app::program {

// `packs` empty: the packs compiled into the program.
std::shared_ptr<shell::GameProbe> reader_game_probe(platform::ProcessSystem& system = platform::system_processes(),
                                                    std::span<const reader::Layout> packs = {});

}  // namespace qz::app::program
