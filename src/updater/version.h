#pragma once
// Release versions: semantic versions (MAJOR.MINOR.PATCH, an optional
// "-pre.release" and an optional "+build"), compared by their precedence:
// numbers as numbers, a pre-release before its release, build metadata
// ignored.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::app::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers; empty for a release
  std::string build;             // after "+"; kept, never compared
};

// None unless `text` is exactly a semantic version (no leading "v", no
// leading zeros in numbers, no blanks).
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` precedes, equals or follows `b`.
int compare_versions(const Version& a, const Version& b);

}  // namespace qz::app::updater
