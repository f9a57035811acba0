#pragma once
// The self-updater: the check that tells whether a newer release is offered
// and remembers it, the install that downloads, verifies and puts it in
// place of the running binary and restarts into it, and the background
// check's one round.
//
// Trust: the manifest alone is believed for nothing but the address of the
// download. The download must carry a minisign signature by the configured
// key whose signed trusted comment names the version offered, and that
// version must be newer than the running one; otherwise nothing is put in
// place. A release whose signature cannot hold (another key, an unsigned
// trusted comment, another version) is not even offered.

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "src/updater/config.h"
#include "src/updater/download.h"
#include "src/updater/manifest.h"

namespace qz::app::updater {

using core::Json;

// Ends the running program and starts `exe` with `args` (argv[0] first);
// answers only when that could not be done.
using Restart = std::function<std::expected<void, std::string>(const std::filesystem::path& exe,
                                                               const std::vector<std::string>& args)>;

// Sends one event to the pages.
using Emit = std::function<void(const std::string& event, const Json& payload)>;

struct UpdaterDeps {
  std::function<std::expected<UpdateConfig, std::string>()> config;
  std::string running_version;
  Fetch fetch = updater::fetch;
  Emit emit;
  core::Clock* clock = nullptr;  // the progress events' pace; the system clock when none
  // The running binary (resolved before anything is renamed); none when unknown.
  std::function<std::optional<std::filesystem::path>()> executable;
  // The arguments to start the new binary with (argv[0] first).
  std::function<std::vector<std::string>()> arguments;
  // Where the replaced binary is noted for the next start's clean-up; none:
  // not noted (it then stays).
  std::optional<std::filesystem::path> leftover_record;
  Restart restart;
};

inline constexpr std::chrono::milliseconds FIRST_CHECK_DELAY{10'000};
inline constexpr std::chrono::milliseconds CHECK_PERIOD{21'600'000};
inline constexpr std::chrono::milliseconds PROGRESS_GAP{100};

// The status text of a failed download, followed by the status.
inline constexpr std::string_view DOWNLOAD_STATUS_TEXT = "Download request failed with status: ";
inline constexpr std::string_view NO_UPDATE_TEXT = "обновлений нет";
// The answer of a check in a build with no update key configured; the pages
// know it by this exact text and tell it in the player's language.
inline constexpr std::string_view NOT_SET_UP_TEXT =
    "updates are not set up for this build (no update public key is set)";
inline constexpr std::string_view INSTALL_RUNNING_TEXT = "обновление уже устанавливается";
// Starts the text of a manifest that does not arrive within its time limit.
inline constexpr std::string_view MANIFEST_LATE_TEXT = "the update manifest did not arrive within the limit of ";

// Lets through at most one progress event per gap; the last one is sent by
// the caller in any case.
class ProgressPace {
 public:
  ProgressPace(core::Clock& clock, std::chrono::milliseconds gap) : clock_(clock), gap_(gap) {}
  bool due();

 private:
  core::Clock& clock_;
  std::chrono::milliseconds gap_;
  std::optional<core::MonoTime> last_;
};

class Updater {
 public:
  explicit Updater(UpdaterDeps deps);

  // `update_check`: {available true, version, current, notes, date} for a
  // newer release (which becomes the pending one), else {available false,
  // current}; an error text when the check failed. A stop asked of `stop`
  // ends the check's transfer at once.
  std::expected<Json, std::string> check(std::stop_token stop = {});

  // `update_install`: on success the program has been replaced by the new
  // one and this does not return (unless the restart is a test's); answers
  // the refusal or failure text otherwise.
  std::expected<void, std::string> install();

  // One round of the background check: emits "update-available" when a
  // newer release is offered, drops every other outcome; answers the wait
  // before the next round (counted from the end of this one). `stop` is the
  // checker's: its stop ends the round's transfer at once.
  std::chrono::milliseconds checker_tick(std::stop_token stop = {});

  bool installing() const { return installing_.load(); }

 private:
  // The newer release offered, none when there is none, or the check's error.
  std::expected<std::optional<Release>, std::string> find_release(const UpdateConfig& config,
                                                                  std::stop_token stop = {});
  std::expected<void, std::string> install_release(const UpdateConfig& config, const Release& release);

  UpdaterDeps deps_;
  std::mutex pending_mutex_;
  std::optional<Release> pending_;
  std::atomic<bool> installing_{false};
};

// The arguments this process was started with, argv[0] first
// (/proc/self/cmdline); empty when they cannot be read.
std::vector<std::string> process_arguments();

}  // namespace qz::app::updater
