#include "src/routine/run_state.h"

#include <algorithm>
#include <limits>

#include "core/saturate.h"

namespace qz::app::routine {

MinuteCaps minute_caps(const RoutineSettings& settings) {
  return {std::clamp<std::uint64_t>(settings.run_max_min, 5, 120) * MINUTE_MS,
          std::clamp<std::uint64_t>(settings.day_max_min, 10, 600) * MINUTE_MS};
}

const Json* RunState::refresh_snapshot() {
  if (!(snapshot && fresh)) snapshot = env.game_state();
  fresh = false;
  return snapshot ? &*snapshot : nullptr;
}

bool RunState::time_left() {
  const std::uint64_t now = env.now();
  const std::uint64_t elapsed = now > start ? now - start : 0;
  return elapsed < caps.run_ms && core::saturating_add(elapsed, day_ms_at_start) < caps.day_ms;
}

void RunState::report(const std::optional<std::string>& task, std::string_view kind, std::string_view text) {
  RoutineProgress p;
  p.task = task;
  p.kind = std::string(kind);
  p.text = std::string(text);
  if (progress) progress(p);
}

ProgressCallback RunState::forward(const std::string& id) {
  return [this, id](const ProgramProgress& pp) {
    RoutineProgress p;
    p.task = id;
    p.kind = pp.kind;
    p.text = pp.text;
    if (pp.counters) {
      p.battles = pp.counters->battles;
      p.wins = pp.counters->wins;
      p.losses = pp.counters->losses;
    }
    if (progress) progress(p);
  };
}

std::string_view dry_prefix(const RunState& state) { return state.dry() ? "[проверка] " : ""; }

std::uint32_t add_u32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = core::saturating_add<std::uint64_t>(a, b);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
}

std::int64_t diff_i64(std::int64_t a, std::int64_t b) {
  if (auto d = core::checked_sub(a, b)) return *d;
  return a < b ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

}  // namespace qz::app::routine
