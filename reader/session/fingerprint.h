#pragma once
// The build fingerprint of the game's GameAssembly.dll, with a one-entry cache
// keyed by path, size and last-write time: the file is large, and the status
// probe and every session attempt ask for it.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "reader/session/reader_error.h"

namespace qz::reader {

// The first 12 characters of the file's lowercase hexadecimal SHA-256. A file
// that cannot be read gives ReaderError::Access "{path}: {system message}".
std::expected<BuildFingerprint, ReaderError> build_fingerprint(std::string_view path);

// Forgets the cached entry (tests).
void clear_fingerprint_cache();

}  // namespace qz::reader
