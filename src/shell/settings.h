#pragma once
// The app settings (settings.json in the roaming folder) and their
// process-wide cache.
//
// File: a JSON object in the stores' pretty form with the keys in the order
// of `Settings`; optscale is null when none. Reading takes a JSON object
// (missing keys default, unknown keys ignored, a key of the wrong type makes
// the whole file unreadable) or an array of the six values in order. lang and
// the numbers are used as written, unchecked. A damaged file (not settings,
// or larger than settings can be) gives the defaults and is moved aside as
// settings.json.bad when it is read (so a hand edit is never lost, and the
// player is told of the copy); one that cannot be moved is left alone until
// the next successful change moves it. A file that cannot be read at all (a
// pipe, a folder, a device, a file the system refuses) gives the defaults,
// is told once and left as it is: the player's next change keeps it beside
// before the new file is written, never over it. A start-up sync (a page
// handing the program its own copy of a value) is no change of the player's:
// it never writes over or sets aside a file the program could not read.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace qz::app::shell {

struct Settings {
  bool close_to_tray = true;
  bool quiet = false;
  std::string lang = "ru";
  double scale = 1.0;
  std::optional<double> optscale;
  bool live = true;
  bool operator==(const Settings&) const = default;
};

// None when the text is not a readable settings document.
std::optional<Settings> parse_settings(std::string_view text);
core::Json settings_json(const Settings& settings);
std::string settings_text(const Settings& settings);

// The zoom a view is given for a stored zoom value: values outside 0.25..5
// (a hand-edited file) are applied as 1.0; the stored value is kept.
double applied_zoom(double stored);

// The largest settings.json read: six short members fit in far less.
inline constexpr std::uint64_t SETTINGS_MAX_BYTES = 64 * 1024;

class SettingsStore {
 public:
  // Writes the file's bytes whole: the store helper's atomic write, unless a
  // test holds the write open to look at the store meanwhile.
  using Write = std::function<std::expected<void, std::string>(const std::filesystem::path&, std::string_view)>;

  // `path` is settings.json, none when there is no roaming folder.
  explicit SettingsStore(std::optional<std::filesystem::path> path, Write write = {})
      : path_(std::move(path)), write_(std::move(write)) {}

  // The current settings; the first call reads the file (setting a damaged
  // one aside, telling one it cannot read), later ones copy the cache.
  // Never fails.
  Settings load();

  const std::optional<std::filesystem::path>& path() const { return path_; }

  // Serialises whole changes (read, change, save): hold it across them.
  std::unique_lock<std::mutex> change_lock() { return std::unique_lock(change_mutex_); }

  // Writes the settings over the file (atomically) and replaces the cache;
  // on failure the cache and the file keep the old value.
  std::expected<void, std::string> save(const Settings& settings);

  // A sync of the program's copy with a page's at start: saved as above,
  // except while a file the program could not read (or a damaged one it
  // could not set aside) stands in settings.json's place: then only the
  // cache takes it, and the file stays as it is for the player's next change.
  std::expected<void, std::string> sync(const Settings& settings);

 private:
  void set_aside_damaged(const std::string& why);  // under cache_mutex_

  std::optional<std::filesystem::path> path_;
  Write write_;
  std::mutex change_mutex_;
  std::mutex cache_mutex_;
  std::optional<Settings> cache_;
  // Why the file in settings.json's place must be kept beside before the
  // next save writes there (a damaged one that could not be moved, one that
  // could not be read); empty when there is none.
  std::string keep_before_save_;
};

}  // namespace qz::app::shell
