#pragma once
// The whole check of a downloaded release, made before it is put in place:
// a good minisign signature by the update key (see minisign.h), whose signed
// trusted comment names exactly the version offered, and that version newer
// than the running one (no downgrade, not even to a release the key once
// signed). Everything of it but the file itself is checked before a release
// is offered at all.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "src/updater/minisign.h"

namespace qz::app::updater {

// Before the download: the signature is by `key`, its trusted comment is
// signed and names exactly `offered`, which is newer than `running`.
std::expected<void, std::string> verify_offer(const PublicKey& key, const Signature& signature,
                                              const std::string& offered, const std::string& running);

// The downloaded file's bytes.
std::expected<void, std::string> verify_release(const PublicKey& key, std::string_view bytes,
                                                const Signature& signature, const std::string& offered,
                                                const std::string& running);

// The downloaded file by its BLAKE2b-512 digest (prehashed signatures only).
std::expected<void, std::string> verify_release_digest(const PublicKey& key, const std::array<std::uint8_t, 64>& digest,
                                                       const Signature& signature, const std::string& offered,
                                                       const std::string& running);

}  // namespace qz::app::updater
