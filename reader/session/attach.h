#pragma once
// From nothing to the game open on the right layout: find the game's
// process, open it read-only, find GameAssembly.dll, take the build's
// fingerprint and choose the layout pack (open_game); then the layout
// section and the reader session (attach_game). Every reader of the game
// starts here: the account read, the live game link, the program's game
// probe and the developer tools.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/process.h"
#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/memory/game_process.h"
#include "reader/session/reader_error.h"
#include "reader/session/session.h"

namespace qz::reader {

struct OpenOptions {
  std::optional<std::uint32_t> pid = {};         // this process instead of the first one named Raid.exe
  std::optional<std::string> as_build = {};      // read as this build instead of the game's own
  platform::ProcessSystem* processes = nullptr;  // the system's when none
  std::span<const Layout> packs = {};            // the compiled-in packs when empty
  std::span<const Section> sections = {};        // the compiled-in sections when empty
};

// The game opened, with the pack chosen for its build. Owns the process
// handle: dropping it closes the handle.
struct OpenedGameBuild {
  std::unique_ptr<GameProcess> process;
  GameModule module;
  std::string fingerprint;  // the game's own build
  std::string build;        // the build it is read as (`as_build`, else the fingerprint)
  const Layout* pack = nullptr;
};

// Where opening stopped, with what was known by then.
struct OpenFailure {
  enum class Step { FindProcess, OpenProcess, FindModule, Fingerprint, ChooseLayout };
  Step step = Step::FindProcess;
  // NotRunning, Access (the open's text, or the fingerprint's failure),
  // NotLoaded, or UnknownBuild (no pack, or for attach_game no section).
  ReaderError error;
  std::uint32_t pid = 0;    // from OpenProcess on
  std::string module_path;  // from Fingerprint on
  std::string fingerprint;  // at ChooseLayout
};

std::expected<OpenedGameBuild, OpenFailure> open_game(const OpenOptions& options = {});

// The game opened on its pack and section, with a reader session attached.
// The session does not own the process: keep `process` beside it.
struct AttachedGame {
  std::unique_ptr<GameProcess> process;
  ReaderSession session;
  std::string build;         // the build it is read as
  std::string game_version;  // the pack's
};

// open_game, then the first section for the pack and build (none: the build
// is unknown, as when no pack lists it), then attach_session.
std::expected<AttachedGame, ReaderError> attach_game(const OpenOptions& options = {});

}  // namespace qz::reader
