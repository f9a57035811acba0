#include "src/updater/verify.h"

#include "core/try.h"
#include "src/updater/outside_text.h"
#include "src/updater/version.h"

namespace qz::app::updater {

namespace {

// The signed trusted comment names exactly the version offered, and it is newer than the running one.
std::expected<void, std::string> check_comment(const std::string& comment, const std::string& offered,
                                               const std::string& running) {
  auto named = signed_version(comment);
  if (!named)
    return std::unexpected("the release signature names no version (trusted comment \"" + outside_text(comment) +
                           "\")");
  if (*named != offered)
    return std::unexpected("the release is signed as version " + outside_text(*named) + ", not as the offered " +
                           outside_text(offered));
  auto signed_v = parse_version(*named);
  auto running_v = parse_version(running);
  if (!signed_v || !running_v || compare_versions(*signed_v, *running_v) <= 0)
    return std::unexpected("the signed version " + outside_text(*named) + " is not newer than the running " + running);
  return {};
}

}  // namespace

std::expected<void, std::string> verify_offer(const PublicKey& key, const Signature& signature,
                                              const std::string& offered, const std::string& running) {
  QZ_TRY(comment, verify_trusted_comment(key, signature));
  return check_comment(comment, offered, running);
}

std::expected<void, std::string> verify_release(const PublicKey& key, std::string_view bytes,
                                                const Signature& signature, const std::string& offered,
                                                const std::string& running) {
  QZ_TRY(comment, verify_signature(key, bytes, signature));
  return check_comment(comment, offered, running);
}

std::expected<void, std::string> verify_release_digest(const PublicKey& key, const std::array<std::uint8_t, 64>& digest,
                                                       const Signature& signature, const std::string& offered,
                                                       const std::string& running) {
  QZ_TRY(comment, verify_prehashed_signature(key, digest, signature));
  return check_comment(comment, offered, running);
}

}  // namespace qz::app::updater
