#pragma once
// The whole check of a downloaded release, made in memory before anything is
// written: a good minisign signature by the update key (see minisign.h),
// whose signed trusted comment names exactly the version offered, and that
// version newer than the running one (no downgrade, not even to a release
// the key once signed).

#include <expected>
#include <string>
#include <string_view>

#include "src/updater/minisign.h"

namespace qz::app::updater {

std::expected<void, std::string> verify_release(const PublicKey& key, std::string_view bytes,
                                                const Signature& signature, const std::string& offered,
                                                const std::string& running);

}  // namespace qz::app::updater
