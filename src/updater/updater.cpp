#include "src/updater/updater.h"

#include <fstream>

#include "core/try.h"
#include "src/updater/install.h"
#include "src/updater/leftovers.h"
#include "src/updater/minisign.h"
#include "src/updater/verify.h"

namespace qz::app::updater {

namespace {

Json update_info(const Release& release, const std::string& current) {
  Json j = Json::object();
  j["available"] = true;
  j["version"] = release.version;
  j["current"] = current;
  j["notes"] = release.notes ? Json(*release.notes) : Json(nullptr);
  j["date"] = release.date ? Json(*release.date) : Json(nullptr);
  return j;
}

Json no_update_info(const std::string& current) {
  Json j = Json::object();
  j["available"] = false;
  j["current"] = current;
  return j;
}

// Clears the install flag on every way out.
struct InstallClaim {
  std::atomic<bool>& flag;
  ~InstallClaim() { flag.store(false); }
};

}  // namespace

bool ProgressPace::due() {
  core::MonoTime now = clock_.mono();
  if (last_ && now - *last_ < gap_) return false;
  last_ = now;
  return true;
}

Updater::Updater(UpdaterDeps deps) : deps_(std::move(deps)) {
  if (!deps_.clock) deps_.clock = &core::system_clock();
}

std::expected<std::optional<Release>, std::string> Updater::find_release(const UpdateConfig& config,
                                                                         std::stop_token stop) {
  auto running = parse_version(deps_.running_version);
  if (!running) return std::unexpected("the running version \"" + deps_.running_version + "\" is not a version");
  if (config.public_key.empty()) return std::unexpected(std::string(NOT_SET_UP_TEXT));
  QZ_TRY(key, parse_public_key(config.public_key));
  FetchOptions options;
  options.ca_file = config.ca_file;
  options.max_bytes = config.max_manifest_bytes;
  options.time_limit = config.manifest_time_limit;
  options.time_limit_text = std::string(MANIFEST_LATE_TEXT);
  options.clock = deps_.clock;
  options.stop = std::move(stop);
  options.accept = "application/json";
  options.user_agent = "quorvane-zeveru/" + deps_.running_version;
  options.status_text = "Update manifest request failed with status: ";
  QZ_TRY(text, deps_.fetch(config.manifest_url, options, {}, {}));
  QZ_TRY(release, parse_manifest(text));
  if (compare_versions(release.parsed, *running) <= 0) return std::optional<Release>();
  // A release that could never install is not offered: whatever of its
  // signature holds without the download is checked now.
  auto signature = parse_signature(release.signature);
  if (!signature) return std::unexpected("update manifest: " + signature.error());
  if (auto offer = verify_offer(key, *signature, release.version, deps_.running_version); !offer)
    return std::unexpected("update manifest: " + offer.error());
  return std::optional<Release>(std::move(release));
}

std::expected<Json, std::string> Updater::check(std::stop_token stop) {
  QZ_TRY(config, deps_.config());
  QZ_TRY(found, find_release(config, std::move(stop)));
  if (!found) return no_update_info(deps_.running_version);
  Json info = update_info(*found, deps_.running_version);
  std::lock_guard lock(pending_mutex_);
  pending_ = std::move(*found);
  return info;
}

std::chrono::milliseconds Updater::checker_tick(std::stop_token stop) {
  auto info = check(std::move(stop));
  if (info && (*info)["available"] == true && deps_.emit) deps_.emit("update-available", *info);
  return CHECK_PERIOD;
}

std::expected<void, std::string> Updater::install() {
  if (installing_.exchange(true)) return std::unexpected(std::string(INSTALL_RUNNING_TEXT));
  InstallClaim claim{installing_};
  std::optional<Release> release;
  {
    std::lock_guard lock(pending_mutex_);
    release.swap(pending_);
  }
  QZ_TRY(config, deps_.config());
  if (!release) {
    QZ_TRY(found, find_release(config));
    if (!found) return std::unexpected(std::string(NO_UPDATE_TEXT));
    release = std::move(found);
  }
  return install_release(config, *release);
}

std::expected<void, std::string> Updater::install_release(const UpdateConfig& config, const Release& release) {
  // Everything that can be refused before the download is refused first.
  auto running = parse_version(deps_.running_version);
  if (!running) return std::unexpected("the running version \"" + deps_.running_version + "\" is not a version");
  QZ_TRY(key, parse_public_key(config.public_key));
  QZ_TRY(signature, parse_signature(release.signature));
  // The key may have changed since the check that found the release.
  QZ_CHECK(verify_offer(key, signature, release.version, deps_.running_version));
  auto exe = deps_.executable ? deps_.executable() : std::nullopt;
  if (!exe) return std::unexpected(std::string("the running program's file cannot be found"));
  QZ_CHECK(check_install_folder(*exe));

  FetchOptions options;
  options.ca_file = config.ca_file;
  options.max_bytes = config.max_download_bytes;
  options.min_bytes_per_second = config.download_min_speed;
  options.speed_window = config.download_speed_window;
  options.clock = deps_.clock;
  options.accept = "application/octet-stream";
  options.user_agent = "quorvane-zeveru/" + deps_.running_version;
  options.status_text = std::string(DOWNLOAD_STATUS_TEXT);
  std::uint64_t got = 0;
  std::optional<std::uint64_t> total;
  std::uint64_t sent = UINT64_MAX;
  ProgressPace pace(*deps_.clock, PROGRESS_GAP);
  auto progress = [&] {
    sent = got;
    if (deps_.emit) deps_.emit("update-progress", Json{{"got", got}, {"total", total ? Json(*total) : Json(nullptr)}});
  };
  // The download goes to its file beside the binary as it comes, its digest
  // computed on the way, so memory stays small whatever the server sends.
  QZ_TRY(staged, StagedBinary::create(*exe));
  const bool prehashed = signature.algorithm == SignatureAlgorithm::Prehashed;
  FileDigest digest;
  QZ_CHECK(deps_.fetch(
      release.url, options,
      [&](std::uint64_t piece, std::optional<std::uint64_t> announced) {
        got += piece;
        total = announced;
        if (pace.due()) progress();
      },
      [&](std::string_view piece) -> std::expected<void, std::string> {
        if (prehashed) digest.update(piece);
        return staged.write(piece);
      }));
  if (sent != got) progress();  // the last one always goes

  // Verified before it is put in place.
  if (prehashed) {
    auto hash = digest.finish();
    if (!hash) return std::unexpected(std::string("release digest could not be computed"));
    QZ_CHECK(verify_release_digest(key, *hash, signature, release.version, deps_.running_version));
  } else {
    // The legacy algorithm signs the file itself: read through a mapping of it.
    auto bytes = staged.map();
    if (!bytes) return std::unexpected(std::string("the downloaded release cannot be read back"));
    QZ_CHECK(verify_release(key, *bytes, signature, release.version, deps_.running_version));
  }

  QZ_TRY(kept, replace_binary(*exe, staged));
  if (deps_.leftover_record) {
    // A binary an earlier update kept and no start removed since goes now;
    // without the note the one kept now merely stays beside the new one.
    remove_leftover(*deps_.leftover_record, *exe);
    (void)note_leftover(*deps_.leftover_record, kept);
  }
  std::vector<std::string> args = deps_.arguments ? deps_.arguments() : std::vector<std::string>{};
  if (args.empty()) args.push_back(exe->string());
  auto restarted = deps_.restart ? deps_.restart(*exe, args) : std::expected<void, std::string>{};
  if (!restarted) {
    (void)undo_replace(*exe, kept);
    std::error_code ec;
    if (deps_.leftover_record) std::filesystem::remove(*deps_.leftover_record, ec);
    return std::unexpected(restarted.error());
  }
  return {};
}

std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  std::string arg;
  std::size_t total = 0;
  while (std::getline(in, arg, '\0')) {
    total += arg.size() + 1;
    if (total > (1u << 20)) return {};
    args.push_back(arg);
  }
  return args;
}

}  // namespace qz::app::updater
