#pragma once
// zeveru.log: the pages' diagnostic lines (and the program's own), one line
// each: Unix milliseconds, a blank, the text without CR/LF cut after its
// 400th character. Past 1 MiB the file moves to zeveru.1.log. Every failure
// is swallowed: a log line must never break what logged it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qz::core {

inline constexpr std::uint64_t UI_LOG_ROTATE_BYTES = 1'048'576;
inline constexpr std::size_t UI_LOG_MAX_CHARS = 400;

// The line as stored: CR and LF removed, at most 400 characters (code
// points, never cut inside a UTF-8 sequence).
std::string ui_log_text(std::string_view line);

// Appends one line to <logs_dir>/zeveru.log, creating the folder, rotating
// first when the file is larger than 1 MiB. One process-wide lock covers
// the rotation and the append.
void append_ui_log(const std::filesystem::path& logs_dir, std::string_view line, std::uint64_t unix_ms);

// The path of zeveru.log in the program's logs folder, or none.
std::optional<std::filesystem::path> zeveru_log_path();

// A diagnostic line of the program's own in zeveru.log of the logs folder;
// failures are swallowed.
void log_diag(std::string_view text);

}  // namespace qz::core
