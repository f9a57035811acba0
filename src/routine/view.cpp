#include "src/routine/view.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/boss_resets.h"
#include "core/calendar.h"
#include "core/flags.h"
#include "core/saturate.h"
#include "src/live/counters_poll.h"
#include "src/routine/folder.h"
#include "src/routine/patches.h"
#include "src/routine/stats.h"
#include "src/screen/ports.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::routine {

using shell::Access;
using shell::Answer;
using shell::Call;
using shell::Mode;

namespace {

constexpr std::uint64_t DAY = 86'400'000;

Json na_row(std::string_view id) {
  Json row = Json::object();
  row["id"] = id;
  row["state"] = "na";
  row["value"] = nullptr;
  return row;
}

// The integer-or-zero reading: a JSON integer in the signed range, else 0.
std::int64_t int_or_zero(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return 0;
  const Json* v = core::find_member(*object, key);
  return v ? core::get_i64(*v).value_or(0) : 0;
}

const Json* member_object(const Json* object, std::string_view key) {
  if (!object || !object->is_object()) return nullptr;
  const Json* v = core::find_member(*object, key);
  return v && v->is_object() ? v : nullptr;
}

// Seconds as milliseconds, saturated.
std::int64_t seconds_to_ms(std::int64_t s) {
  if (auto ms = core::checked_mul<std::int64_t>(s, 1000)) return *ms;
  return s < 0 ? INT64_MIN : INT64_MAX;
}

// A row of a counter that is spent today: "hot" while above 0, else "done".
Json count_row(std::string_view id, std::int64_t value, Json reset_at) {
  Json row = Json::object();
  row["id"] = id;
  row["state"] = value > 0 ? "hot" : "done";
  row["value"] = value;
  row["reset_at"] = std::move(reset_at);
  return row;
}

// A row of a resources member read strictly: "na" when it does not read.
Json key_row(const Json* counters, std::string_view id, std::string_view member, Json max, Json reset_at) {
  auto value = resource_reading(counters, member);
  if (!value) return na_row(id);
  Json row = Json::object();
  row["id"] = id;
  row["state"] = *value > 0 ? "hot" : "done";
  row["value"] = *value;
  row["max"] = std::move(max);
  row["reset_at"] = std::move(reset_at);
  return row;
}

Json token_row(const Json* counters, std::string_view id, std::string_view member) {
  auto value = resource_reading(counters, member);
  if (!value) return na_row(id);
  Json row = Json::object();
  row["id"] = id;
  row["state"] = *value >= 10 ? "hot" : *value > 0 ? "info" : "done";
  row["value"] = *value;
  row["reset_at"] = nullptr;
  return row;
}

std::optional<std::int64_t> needs_reading(Needs needs, const Json* counters) {
  if (!counters) return std::nullopt;
  return needs_count(needs, *counters);
}

const LineDay& line_day_of(const AccountCfg& account, const std::string& id) {
  static const LineDay empty;
  auto it = account.day.lines.find(id);
  return it == account.day.lines.end() ? empty : it->second;
}

Json collect_row(const Catalog& catalog, const AccountCfg& account, const Json* counters) {
  Json tasks = Json::array();
  bool readable = false;
  std::int64_t sum = 0;
  for (const auto& task : catalog.tasks) {
    if (task.group != "collect" || task.planned || !task_is_on(task, account)) continue;
    tasks.push_back(task.id);
    if (!task.needs) continue;
    if (auto n = needs_reading(*task.needs, counters)) {
      readable = true;
      sum = core::saturating_add<std::int64_t>(sum, *n);
    }
  }
  Json row = Json::object();
  row["id"] = "collect";
  row["kind"] = "collect";
  row["state"] = !readable ? "na" : sum > 0 ? "ready" : "done";
  row["value"] = sum;
  row["tasks"] = std::move(tasks);
  return row;
}

Json line_row(const Kind& kind, const LineCfg& line, const AccountCfg& account, const Json* counters,
              std::uint64_t now_ms) {
  const LineDay& day = line_day_of(account, line.id);
  LineState state = task_state_word(kind, line, day, counters, now_ms);
  if (state.word == "ready") {
    auto off = account.day.tasks.find(line.id);
    if (off != account.day.tasks.end() && off->second.off) state.word = "done";
  }
  const auto fuel = line_fuel_counter(kind, find_target(kind, line.target));
  const auto have = fuel ? resource_reading(counters, *fuel) : std::nullopt;
  Json row = Json::object();
  row["id"] = line.id;
  row["kind"] = line.kind;
  row["on"] = line.on;
  row["state"] = state.word;
  row["info"] = std::move(state.value);
  row["have"] = have ? Json(*have) : Json(nullptr);
  row["reserve"] = line.reserve;
  row["battles"] = day.battles;
  row["max"] = line.max_battles;
  row["wins"] = day.wins;
  row["losses"] = day.losses;
  row["stage"] = day.stage != 0 ? day.stage : line.stage;
  row["why"] = day.done ? Json(day.why) : Json(nullptr);
  row["live_check"] = kind.live_check;
  return row;
}

Json day_json(const DayState& day) {
  Json tasks = Json::object();
  for (const auto& [id, t] : day.tasks) tasks[id] = task_day_json(t);
  Json lines = Json::object();
  for (const auto& [id, l] : day.lines) lines[id] = line_day_json(l);
  Json o = Json::object();
  o["key"] = day.key;
  o["runs"] = day.runs;
  o["ms"] = day.ms;
  o["battles"] = day.battles;
  o["tasks"] = std::move(tasks);
  o["lines"] = std::move(lines);
  return o;
}

Json task_view(const CatalogTask& task, const AccountCfg& account, const std::vector<LineCfg>& lines,
               const Json* counters) {
  Json o = task_json(task);
  bool on = false;
  if (task.group == "battle") {
    for (const auto& line : lines)
      if (line.id == task.id && line.on) on = true;
  } else {
    on = task_is_on(task, account);
  }
  o["on"] = on;
  auto cfg = account.tasks.find(task.id);
  o["opts"] = cfg != account.tasks.end() && cfg->second.opts.is_object() ? cfg->second.opts : Json::object();
  auto day = account.day.tasks.find(task.id);
  o["today"] = task_day_json(day != account.day.tasks.end() ? day->second : TaskDay{});
  std::optional<std::int64_t> work;
  if (task.needs) work = needs_reading(*task.needs, counters);
  o["work"] = work ? Json(*work) : Json(nullptr);
  return o;
}

Json account_json(const std::string& ak, const Json* counters) {
  if (!counters || !counters->is_object()) return nullptr;
  const Json* acc = core::find_member(*counters, "account");
  if (!acc || (acc->is_object() && core::find_member(*acc, "error"))) return nullptr;
  const Json* level = acc->is_object() ? core::find_member(*acc, "level") : nullptr;
  Json o = Json::object();
  o["ak"] = ak;
  o["level"] = level ? *level : Json(nullptr);
  return o;
}

Json game_json(const screen::GameWindow& game) {
  const bool ratio_ok = game.client.h >= 1 &&
                        std::abs(static_cast<double>(game.client.w) / static_cast<double>(game.client.h) - 1.6) <= 0.04;
  Json client = Json::object();
  client["w"] = game.client.w;
  client["h"] = game.client.h;
  Json o = Json::object();
  o["running"] = game.running && game.hwnd != 0;
  o["foreground"] = game.foreground;
  o["ratio_ok"] = ratio_ok;
  o["client"] = std::move(client);
  return o;
}

std::uint64_t now_of(const ViewDeps& deps) { return deps.now_ms ? deps.now_ms() : core::now_ms(); }

}  // namespace

