#include "src/limit/commands.h"

#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "core/notices.h"
#include "core/try.h"
#include "src/offers/history.h"
#include "src/offers/live_source.h"
#include "src/offers/price_table.h"
#include "src/offers/refresh.h"
#include "src/shell/args.h"
#include "src/shell/context.h"

namespace qz::app::limit {

using shell::Access;
using shell::Answer;
using shell::Args;
using shell::Call;
using shell::Mode;

namespace {

constexpr double MAX_AMOUNT = 10'000'000;

HistoryBookCache& cache_of(const LimitDeps& deps) { return deps.cache ? *deps.cache : history_book_cache(); }

SpendPairs purchases(const LimitDeps& deps, const std::filesystem::path& folder) {
  return cache_of(deps).sum_period_spend(folder);
}

void announce(const LimitDeps& deps, const Json& state) {
  if (deps.events) deps.events->emit(SPEND_LIMIT_EVENT, state);
}

bool one_of(const Json& value, std::initializer_list<std::string_view> allowed) {
  auto text = core::get_string(value);
  if (!text) return false;
  for (auto a : allowed)
    if (*text == a) return true;
  return false;
}

// The notice of this run about the limit file, newest first: a file that
// was damaged or could not be read, whose limit is now the default one. (A
// folder that cannot be written is told under the folder's own path.)
std::optional<core::Notice> reset_notice(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / SPEND_LIMIT_FILE;
  auto all = core::notices().all();
  for (auto it = all.rbegin(); it != all.rend(); ++it)
    if (it->path == file) return *it;
  return std::nullopt;
}

// The id of the reset notice the player has answered by setting the limit
// again: from then on the tab no longer says it was reset.
std::mutex& answered_lock() {
  static std::mutex lock;
  return lock;
}
std::string& answered_reset() {
  static std::string id;
  return id;
}

// A limit reset this run because its file could not be used, and not set
// since: the state says so ("reset": why, and the name of the kept copy).
void add_reset(Json& state, const std::filesystem::path& folder) {
  auto notice = reset_notice(folder);
  if (!notice) return;
  {
    std::lock_guard lock(answered_lock());
    if (answered_reset() == notice->id) return;
  }
  Json reset = Json::object();
  reset["why"] = notice->detail;
  reset["kept"] = notice->kept.empty() ? std::string() : notice->kept.filename().string();
  state["reset"] = std::move(reset);
}

}  // namespace

std::expected<Limit, std::string> apply_limit_patch(Limit l, const Json& patch) {
  if (!patch.is_object()) return std::unexpected(std::string("patch must be an object"));
  bool clears_hide = false;
  for (const auto& [name, value] : patch.items()) {
    auto bad = [&] { return std::unexpected("bad value for " + name); };
    if (name == "on" || name == "always" || name == "unhide") {
      auto b = core::get_bool(value);
      if (!b) return bad();
      if (name == "on")
        l.on = *b;
      else if (name == "always")
        l.always = *b;
      else if (*b)
        l.hidden_until.reset();
    } else if (name == "amount") {
      auto a = value.is_number() ? core::get_f64(value) : std::nullopt;
      if (!a || !std::isfinite(*a) || !(*a > 0) || *a > MAX_AMOUNT) return bad();
      l.amount = std::round(*a * 100) / 100;
    } else if (name == "currency") {
      if (!one_of(value, {"rub", "usd"})) return bad();
      l.currency = value.get<std::string>();
    } else if (name == "period") {
      if (!one_of(value, {"day", "week", "month"})) return bad();
      l.period = value.get<std::string>();
    } else if (name == "near_pct") {
      auto n = core::get_i64(value);
      if (!n || *n < 1 || *n > 99) return bad();
      l.near_pct = static_cast<std::uint32_t>(*n);
    } else if (name == "tz_min") {
      auto n = core::get_i64(value);
      if (!n || *n < TZ_MIN_LOWEST || *n > TZ_MIN_HIGHEST) return bad();
      l.tz_min = *n;
    } else {
      return std::unexpected("unknown setting " + name);
    }
    if (name == "on" || name == "amount" || name == "currency" || name == "period" || name == "near_pct")
      clears_hide = true;
  }
  if (clears_hide) l.hidden_until.reset();
  return l;
}

Json spend_limit_get_task(const LimitDeps& deps, std::optional<std::int64_t> tz_min, bool fresh) {
  if (fresh && deps.refresh) deps.refresh();
  auto folder = deps.folder();
  if (!folder) return spend_status_off();
  SpendPairs pairs = purchases(deps, *folder);
  Limit limit;
  {
    std::lock_guard lock(spend_limit_lock());
    auto loaded = load_spend_limit(*folder);
    limit = loaded.limit;
    // The periods follow the page's clock, daylight-saving changes included.
    if (tz_min && *tz_min >= TZ_MIN_LOWEST && *tz_min <= TZ_MIN_HIGHEST && *tz_min != limit.tz_min) {
      limit.tz_min = *tz_min;
      (void)save_spend_limit(*folder, limit, loaded.damaged);
    }
  }
  Json state = spend_status(limit, pairs, deps.usd_rub, deps.now());
  add_reset(state, *folder);
  return state;
}

std::expected<Json, std::string> spend_limit_set_task(const LimitDeps& deps, const Json& patch) {
  auto folder = deps.folder();
  if (!folder) return std::unexpected(folder.error());
  Limit limit;
  {
    std::lock_guard lock(spend_limit_lock());
    auto loaded = load_spend_limit(*folder);
    auto patched = apply_limit_patch(loaded.limit, patch);
    if (!patched) return std::unexpected(patched.error());
    limit = std::move(*patched);
    auto saved = save_spend_limit(*folder, limit, loaded.damaged);
    if (!saved) return std::unexpected(saved.error());
  }
  // The player has set the limit again after its reset.
  if (auto notice = reset_notice(*folder)) {
    std::lock_guard lock(answered_lock());
    answered_reset() = notice->id;
  }
  Json state = spend_status(limit, purchases(deps, *folder), deps.usd_rub, deps.now());
  announce(deps, state);
  return state;
}

std::expected<Json, std::string> spend_limit_hide_task(const LimitDeps& deps) {
  auto folder = deps.folder();
  if (!folder) return std::unexpected(folder.error());
  SpendPairs pairs = purchases(deps, *folder);
  Limit limit;
  {
    std::lock_guard lock(spend_limit_lock());
    auto loaded = load_spend_limit(*folder);
    limit = loaded.limit;
    const std::int64_t now = deps.now();
    Json state = spend_status(limit, pairs, deps.usd_rub, now);
    limit.hidden_state = state["state"].get<std::string>();
    limit.hidden_until = spend_period_window(now, limit.period, effective_tz_min(limit)).end;
    auto saved = save_spend_limit(*folder, limit, loaded.damaged);
    if (!saved) return std::unexpected(saved.error());
  }
  Json state = spend_status(limit, pairs, deps.usd_rub, deps.now());
  add_reset(state, *folder);
  announce(deps, state);
  return state;
}

void register_limit_commands(shell::CommandTable& table, LimitDeps deps) {
  table.add({
      .name = "spend_limit_get",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(tz, args.opt_i64("tzMin"));
        QZ_TRY(fresh, args.opt_bool("fresh"));
        return spend_limit_get_task(deps, tz, fresh.value_or(false));
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "spend_limit_set",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call& call) -> Answer {
        QZ_TRY(patch, Args(call).any("patch"));
        return spend_limit_set_task(deps, patch);
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "spend_limit_hide",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [deps](const Call&) -> Answer { return spend_limit_hide_task(deps); },
      .substitute = shell::null_substitute,
  });
}

namespace {

const shell::SubsystemCommands registration("limit", [](shell::CommandTable& table, shell::ShellContext& ctx) {
  register_limit_commands(
      table, {
                 .folder = [folders = ctx.folders] { return offers::offers_dir(folders); },
                 .refresh = [folders = ctx.folders] { offers::offers_live(folders).refresh_offers(false); },
                 .usd_rub = offers::price_table().usd_rub,
                 .now = [&ctx] { return static_cast<std::int64_t>(ctx.clock() / 1000); },
                 .events = &ctx.events,
                 .cache = nullptr,
             });
});

}  // namespace

}  // namespace qz::app::limit
