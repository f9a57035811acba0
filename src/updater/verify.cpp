#include "src/updater/verify.h"

#include "core/try.h"
#include "src/updater/version.h"

namespace qz::app::updater {

std::expected<void, std::string> verify_release(const PublicKey& key, std::string_view bytes,
                                                const Signature& signature, const std::string& offered,
                                                const std::string& running) {
  QZ_TRY(comment, verify_signature(key, bytes, signature));
  auto named = signed_version(comment);
  if (!named) return std::unexpected("the release signature names no version (trusted comment \"" + comment + "\")");
  if (*named != offered)
    return std::unexpected("the release is signed as version " + *named + ", not as the offered " + offered);
  auto signed_v = parse_version(*named);
  auto running_v = parse_version(running);
  if (!signed_v || !running_v || compare_versions(*signed_v, *running_v) <= 0)
    return std::unexpected("the signed version " + *named + " is not newer than the running " + running);
  return {};
}

}  // namespace qz::app::updater