Json build_checklist(const Json* counters, std::uint64_t now) {
  const std::uint64_t today = now - now % DAY;
  const std::uint64_t midnight = today + DAY;
  Json rows = Json::array();

  // Mail.
  if (const Json* mail = counters_section(counters, "mail")) {
    Json row = count_row("mail", int_or_zero(mail, "with_prize"), nullptr);
    const Json* expiring = core::find_member(*mail, "expiring_24h");
    Json reset = std::move(row["reset_at"]);
    row.erase("reset_at");
    row["expiring"] = expiring ? *expiring : Json(nullptr);
    row["reset_at"] = std::move(reset);
    rows.push_back(std::move(row));
  } else {
    rows.push_back(na_row("mail"));
  }

  // Quests by period.
  const Json* quests = counters_section(counters, "quests");
  const Json* periodic = member_object(quests, "periodic");
  for (std::string_view period : {"daily", "weekly", "monthly"}) {
    const std::string id = "quests-" + std::string(period);
    if (!periodic) {
      rows.push_back(na_row(id));
      continue;
    }
    const Json* p = member_object(periodic, period);
    Json reset = period == "daily" ? Json(midnight) : Json(nullptr);
    if (p)
      if (const Json* r = core::find_member(*p, "reset_at"))
        if (auto s = core::get_i64(*r)) reset = seconds_to_ms(*s);
    rows.push_back(count_row(id, int_or_zero(p, "claimable"), std::move(reset)));
  }

  // Playtime chests.
  if (const Json* play = counters_section(counters, "playtime")) {
    const std::int64_t ready = int_or_zero(play, "ready");
    const std::int64_t taken = int_or_zero(play, "taken");
    const std::int64_t chests = int_or_zero(play, "chests");
    Json next_at = nullptr;
    if (const Json* n = core::find_member(*play, "next_in_s"))
      if (auto s = core::get_i64(*n))
        next_at = core::saturating_add<std::int64_t>(static_cast<std::int64_t>(std::min<std::uint64_t>(now, INT64_MAX)),
                                                     seconds_to_ms(std::max<std::int64_t>(*s, 0)));
    Json row = Json::object();
    row["id"] = "playtime";
    row["state"] = ready > 0 ? "hot" : (chests > 0 && taken >= chests) ? "done" : "wait";
    row["value"] = ready;
    row["taken"] = taken;
    row["max"] = chests;
    row["next_at"] = std::move(next_at);
    row["reset_at"] = midnight;
    rows.push_back(std::move(row));
  } else {
    rows.push_back(na_row("playtime"));
  }

  rows.push_back(key_row(counters, "cb", "cb_keys", nullptr, core::next_clan_boss_reset(now)));
  rows.push_back(token_row(counters, "arena", "arena_tokens"));
  rows.push_back(token_row(counters, "tag", "tag_tokens"));
  rows.push_back(key_row(counters, "hydra", "hydra_keys", 3, core::next_hydra_reset(now)));
  const core::ChimeraPhase chimera_phase = core::chimera_phase_at(now);
  Json chimera = key_row(counters, "chimera", "chimera_keys", 2, chimera_phase.next_change);
  // Outside the open days there is nothing to spend the keys on yet.
  if (chimera["state"] == "hot" && !chimera_phase.open) chimera["state"] = "wait";
  rows.push_back(std::move(chimera));

  if (auto energy = resource_reading(counters, "energy")) {
    Json row = Json::object();
    row["id"] = "energy";
    row["state"] = "info";
    row["value"] = *energy;
    row["reset_at"] = nullptr;
    rows.push_back(std::move(row));
  } else {
    rows.push_back(na_row("energy"));
  }

  if (auto n = needs_reading(Needs::Advanced, counters))
    rows.push_back(count_row("quests-advanced", *n, midnight));
  else
    rows.push_back(na_row("quests-advanced"));
  if (auto n = needs_reading(Needs::Pass, counters))
    rows.push_back(count_row("pass", *n, nullptr));
  else
    rows.push_back(na_row("pass"));

  for (std::string_view id : {"login", "gem-mine", "clan"}) {
    Json row = Json::object();
    row["id"] = id;
    row["state"] = "manual";
    row["value"] = nullptr;
    row["reset_at"] = midnight;
    rows.push_back(std::move(row));
  }
  return rows;
}

