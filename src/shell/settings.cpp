#include "src/shell/settings.h"

#include <cmath>

#include "core/notices.h"
#include "core/store.h"
#include "core/try.h"
#include "core/ui_log.h"

namespace qz::app::shell {

namespace {

bool read_bool(const core::Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read_lang(const core::Json& v, std::string& out) {
  if (!v.is_string()) return false;
  out = v.get<std::string>();
  return true;
}

bool read_scale(const core::Json& v, double& out) {
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

bool read_optscale(const core::Json& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return true;
  }
  if (!v.is_number()) return false;
  out = v.get<double>();
  return true;
}

}  // namespace

std::optional<Settings> parse_settings(std::string_view text) {
  auto doc = core::parse_json(text);
  if (!doc) return std::nullopt;
  Settings s;
  if (doc->is_array()) {
    if (doc->size() != 6) return std::nullopt;
    const auto& a = *doc;
    if (!read_bool(a[0], s.close_to_tray) || !read_bool(a[1], s.quiet) || !read_lang(a[2], s.lang) ||
        !read_scale(a[3], s.scale) || !read_optscale(a[4], s.optscale) || !read_bool(a[5], s.live))
      return std::nullopt;
    return s;
  }
  if (!doc->is_object()) return std::nullopt;
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const std::string& key = it.key();
    const core::Json& v = it.value();
    bool ok = true;
    if (key == "close_to_tray")
      ok = read_bool(v, s.close_to_tray);
    else if (key == "quiet")
      ok = read_bool(v, s.quiet);
    else if (key == "lang")
      ok = read_lang(v, s.lang);
    else if (key == "scale")
      ok = read_scale(v, s.scale);
    else if (key == "optscale")
      ok = read_optscale(v, s.optscale);
    else if (key == "live")
      ok = read_bool(v, s.live);
    if (!ok) return std::nullopt;
  }
  return s;
}

core::Json settings_json(const Settings& s) {
  core::Json j = core::Json::object();
  j["close_to_tray"] = s.close_to_tray;
  j["quiet"] = s.quiet;
  j["lang"] = s.lang;
  j["scale"] = s.scale;
  j["optscale"] = s.optscale ? core::Json(*s.optscale) : core::Json(nullptr);
  j["live"] = s.live;
  return j;
}

std::string settings_text(const Settings& s) { return core::write_pretty(settings_json(s)); }

double applied_zoom(double stored) {
  if (!std::isfinite(stored) || stored < 0.25 || stored > 5.0) return 1.0;
  return stored;
}

Settings SettingsStore::load() {
  std::lock_guard lock(cache_mutex_);
  if (!cache_) {
    Settings s;
    if (path_) {
      // A few short members: a file this large is not settings, and is set
      // aside as damaged before the next save rather than read.
      auto bytes = core::read_file(*path_, SETTINGS_MAX_BYTES);
      if (bytes) {
        if (auto parsed = parse_settings(*bytes))
          s = std::move(*parsed);
        else
          set_aside_damaged("settings.json unreadable");
      } else if (bytes.error().problem == core::FileProblem::TooLarge) {
        set_aside_damaged("settings.json too large to be settings (" + bytes.error().message + ")");
      } else if (bytes.error().problem != core::FileProblem::Missing) {
        // A pipe, a folder, a device, or a file the system refuses to hand
        // over: nothing was read, so nothing is moved now (the trouble may
        // pass by the next start). The player hears of it, and a change made
        // meanwhile keeps it beside before the new file is written.
        keep_before_save_ = bytes.error().message;
        core::tell_unreadable_until_change(*path_, keep_before_save_);
      }
    }
    cache_ = std::move(s);
  }
  return *cache_;
}

void SettingsStore::set_aside_damaged(const std::string& why) {
  core::log_diag(why + "; using the defaults");
  // The hand-edited file is kept beside at once, under a name the player is
  // told of; one that cannot be moved stays until the next save tries again.
  if (!core::move_aside_damaged(*path_, why)) keep_before_save_ = why;
}

std::expected<void, std::string> SettingsStore::sync(const Settings& settings) {
  {
    std::lock_guard lock(cache_mutex_);
    if (!keep_before_save_.empty()) {
      cache_ = settings;
      return {};
    }
  }
  return save(settings);
}

std::expected<void, std::string> SettingsStore::save(const Settings& settings) {
  if (!path_) return std::unexpected(std::string("нет папки настроек"));
  std::error_code ec;
  std::filesystem::create_directories(path_->parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  std::string keep;
  {
    std::lock_guard lock(cache_mutex_);
    keep = keep_before_save_;
  }
  // The file the program could not read is kept beside, whatever it is (a
  // pipe or a folder is moved, never opened); a file that is gone meanwhile
  // has nothing left to keep.
  if (!keep.empty() && std::filesystem::symlink_status(*path_, ec).type() != std::filesystem::file_type::not_found) {
    QZ_CHECK(core::move_aside_damaged(*path_, keep));
  }
  // Whoever reads the new file must get the same from load(): the cache is
  // held from the write until it holds what was written (a close pressed the
  // moment the file says "quit" must quit).
  std::lock_guard lock(cache_mutex_);
  const std::string text = settings_text(settings);
  QZ_CHECK(write_ ? write_(*path_, text) : core::write_file_atomic(*path_, text));
  keep_before_save_.clear();
  cache_ = settings;
  return {};
}

}  // namespace qz::app::shell
