#pragma once
// Whole-file helpers for tests: read a file's bytes, write a file (creating
// its folder), and read a file as strict JSON.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::test {

// The file's bytes, or an empty string when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// Writes `bytes` to `path`, creating missing folders; false on failure.
bool write_file(const std::filesystem::path& path, std::string_view bytes);

// The file parsed as JSON; a test fails (by exception) on a missing or damaged file.
core::Json read_json_file(const std::filesystem::path& path);

}  // namespace qz::test
