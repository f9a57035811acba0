#include "src/live/live_loop.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include "core/flags.h"
#include "core/json_builder.h"
#include "core/json_release.h"
#include "core/ui_log.h"
#include "reader/account/extract.h"
#include "src/live/battle_tracker.h"
#include "src/live/counters_poll.h"
#include "src/live/reader_bridge.h"
#include "src/live/site_hooks.h"

namespace qz::app::live {

namespace {

enum : std::size_t { ID_HASH, HERO_COUNT, SILVER, GEMS, SHARDS, SUMMONED };

// A copy of object[key], or null when the value is not an object or lacks the key.
Json member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? Json(nullptr) : *it;
}

bool is_integer(const Json& v) { return v.is_number_integer(); }  // signed or unsigned

__int128 integer_value(const Json& v) {
  if (v.is_number_unsigned()) return static_cast<__int128>(v.get<std::uint64_t>());
  return static_cast<__int128>(v.get<std::int64_t>());
}

bool same_members_sorted(const Json& a, const Json& b) {
  using Entry = std::pair<std::string_view, const Json*>;
  auto entries = [](const Json& o) {
    std::vector<Entry> out;
    out.reserve(o.size());
    for (auto it = o.begin(); it != o.end(); ++it) out.emplace_back(it.key(), &*it);
    std::sort(out.begin(), out.end(), [](const Entry& x, const Entry& y) { return x.first < y.first; });
    return out;
  };
  auto ea = entries(a), eb = entries(b);
  for (std::size_t i = 0; i < ea.size(); ++i) {
    if (ea[i].first != eb[i].first || !same_json(*ea[i].second, *eb[i].second)) return false;
  }
  return true;
}

}  // namespace

LiveSnapshot LiveSnapshot::of(const Json& counters) {
  LiveSnapshot s;
  s.values[ID_HASH] = member(member(counters, "account"), "id_hash");
  s.values[HERO_COUNT] = member(member(counters, "heroes"), "count");
  const Json resources = member(counters, "resources");
  s.values[SILVER] = member(resources, "silver");
  s.values[GEMS] = member(resources, "gems");
  s.values[SHARDS] = member(counters, "shards");
  s.values[SUMMONED] = member(counters, "summoned");
  return s;
}

bool same_json(const Json& a, const Json& b) {
  if (is_integer(a) || is_integer(b)) return is_integer(a) && is_integer(b) && integer_value(a) == integer_value(b);
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::value_t::object: {
      if (a.size() != b.size()) return false;
      // Members in the same order (the usual case) compare in one pass.
      bool in_order = true;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia.key() != ib.key()) {
          in_order = false;
          break;
        }
        if (!same_json(*ia, *ib)) return false;
      }
      return in_order || same_members_sorted(a, b);
    }
    case Json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json(a[i], b[i])) return false;
      }
      return true;
    }
    default: return a == b;
  }
}

bool operator==(const LiveSnapshot& a, const LiveSnapshot& b) {
  for (std::size_t i = 0; i < a.values.size(); ++i) {
    if (!same_json(a.values[i], b.values[i])) return false;
  }
  return true;
}

Json live_flags(const LiveSnapshot& before, const LiveSnapshot& after) {
  auto differs = [&](std::size_t i) { return !same_json(before.values[i], after.values[i]); };
  Json out = Json::object();
  if (differs(ID_HASH)) core::append_member(out, "account", true);
  const Json& old_count = before.values[HERO_COUNT];
  const Json& new_count = after.values[HERO_COUNT];
  if (is_integer(old_count) && is_integer(new_count) && differs(HERO_COUNT)) {
    // Counts read from the game may be garbage: the difference saturates.
    const __int128 d = integer_value(new_count) - integer_value(old_count);
    constexpr __int128 lo = std::numeric_limits<std::int64_t>::min(), hi = std::numeric_limits<std::int64_t>::max();
    core::append_member(out, "heroes", static_cast<std::int64_t>(std::clamp(d, lo, hi)));
  }
  if (differs(SUMMONED) || differs(SHARDS)) core::append_member(out, "summons", true);
  if (differs(SILVER) || differs(GEMS)) core::append_member(out, "resources", true);
  return out;
}

namespace {

LiveLoopDeps with_clock(LiveLoopDeps deps) {
  if (deps.clock == nullptr) deps.clock = &system_live_clock();
  return deps;
}

}  // namespace

LiveLoop::LiveLoop(LiveLoopDeps deps, LivePeriods periods)
    : deps_(with_clock(std::move(deps))),
      periods_(periods),
      worker_(
          "live loop", [this] { return round(); }, *deps_.clock) {
  last_attempt_ = deps_.clock->mono();
}

