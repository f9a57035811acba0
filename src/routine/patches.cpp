#include "src/routine/patches.h"

#include <algorithm>

#include "core/text.h"
#include "src/routine/files.h"

namespace qz::app::routine {

namespace {

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t next = begin;
    if (!is_unicode_space(core::next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = begin;  // end of the last code point that is not white space
  for (std::size_t pos = begin; pos < s.size();) {
    const char32_t c = core::next_code_point(s, pos);
    if (!is_unicode_space(c)) end = pos;
  }
  return s.substr(begin, end - begin);
}

template <typename T>
T clamp_to(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

bool is_line_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }

bool keeps_own_id(std::string_view id, std::string_view base) {
  if (id.empty() || id.size() > 40 || !id.starts_with(base)) return false;
  return std::all_of(id.begin(), id.end(), is_line_id_char);
}

// The schedule of a settings patch as routine_set stores it: bounded
// numbers and exactly the four default windows (the patch's, in its order,
// then the missing ones switched off).
std::expected<Schedule, std::string> bounded_schedule(const Json& value) {
  auto read = schedule_from_patch(value);
  if (!read) return std::unexpected("расписание: " + read.error());
  Schedule s = std::move(*read);
  s.idle_min = clamp_to<std::uint32_t>(s.idle_min, 3, 120);
  s.idle_gap_min = clamp_to<std::uint32_t>(s.idle_gap_min, 30, 1440);
  const auto defaults = default_windows();
  auto is_default_id = [&defaults](const std::string& id) {
    return std::any_of(defaults.begin(), defaults.end(), [&id](const Window& d) { return d.id == id; });
  };
  std::vector<Window> windows;
  for (auto& w : s.windows)
    if (is_default_id(w.id)) windows.push_back(std::move(w));
  for (auto d : defaults) {
    if (std::any_of(windows.begin(), windows.end(), [&d](const Window& w) { return w.id == d.id; })) continue;
    d.on = false;
    windows.push_back(std::move(d));
  }
  for (auto& w : windows) {
    w.offset_min = clamp_to<std::int32_t>(w.offset_min, -720, 720);
    w.span_min = clamp_to<std::uint32_t>(w.span_min, 15, 600);
  }
  s.windows = std::move(windows);
  return s;
}

std::optional<std::uint32_t> minute_cap(const Json& settings, std::string_view key, std::uint32_t lo,
                                        std::uint32_t hi) {
  const Json* v = core::find_member(settings, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  auto u = core::get_u64(*v);
  if (!u) return std::nullopt;  // negative: ignored
  return static_cast<std::uint32_t>(clamp_to<std::uint64_t>(*u, lo, hi));
}

std::expected<RoutineSettings, std::string> patched_settings(RoutineSettings s, const Json& patch) {
  if (!patch.is_object()) return s;
  if (const Json* schedule = core::find_member(patch, "schedule")) {
    auto sched = bounded_schedule(*schedule);
    if (!sched) return std::unexpected(sched.error());
    s.schedule = std::move(*sched);
  }
  if (auto v = minute_cap(patch, "run_max_min", 5, 120)) s.run_max_min = *v;
  if (auto v = minute_cap(patch, "day_max_min", 10, 600)) s.day_max_min = *v;
  return s;
}

std::optional<std::uint32_t> non_negative_option(const Json& opts, std::string_view key) {
  const Json* v = core::find_member(opts, key);
  if (!v || !v->is_number_integer()) return std::nullopt;
  auto u = core::get_u64(*v);
  if (!u) return std::nullopt;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*u, UINT32_MAX));
}

std::expected<void, std::string> apply_tasks(const Catalog& catalog, AccountCfg& cfg, const Json& tasks) {
  for (auto it = tasks.begin(); it != tasks.end(); ++it) {
    const std::string& id = it.key();
    const CatalogTask* task = find_task(catalog, id);
    if (!task) return std::unexpected("нет задачи «" + id + "»");
    TaskCfg& entry = cfg.tasks[id];
    const Json& value = it.value();
    if (!value.is_object()) continue;
    if (const Json* on = core::find_member(value, "on"); on && on->is_boolean()) {
      const bool want = on->get<bool>();
      if (task->planned && want) return std::unexpected("«" + task->title + "» ещё не готова");
      entry.on = want;
      if (want) {
        if (auto d = cfg.day.tasks.find(id); d != cfg.day.tasks.end()) {
          d->second.fails = 0;
          d->second.off = false;
        }
      }
    }
    if (const Json* opts = core::find_member(value, "opts"); opts && opts->is_object()) {
      if (!entry.opts.is_object()) entry.opts = Json::object();
      for (auto o = opts->begin(); o != opts->end(); ++o) {
        const auto decl = std::find_if(task->options.begin(), task->options.end(),
                                       [&o](const OptionDecl& d) { return d.key == o.key(); });
        if (decl == task->options.end()) return std::unexpected("неизвестный параметр «" + o.key() + "»");
        auto normalized = automation::normalize_option_value(*decl, o.value());
        if (!normalized) return std::unexpected(normalized.error());
        entry.opts[o.key()] = std::move(*normalized);
      }
    }
    // A battle task and its battle line are one thing on the page.
    if (task->group == "battle" && cfg.lines) {
      for (auto& line : *cfg.lines) {
        if (line.id != id) continue;
        if (entry.on) line.on = *entry.on;
        if (auto v = non_negative_option(entry.opts, "max_battles")) line.max_battles = *v;
        if (auto v = non_negative_option(entry.opts, "max_losses")) line.max_defeats = *v;
        break;
      }
    }
  }
  return {};
}

std::expected<std::vector<LineCfg>, std::string> checked_lines(const Catalog& catalog, const Json& value) {
  auto read = lines_from_patch(value);
  if (!read) return std::unexpected("бои: " + read.error());
  if (read->size() > MAX_LINES) return std::unexpected("не больше " + std::to_string(MAX_LINES) + " строк боёв");
  std::vector<LineCfg> lines;
  lines.reserve(read->size());
  for (auto& line : *read) {
    const Kind* kind = find_kind(catalog, line.kind);
    if (!kind) return std::unexpected("неизвестный вид боя «" + line.kind + "»");
    if (kind->planned && line.on) return std::unexpected("«" + kind->title + "» ещё не готово");
    const Target* target = nullptr;
    if (!kind->targets.empty()) {
      const std::string id = line.target.value_or(kind->targets.front().id);
      target = find_target(*kind, id);
      if (!target) return std::unexpected("«" + kind->title + "»: неизвестная цель «" + id + "»");
      line.target = id;
    } else {
      line.target.reset();
    }
    if (!kind->difficulties.empty()) {
      const std::string id = line.difficulty.value_or(kind->difficulties.front().id);
      if (!find_difficulty(*kind, id))
        return std::unexpected("«" + kind->title + "»: неизвестная сложность «" + id + "»");
      line.difficulty = id;
    } else {
      line.difficulty.reset();
    }
    const auto modes = allowed_line_modes(kind->modes, target);
    if (std::find(modes.begin(), modes.end(), line.mode) == modes.end()) line.mode = modes.front();
    const bool staged = kind->pick == "stage";
    if (staged) {
      const std::uint32_t max = std::max<std::uint32_t>(line_stage_count(*kind, target, line.difficulty), 1);
      const std::uint32_t step = line_stage_step(target);
      std::uint32_t stage = std::min(std::max(line.stage, step), max);
      stage -= stage % step;
      line.stage = std::max<std::uint32_t>(stage, 1);
    } else {
      line.stage = 0;
    }
    line.max_battles = std::min(line.max_battles, MAX_LINE_BATTLES);
    line.max_defeats = std::min(line.max_defeats, MAX_LINE_DEFEATS);
    if (staged && kind->down_up) {
      line.down_after = std::min(line.down_after, MAX_LINE_STEP);
      line.up_after = std::min(line.up_after, MAX_LINE_STEP);
    } else {
      line.down_after = 0;
      line.up_after = 0;
    }
    line.reserve = std::min(line.reserve, MAX_LINE_RESERVE);
    line.gems = kind->gems ? std::min(line.gems, MAX_LINE_GEMS) : 0;
    if (line.start_h && *line.start_h > 23) line.start_h = 23;
    auto taken = [&lines](const std::string& id) {
      return std::any_of(lines.begin(), lines.end(), [&id](const LineCfg& l) { return l.id == id; });
    };
    if (kind->task) {
      if (taken(*kind->task)) return std::unexpected("«" + kind->title + "» уже есть в списке");
      line.id = *kind->task;
    } else {
      const std::string base = line.target ? kind->id + "-" + *line.target : kind->id;
      if (!keeps_own_id(line.id, base)) line.id = base;
      for (unsigned n = 2; taken(line.id); ++n) line.id = base + "-" + std::to_string(n);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void apply_lines(AccountCfg& cfg, std::vector<LineCfg> lines) {
  for (const auto& line : lines) {
    if (!line.on) continue;
    const bool was_on = cfg.lines && std::any_of(cfg.lines->begin(), cfg.lines->end(),
                                                 [&line](const LineCfg& old) { return old.id == line.id && old.on; });
    if (was_on) continue;
    // A line switched on again starts the day without its failures.
    if (auto d = cfg.day.lines.find(line.id); d != cfg.day.lines.end()) d->second.fails = 0;
    if (auto t = cfg.day.tasks.find(line.id); t != cfg.day.tasks.end()) {
      t->second.fails = 0;
      t->second.off = false;
    }
  }
  cfg.lines = std::move(lines);
}

}  // namespace

Json routine_limits_json() {
  Json o = Json::object();
  o["lines"] = MAX_LINES;
  o["battles"] = MAX_LINE_BATTLES;
  o["defeats"] = MAX_LINE_DEFEATS;
  o["step"] = MAX_LINE_STEP;
  o["reserve"] = MAX_LINE_RESERVE;
  o["gems"] = MAX_LINE_GEMS;
  return o;
}

std::expected<Schedule, std::string> schedule_from_patch(const Json& value) { return read_schedule(value); }

std::expected<std::vector<Window>, std::string> windows_from_patch(const Json& value) { return read_windows(value); }

std::expected<std::vector<LineCfg>, std::string> lines_from_patch(const Json& value) {
  if (!value.is_array()) return std::unexpected(detail::invalid_type(value, "a sequence"));
  std::vector<LineCfg> out;
  out.reserve(value.size());
  for (const auto& e : value) {
    auto line = read_line_cfg(e);
    if (!line) return std::unexpected(line.error());
    out.push_back(std::move(*line));
  }
  return out;
}

std::vector<std::string> string_list_from_patch(const Json& items, std::size_t limit) {
  std::vector<std::string> out;
  if (!items.is_array()) return out;
  for (const auto& e : items) {
    if (out.size() >= limit) break;
    if (!e.is_string()) continue;
    auto text = core::take_code_points(trim_unicode(e.get_ref<const std::string&>()), 40);
    if (text.empty()) continue;
    out.emplace_back(text);
  }
  return out;
}

std::expected<void, std::string> routine_set(const std::filesystem::path& dir, const RoutineCatalog& catalog,
                                             std::string_view ak, const Json& patch) {
  auto key = routine_account_key(ak);
  if (!key) return std::unexpected("неизвестный аккаунт");
  // Under one hold of the files' lock: the settings and the account's file
  // are read afresh, every check runs, and only then is anything written.
  return update_account_cfg(dir, *key, [&](AccountCfg& cfg) -> std::expected<void, std::string> {
    std::optional<RoutineSettings> settings;
    if (patch.is_object()) {
      if (const Json* s = core::find_member(patch, "settings")) {
        auto loaded = detail::load_settings_locked(dir);
        auto changed = patched_settings(std::move(loaded.value), *s);
        if (!changed) return std::unexpected(changed.error());
        settings = std::move(*changed);
      }
      if (const Json* tasks = core::find_member(patch, "tasks"); tasks && tasks->is_object()) {
        if (auto r = apply_tasks(catalog.catalog, cfg, *tasks); !r) return r;
      }
      if (const Json* lines = core::find_member(patch, "lines")) {
        auto checked = checked_lines(catalog.catalog, *lines);
        if (!checked) return std::unexpected(checked.error());
        apply_lines(cfg, std::move(*checked));
      }
      if (const Json* skip = core::find_member(patch, "skip_list"); skip && skip->is_array())
        cfg.skip_list = string_list_from_patch(*skip, MAX_SKIP_LIST);
    }
    if (settings) {
      if (auto saved = detail::save_settings_locked(dir, *settings); !saved) return saved;
    }
    return {};
  });
}

std::expected<void, std::string> routine_line_reset(const std::filesystem::path& dir, std::string_view ak,
                                                    std::string_view line_id, std::string_view today) {
  return update_account_cfg(dir, ak, [&](AccountCfg& cfg) -> std::expected<void, std::string> {
    reset_day_if_new(cfg.day, today);
    cfg.day.lines.erase(std::string(line_id));
    if (auto t = cfg.day.tasks.find(std::string(line_id)); t != cfg.day.tasks.end()) {
      t->second.fails = 0;
      t->second.off = false;
    }
    return {};
  });
}

}  // namespace qz::app::routine
