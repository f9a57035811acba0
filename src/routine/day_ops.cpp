#include "src/routine/day_ops.h"

#include <algorithm>

#include "core/account_key.h"
#include "core/calendar.h"
#include "src/routine/folder.h"

namespace qz::app::routine {

namespace {

constexpr std::int64_t DAY = 86'400'000;
constexpr std::int64_t HOUR = 3'600'000;

// A non-negative JSON integer that fits 32 bits unsigned, or none.
std::optional<std::uint32_t> small_count(const Json* value) {
  if (!value) return std::nullopt;
  auto v = core::get_u64(*value);
  if (!v || !value->is_number_integer() || *v > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

std::uint32_t arena_limit(const CatalogTask& task, const TaskCfg* cfg, std::string_view key) {
  if (cfg)
    if (auto v = small_count(core::find_member(cfg->opts, key))) return *v;
  for (const auto& opt : task.options)
    if (opt.key == key) {
      if (auto v = small_count(&opt.default_value)) return *v;
      break;
    }
  return 0;
}

int kind_rank(std::string_view kind) {
  if (kind == "clan-boss") return 0;
  if (kind == "arena-classic") return 1;
  if (kind == "arena-tag") return 2;
  return 3;
}

}  // namespace

const Json* counters_section(const Json* counters, std::string_view name) {
  if (!counters || !counters->is_object()) return nullptr;
  const Json* section = core::find_member(*counters, name);
  if (!section || !section->is_object() || core::find_member(*section, "error")) return nullptr;
  return section;
}

std::optional<std::int64_t> resource_reading(const Json* counters, std::string_view name) {
  const Json* resources = counters_section(counters, "resources");
  if (!resources) return std::nullopt;
  const Json* value = core::find_member(*resources, name);
  if (!value || !value->is_number_integer()) return std::nullopt;
  return core::get_i64(*value);
}

CurrentAccount load_account_cfg(const std::filesystem::path& dir,
                                const std::function<std::optional<Json>()>& counters) {
  CurrentAccount out;
  if (counters) out.counters = counters();
  std::optional<std::string> key;
  if (out.counters) key = core::account_key_of(*out.counters);
  out.ak = key ? *key : std::string(NOMEM_KEY);
  out.cfg = read_account_cfg(dir, out.ak);
  return out;
}

std::vector<LineCfg> line_defaults(const Catalog& catalog, const AccountCfg& account) {
  if (account.lines) return *account.lines;
  std::vector<LineCfg> lines;
  for (const auto& kind : catalog.kinds) {
    if (kind.planned) continue;
    LineCfg line;
    line.id = kind.id;
    line.kind = kind.id;
    line.stage = 1;
    line.max_battles = 10;
    line.max_defeats = kind.max_defeats;
    if (kind.task) {
      line.stage = 0;
      const TaskCfg* cfg = nullptr;
      if (auto it = account.tasks.find(*kind.task); it != account.tasks.end()) cfg = &it->second;
      line.on = cfg && cfg->on.value_or(false);
      const CatalogTask* task = find_task(catalog, *kind.task);
      line.max_battles = task ? arena_limit(*task, cfg, "max_battles") : 0;
      line.max_defeats = task ? arena_limit(*task, cfg, "max_losses") : 0;
    } else if (kind.id == "clan-boss") {
      line.difficulty = "brutal";
      line.stage = 0;
      line.max_battles = 0;
    } else if (kind.id == "dungeon") {
      line.id = "dungeon-dragon";
      line.target = "dragon";
      line.difficulty = "normal";
      line.stage = 10;
      line.down_after = 2;
      line.up_after = 3;
    } else {
      continue;
    }
    lines.push_back(std::move(line));
  }
  std::ranges::stable_sort(lines, {}, [](const LineCfg& l) { return kind_rank(l.kind); });
  return lines;
}

LineState task_state_word(const Kind& kind, const LineCfg& line, const LineDay& day, const Json* counters,
                          std::uint64_t now_ms) {
  if (kind.planned) return {"planned", nullptr};
  if (!line.on) return {"off", nullptr};
  if (day.done || day.fails > 1) return {"done", day.why.empty() ? day.note : day.why};
  if (line.start_h) {
    const std::uint64_t midnight = now_ms - now_ms % static_cast<std::uint64_t>(DAY);
    const std::uint64_t start = midnight + static_cast<std::uint64_t>(*line.start_h) * HOUR;
    if (now_ms < start) return {"waiting", start};
  }
  if (!counters) return {"na", nullptr};
  const auto fuel = line_fuel_counter(kind, find_target(kind, line.target));
  const auto have = fuel ? resource_reading(counters, *fuel) : std::nullopt;
  if (!have) return {"na", nullptr};
  const std::int64_t reserve = line.reserve;
  const std::int64_t avail = *have > reserve ? *have - reserve : 0;
  if (avail > 0) return {"ready", avail};
  return {"empty", nullptr};
}

std::optional<std::string> window_bounds(const Window& window, std::uint64_t t) {
  const auto now = static_cast<std::int64_t>(std::min<std::uint64_t>(t, INT64_MAX / 2));
  const std::int64_t day0 = now - now % DAY;
  const std::int64_t base = day0 + (window.anchor == WindowAnchor::ClanBoss ? 10 * HOUR : 0);
  for (const std::int64_t shift : {-DAY, std::int64_t{0}, DAY}) {
    const std::int64_t start = base + shift + static_cast<std::int64_t>(window.offset_min) * 60'000;
    const std::int64_t end = start + static_cast<std::int64_t>(window.span_min) * 60'000;
    if (start <= now && now < end) {
      const std::int64_t anchor_day = base + shift;
      return window.id + "@" + core::format_day(anchor_day < 0 ? 0 : static_cast<std::uint64_t>(anchor_day));
    }
  }
  return std::nullopt;
}

}  // namespace qz::app::routine