Json build_day_plan(const Catalog& catalog, const AccountCfg& account, const Json* counters, std::uint64_t now_ms) {
  Json plan = Json::array();
  plan.push_back(collect_row(catalog, account, counters));
  for (const auto& line : line_defaults(catalog, account)) {
    const Kind* kind = find_kind(catalog, line.kind);
    if (!kind) continue;  // a kind no longer in the catalog: listed in the view's lines only
    plan.push_back(line_row(*kind, line, account, counters, now_ms));
  }
  return plan;
}

std::uint64_t window_next_open(const Window& window, std::uint64_t now_ms) {
  const std::int64_t now = static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms, INT64_MAX / 2));
  const std::int64_t day0 = now - now % static_cast<std::int64_t>(DAY);
  const std::int64_t base =
      day0 + (window.anchor == WindowAnchor::ClanBoss ? static_cast<std::int64_t>(core::CLAN_BOSS_RESET_MS) : 0);
  for (int d = 0; d < 3; ++d) {
    const std::int64_t start =
        base + d * static_cast<std::int64_t>(DAY) + static_cast<std::int64_t>(window.offset_min) * 60'000;
    if (start > now) return static_cast<std::uint64_t>(start);
  }
  return 0;
}

Json build_routine_view(ViewInputs in) {
  const Catalog& catalog = *in.catalog;
  AccountCfg& account = in.account.cfg;
  const Json* counters = in.account.counters ? &*in.account.counters : nullptr;
  reset_day_if_new(account.day, core::format_day(in.now_ms));
  const std::vector<LineCfg> lines = line_defaults(catalog, account);

  Json kinds = Json::array();
  for (const auto& kind : catalog.kinds) kinds.push_back(kind_json(kind));
  Json line_list = Json::array();
  for (const auto& line : lines) line_list.push_back(line_json(line));
  Json tasks = Json::array();
  for (const auto& task : catalog.tasks) tasks.push_back(task_view(task, account, lines, counters));
  Json skip = Json::array();
  for (const auto& s : account.skip_list) skip.push_back(s);
  Json windows = Json::array();
  for (const auto& w : in.settings.schedule.windows) {
    Json o = window_json(w);
    o["next_open"] = window_next_open(w, in.now_ms);
    o["open"] = window_bounds(w, in.now_ms).has_value();
    windows.push_back(std::move(o));
  }

  Json view = Json::object();
  view["kinds"] = std::move(kinds);
  view["lines"] = std::move(line_list);
  view["plan"] = build_day_plan(catalog, account, counters, in.now_ms);
  view["stats_today"] = in.stats_today ? std::move(*in.stats_today) : Json(nullptr);
  view["limits"] = routine_limits_json();
  view["account"] = account_json(in.account.ak, counters);
  view["ak"] = in.account.ak;
  view["memory"] = counters_section(counters, "resources") != nullptr;
  view["checklist"] = build_checklist(counters, in.now_ms);
  view["tasks"] = std::move(tasks);
  view["skip_list"] = std::move(skip);
  view["today"] = day_json(account.day);
  view["settings"] = routine_settings_json(in.settings);
  view["windows"] = std::move(windows);
  view["paused"] = account.paused;
  view["running"] = in.running;
  view["confirmed"] = in.confirmed;
  view["game"] = game_json(in.game);
  view["foreign"] = in.foreign ? Json(*in.foreign) : Json(nullptr);
  view["now"] = in.now_ms;
  return view;
}

