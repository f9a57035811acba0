#pragma once
// The routine settings: one settings.json in the routine folder for the
// whole installation, with the schedule of automatic starts and the two
// minute caps of a run.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qz::app::routine {

using core::Json;

enum class WindowAnchor { Day, ClanBoss };          // 00:00 UTC, 10:00 UTC
std::string_view anchor_name(WindowAnchor anchor);  // "day", "clan_boss"
// The anchor of an exact text; the reader's message otherwise.
std::expected<WindowAnchor, std::string> read_window_anchor(std::string_view text);

struct Window {
  std::string id;
  WindowAnchor anchor = WindowAnchor::Day;
  std::int32_t offset_min = 0;
  std::uint32_t span_min = 0;
  bool on = false;
  bool operator==(const Window&) const = default;
};

// before-reset (day, -90, 75, on), after-reset (day, 30, 120, off),
// after-cb (clan_boss, 15, 120, off), before-cb (clan_boss, -90, 75, off).
std::vector<Window> default_windows();

struct Schedule {
  bool enabled = false;
  std::uint32_t idle_min = 10;
  bool idle_any = false;
  std::uint32_t idle_gap_min = 180;
  std::vector<Window> windows = default_windows();
  bool resume = true;
  bool operator==(const Schedule&) const = default;
};

struct RoutineSettings {
  Schedule schedule;
  std::uint32_t run_max_min = 20;
  std::uint32_t day_max_min = 90;
  bool operator==(const RoutineSettings&) const = default;
};

// The record readers over a parsed value (an object, or an array read by
// position); the first fault's message in the JSON reader's short forms.
std::expected<Schedule, std::string> read_schedule(const Json& value);
std::expected<std::vector<Window>, std::string> read_windows(const Json& value);
std::expected<RoutineSettings, std::string> read_routine_settings(const Json& value);

// A window as the file holds it: id, anchor, offset_min, span_min, on.
Json window_json(const Window& window);
// The settings as their file holds them (and as the routine view shows them).
Json routine_settings_json(const RoutineSettings& settings);

// The file's exact text: pretty JSON, two spaces, every member written in
// declaration order, no line break after the last brace.
std::string write_routine_settings(const RoutineSettings& settings);

// settings.json of the folder, or the full defaults when it is missing,
// unreadable or damaged anywhere (never fails, reports nothing).
RoutineSettings load_routine_settings(const std::filesystem::path& dir);

// Writes settings.json (through settings.tmp and a rename) under the routine
// files' lock. A damaged file is set aside first ("settings.json.bad", one
// log line); a file that exists but cannot be read is left alone and the
// save fails. Answers the failing step's error text.
std::expected<void, std::string> save_routine_settings(const std::filesystem::path& dir,
                                                       const RoutineSettings& settings);

// Read-modify-write under the routine files' lock: reads settings.json
// afresh, hands it to `change`, and saves it unless `change` answers an
// error (which is then the answer; nothing is written).
using SettingsChange = std::function<std::expected<void, std::string>(RoutineSettings&)>;
std::expected<void, std::string> update_routine_settings(const std::filesystem::path& dir,
                                                         const SettingsChange& change);

}  // namespace qz::app::routine
