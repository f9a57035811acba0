#pragma once
// The errors of the reader's entry points and their English texts, and the
// key by which the installed game build is known.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace qz::reader {

// The first 12 lowercase hexadecimal characters of the SHA-256 of the game's
// GameAssembly.dll file; layout packs and sections name their builds by it.
struct BuildFingerprint {
  std::string text;
  friend bool operator==(const BuildFingerprint&, const BuildFingerprint&) = default;
};

struct ReaderError {
  struct NotRunning {};
  struct NotLoaded {};
  struct Access {  // opening the process or reading the module file failed
    std::string text;
  };
  struct UnknownBuild {  // no layout pack names this build: nothing is read
    BuildFingerprint fingerprint;
  };
  struct UserWrapperCount {
    std::uint64_t count = 0;
  };
  struct Layout {
    std::string text;
  };
  struct Read {  // class discovery and memory reads
    std::string text;
  };
  // The game exited while it was read: whatever the read failed on, that is
  // the reason.
  struct Closed {};
  using Value = std::variant<NotRunning, NotLoaded, Access, UnknownBuild, UserWrapperCount, Layout, Read, Closed>;

  Value value;

  template <typename Kind>
  bool is() const {
    return std::holds_alternative<Kind>(value);
  }
};

// "Raid.exe is not running", "GameAssembly.dll is not loaded yet (wait for
// the main screen)", "unknown build {}: no layout pack for it (fail-closed)",
// "expected one UserWrapper, found {} (not logged in yet?)", "layout pack: {}",
// "Raid.exe closed during the read", and the texts of Access and Read as they are.
std::string format_reader_error(const ReaderError& error);

// A memory read that failed, with its text.
inline ReaderError read_error(std::string text) { return ReaderError{ReaderError::Read{std::move(text)}}; }

}  // namespace qz::reader