Json routine_get_task(const ViewDeps& deps) {
  const auto dir = deps.dir ? deps.dir() : std::nullopt;
  if (!dir || !routine_catalog()) return Json{{"error", "routine unavailable"}};
  const auto& catalog = routine_catalog();
  ViewInputs in;
  in.catalog = &catalog->catalog;
  in.account = load_account_cfg(*dir, deps.counters);
  if (deps.windows) {
    in.game = screen::find_game_window(*deps.windows);
    if (auto other = screen::find_process_by_name(*deps.windows, OTHER_BOT_NAMES)) in.foreign = other->second;
  }
  in.now_ms = now_of(deps);
  in.settings = load_routine_settings(*dir);
  // Today's sums, when the account's statistics hold today.
  if (auto stats = read_routine_stats(*dir, in.account.ak, 1, in.now_ms)) {
    const Json* list = core::find_member(*stats, "list");
    const Json* total = core::find_member(*stats, "total");
    if (list && list->is_array() && !list->empty() && total) in.stats_today = *total;
  }
  in.running = core::ROUTINE_RUNNING.load();
  in.confirmed = core::ROUTINE_CONFIRMED.load();
  return build_routine_view(std::move(in));
}

Json routine_checklist_task(const ViewDeps& deps) {
  std::optional<Json> counters;
  if (deps.counters) counters = deps.counters();
  return build_checklist(counters ? &*counters : nullptr, now_of(deps));
}

Json routine_plan_task(const ViewDeps& deps) {
  const auto dir = deps.dir ? deps.dir() : std::nullopt;
  if (!dir || !routine_catalog()) return nullptr;
  const auto& catalog = routine_catalog();
  CurrentAccount account = load_account_cfg(*dir, deps.counters);
  const std::uint64_t now = now_of(deps);
  reset_day_if_new(account.cfg.day, core::format_day(now));
  const bool running = core::ROUTINE_RUNNING.load();
  Json o = Json::object();
  o["ak"] = account.ak;
  o["running"] = running;
  o["plan"] = build_day_plan(catalog->catalog, account.cfg, account.counters ? &*account.counters : nullptr, now);
  o["now"] = now;
  return o;
}

void register_routine_view_commands(shell::CommandTable& table, ViewDeps deps) {
  // All three run the counters poll: off the event loop. A failed job
  // answers null, which the pages take as "keep what is shown".
  table.add({
      .name = "routine_get",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer { return routine_get_task(deps); },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "routine_checklist",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer { return routine_checklist_task(deps); },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "routine_plan",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer { return routine_plan_task(deps); },
      .substitute = shell::null_substitute,
  });
}

}  // namespace qz::app::routine

namespace qz::app::routine {
namespace {

const shell::SubsystemCommands registration("routine_view", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_routine_view_commands(table, {
                                            .dir = [&ctx] { return ctx.folders.sub("routine"); },
                                            .counters = [] { return live::poll_counters(); },
                                            .windows = screen::system_screen_ports().windows,
                                            .now_ms = ctx.clock,
                                        });
});

}  // namespace
}  // namespace qz::app::routine
