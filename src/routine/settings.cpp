#include "src/routine/settings.h"

#include <array>

#include "src/routine/files.h"

namespace qz::app::routine {

using detail::Fault;
using detail::Field;

namespace {

constexpr std::array<std::string_view, 2> ANCHOR_NAMES = {"day", "clan_boss"};

std::optional<Fault> read_anchor_value(const Json& v, WindowAnchor& out) {
  if (!v.is_string()) return Fault{detail::invalid_type(v, "variant identifier"), {}};
  auto a = read_window_anchor(v.get_ref<const std::string&>());
  if (!a) return Fault{a.error(), {}};
  out = *a;
  return std::nullopt;
}

std::optional<Fault> read_window(const Json& v, Window& w) {
  const Field fields[] = {
      {"id", true, detail::text(w.id)},
      {"anchor", true, [&w](const Json& x) { return read_anchor_value(x, w.anchor); }},
      {"offset_min", true, detail::i32(w.offset_min)},
      {"span_min", true, detail::u32(w.span_min)},
      {"on", false, detail::boolean(w.on)},
  };
  return detail::read_record(v, fields, "struct Window");
}

detail::Setter windows_setter(std::vector<Window>& out) { return detail::list_of<Window>(out, read_window); }

std::optional<Fault> read_schedule_fault(const Json& v, Schedule& s) {
  s = Schedule{};
  const Field fields[] = {
      {"enabled", false, detail::boolean(s.enabled)},   {"idle_min", false, detail::u32(s.idle_min)},
      {"idle_any", false, detail::boolean(s.idle_any)}, {"idle_gap_min", false, detail::u32(s.idle_gap_min)},
      {"windows", false, windows_setter(s.windows)},    {"resume", false, detail::boolean(s.resume)},
  };
  return detail::read_record(v, fields, "struct Schedule");
}

std::string fault_text(const Fault& f) { return f.message; }

const detail::Shape& settings_shape() {
  // Every object of the document is a record: no key may come twice.
  return detail::all_records();
}

}  // namespace

Json window_json(const Window& w) {
  Json o = Json::object();
  o["id"] = w.id;
  o["anchor"] = std::string(anchor_name(w.anchor));
  o["offset_min"] = w.offset_min;
  o["span_min"] = w.span_min;
  o["on"] = w.on;
  return o;
}

std::string_view anchor_name(WindowAnchor anchor) { return ANCHOR_NAMES[static_cast<std::size_t>(anchor)]; }

std::expected<WindowAnchor, std::string> read_window_anchor(std::string_view text) {
  if (text == "day") return WindowAnchor::Day;
  if (text == "clan_boss") return WindowAnchor::ClanBoss;
  return std::unexpected(detail::unknown_variant(text, ANCHOR_NAMES));
}

std::vector<Window> default_windows() {
  return {
      {"before-reset", WindowAnchor::Day, -90, 75, true},
      {"after-reset", WindowAnchor::Day, 30, 120, false},
      {"after-cb", WindowAnchor::ClanBoss, 15, 120, false},
      {"before-cb", WindowAnchor::ClanBoss, -90, 75, false},
  };
}

std::expected<Schedule, std::string> read_schedule(const Json& value) {
  Schedule s;
  if (auto f = read_schedule_fault(value, s)) return std::unexpected(fault_text(*f));
  return s;
}

std::expected<std::vector<Window>, std::string> read_windows(const Json& value) {
  std::vector<Window> out;
  if (auto f = windows_setter(out)(value)) return std::unexpected(fault_text(*f));
  return out;
}

std::expected<RoutineSettings, std::string> read_routine_settings(const Json& value) {
  RoutineSettings s;
  const Field fields[] = {
      {"schedule", false, [&s](const Json& v) { return read_schedule_fault(v, s.schedule); }},
      {"run_max_min", false, detail::u32(s.run_max_min)},
      {"day_max_min", false, detail::u32(s.day_max_min)},
  };
  if (auto f = detail::read_record(value, fields, "struct RoutineSettings")) return std::unexpected(fault_text(*f));
  return s;
}

Json routine_settings_json(const RoutineSettings& settings) {
  const auto& s = settings.schedule;
  Json windows = Json::array();
  for (const auto& w : s.windows) windows.push_back(window_json(w));
  Json schedule = Json::object();
  schedule["enabled"] = s.enabled;
  schedule["idle_min"] = s.idle_min;
  schedule["idle_any"] = s.idle_any;
  schedule["idle_gap_min"] = s.idle_gap_min;
  schedule["windows"] = std::move(windows);
  schedule["resume"] = s.resume;
  Json doc = Json::object();
  doc["schedule"] = std::move(schedule);
  doc["run_max_min"] = settings.run_max_min;
  doc["day_max_min"] = settings.day_max_min;
  return doc;
}

std::string write_routine_settings(const RoutineSettings& settings) {
  return detail::write_pretty(routine_settings_json(settings));
}

detail::Loaded<RoutineSettings> detail::load_settings_locked(const std::filesystem::path& dir) {
  return detail::load_record_file<RoutineSettings>(dir / SETTINGS_FILE_NAME, settings_shape(), read_routine_settings);
}

std::expected<void, std::string> detail::save_settings_locked(const std::filesystem::path& dir,
                                                              const RoutineSettings& settings) {
  const auto path = dir / SETTINGS_FILE_NAME;
  auto loaded = load_settings_locked(dir);
  return save_routine_file(path, tmp_path_of(path), write_routine_settings(settings), loaded.state, loaded.problem);
}

RoutineSettings load_routine_settings(const std::filesystem::path& dir) {
  auto loaded = detail::load_settings_locked(dir);
  return loaded.state == detail::FileState::Ok ? std::move(loaded.value) : RoutineSettings{};
}

std::expected<void, std::string> save_routine_settings(const std::filesystem::path& dir,
                                                       const RoutineSettings& settings) {
  return update_routine_settings(dir, [&settings](RoutineSettings& s) -> std::expected<void, std::string> {
    s = settings;
    return {};
  });
}

std::expected<void, std::string> update_routine_settings(const std::filesystem::path& dir,
                                                         const SettingsChange& change) {
  return detail::update_record_file<RoutineSettings>(dir / SETTINGS_FILE_NAME, settings_shape(), read_routine_settings,
                                                     write_routine_settings, change);
}

}  // namespace qz::app::routine