bool LiveLoop::read_due(const LiveSnapshot& cur, bool have_box) {
  const std::int64_t since = whole_seconds_between(last_attempt_, deps_.clock->mono());
  if (!reference_ && have_box) {
    reference_ = cur;
    return false;
  }
  if (since < backoff_s_) return false;
  if (!have_box) return !(last_read_failed_ && since < periods_.failed_retry_wait.count());
  if (*reference_ == cur) return false;
  const LiveSnapshot& ref = *reference_;
  auto differs = [&](std::size_t i) { return !same_json(ref.values[i], cur.values[i]); };
  const bool big = differs(ID_HASH) || differs(HERO_COUNT) || differs(SUMMONED) || differs(SHARDS);
  const auto wait = big ? periods_.change_wait : periods_.resources_wait;
  // Too soon: the reference stays, so the change is seen again next tick.
  return since >= wait.count();
}

void LiveLoop::tick() {
  if (deps_.drops_changed != nullptr && deps_.drops_changed->exchange(false) && deps_.inject_drops) {
    deps_.inject_drops();
  }
  if (!deps_.live_enabled || !deps_.live_enabled()) {
    reference_.reset();
    return;
  }
  auto counters = deps_.poll ? deps_.poll() : std::nullopt;
  if (!counters) return;
  const Json id_hash = member(member(*counters, "account"), "id_hash");
  if (!member(*counters, "account").is_object() || id_hash.is_null()) return;
  const LiveSnapshot cur = LiveSnapshot::of(*counters);

  bool have_box = false;
  {
    auto box = deps_.box->lock();
    have_box = box->doc.has_value();
  }
  if (!read_due(cur, have_box)) return;

  // Never during a fight: the change stays pending for a later tick.
  if (deps_.battle) {
    auto report = deps_.battle();
    if (report) {
      if (!report->finished()) return;
    }
  }

  last_attempt_ = deps_.clock->mono();
  auto document = deps_.read_account();
  if (!document) {
    last_read_failed_ = true;
    const std::int64_t took = whole_seconds_between(last_attempt_, deps_.clock->mono());
    ++failures_in_row_;
    const std::int64_t max = periods_.failed_backoff_max.count();
    std::int64_t wait = took * periods_.failed_cost_factor;
    for (int i = 1; i < failures_in_row_ && wait < max; ++i) wait *= 2;
    backoff_s_ = std::min(wait, max);
    const std::string line =
        "live loop: full read failed after " + std::to_string(took) + " s (" + std::to_string(failures_in_row_) +
        " in a row): " + document.error() +
        (backoff_s_ > 0 ? "; next read in " + std::to_string(backoff_s_) + " s at the earliest" : std::string());
    if (deps_.log) {
      deps_.log(line);
    } else {
      core::log_diag(line);
    }
    deps_.events->emit("live-error", document.error());
    return;
  }
  last_read_failed_ = false;
  failures_in_row_ = 0;
  backoff_s_ = 0;
  const std::uint64_t now = deps_.clock->wall_ms();
  Json summary = summarize_box(*document, now);
  core::append_member(summary, "live", have_box && reference_ ? live_flags(*reference_, cur) : Json{{"first", true}});
  // The document it replaces (large) is freed after the lock is let go.
  auto replaced = store_box(*deps_.box, std::move(*document), now);
  if (replaced) core::release_json(*replaced);
  deps_.events->emit("box-updated", summary);
  if (deps_.send_box_to_optimizer) deps_.send_box_to_optimizer();
  reference_ = cur;
}

std::chrono::milliseconds LiveLoop::round() {
  try {
    tick();
  } catch (const std::exception& e) {
    core::log_diag(std::string("live loop: ") + e.what());
  } catch (...) {
    core::log_diag("live loop: unknown failure");
  }
  return periods_.tick;
}

void LiveLoop::step() {
  deps_.clock->sleep(periods_.tick);
  round();
}

void LiveLoop::start() {
  if (worker_.running()) return;
  last_attempt_ = deps_.clock->mono();
  on_exit_ = core::exit_list().add_worker("live loop", [this] { worker_.stop(); });
  worker_.start(periods_.tick);
}

void LiveLoop::stop() { worker_.stop(); }

void start_live_loop(shell::Events& events, std::function<bool()> live_enabled) {
  static std::once_flag started;
  std::call_once(started, [&] {
    LiveLoopDeps deps;
    deps.clock = &system_live_clock();
    deps.live_enabled = std::move(live_enabled);
    deps.poll = poll_counters;
    deps.battle = [] { return program_battle_tracker().poll(); };
    deps.read_account = [] {
      reader::AccountReadOptions options;
      options.as_build = game_access().as_build;
      options.processes = game_access().processes;
      // The live loop's reads send no progress texts.
      const reader::ProgressText discard_progress = [](std::string_view) {};
      return reader::extract_account(discard_progress, options);
    };
    deps.box = &box_store();
    deps.events = &events;
    deps.drops_changed = &core::DROPS_CHANGED;
    deps.send_box_to_optimizer = send_box_to_site;
    deps.inject_drops = inject_drops_to_site;
    static LiveLoop loop(std::move(deps));
    loop.start();
  });
}

}  // namespace qz::app::live
