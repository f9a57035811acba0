#pragma once
// The release manifest the maker's site serves, a JSON object:
//
//   {"version": "0.7.8",                       semantic version of the release
//    "notes": "What changed",                  optional text (or null)
//    "pub_date": "2025-03-01T09:05:00Z",       optional RFC 3339 time (or null)
//    "platforms": {
//      "linux-x86_64": {"url": "https://.../quorvane-0.7.8",
//                       "signature": "<the .minisig file, or its Base64 text>"}}}
//
// Other members and platforms are ignored. The manifest itself is not
// trusted: the version offered is believed only once the signature's
// trusted comment names it (see minisign.h).

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "src/updater/version.h"

namespace qz::app::updater {

// This machine's key in "platforms".
std::string_view platform_key();

struct Release {
  std::string version;
  Version parsed;
  std::optional<std::string> notes;
  std::optional<std::string> date;  // as `format_release_date` writes it
  std::string url;
  std::string signature;
};

std::expected<Release, std::string> parse_manifest(std::string_view text, std::string_view platform = platform_key());

// An RFC 3339 time ("2025-03-01T09:05:00.120+02:00") written as
// "2025-03-01 9:05:00.12 +02:00:00": the hour without a leading zero, the
// fraction without trailing zeros (at least one digit), the offset with its
// seconds. None when the text is not such a time.
std::optional<std::string> format_release_date(std::string_view rfc3339);

}  // namespace qz::app::updater
