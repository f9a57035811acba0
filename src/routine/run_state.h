#pragma once
// The working state of one routine run, shared by the executor, the task
// runner and the battle-line runner: the run's inputs, the summary being
// built, the latest counters, the minute budgets and the failure count.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/saturate.h"
#include "src/routine/account_cfg.h"
#include "src/routine/catalog.h"
#include "src/routine/env.h"
#include "src/routine/records.h"
#include "src/routine/settings.h"

namespace qz::app::routine {

// The read-only inputs of a run.
struct RunContext {
  const Catalog& catalog;
  const std::vector<Program>& programs;
  const RoutineSettings& settings;
};

using ProgressFn = std::function<void(const RoutineProgress&)>;

inline constexpr std::uint64_t MINUTE_MS = 60'000;

struct MinuteCaps {
  std::uint64_t run_ms = 0;
  std::uint64_t day_ms = 0;
};
// run_max_min clamped to 5..120 and day_max_min to 10..600, in milliseconds.
MinuteCaps minute_caps(const RoutineSettings& settings);

struct RunState {
  RunState(RoutineEnv& env, const RunContext& context, const RunRequest& request, const ProgressFn& progress)
      : env(env), context(context), request(request), progress(progress) {}

  RoutineEnv& env;
  const RunContext& context;
  const RunRequest& request;
  const ProgressFn& progress;

  Program home;
  RunSummary summary;
  std::optional<Json> snapshot;  // the latest counters document
  bool fresh = false;            // still the one read at the start
  std::uint64_t start = 0;
  MinuteCaps caps;
  std::uint64_t day_ms_at_start = 0;  // today's DayState ms when the run began
  std::uint32_t fails_in_run = 0;
  bool ran = false;  // some item ran its navigation or its program

  bool dry() const { return request.dry; }
  // The first item uses the counters read at the start; every later item reads them anew.
  const Json* refresh_snapshot();
  // Time left in the run's and the day's budgets (never asked in dry runs).
  bool time_left();
  // Reports a progress line with no state or counts.
  void report(const std::optional<std::string>& task, std::string_view kind, std::string_view text);
  // The progress callback of a program run for the item `id`.
  ProgressCallback forward(const std::string& id);
};

// "[проверка] " in a dry run, else nothing.
std::string_view dry_prefix(const RunState& state);

// The pattern with each "{}" replaced by the next argument's text (numbers in decimal).
inline std::string to_text(std::string_view s) { return std::string(s); }
inline std::string to_text(const std::string& s) { return s; }
inline std::string to_text(const char* s) { return s; }
template <typename Int>
requires std::is_integral_v<Int> std::string to_text(Int v) { return std::to_string(v); }
template <typename... Args>
std::string fill(std::string_view pattern, const Args&... args) {
  const std::string texts[] = {std::string(), to_text(args)...};
  std::string out;
  std::size_t next = 1;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '{' && i + 1 < pattern.size() && pattern[i + 1] == '}' && next < sizeof...(Args) + 1) {
      out += texts[next++];
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Saturating helpers for counters and values read from memory.
std::uint32_t add_u32(std::uint32_t a, std::uint64_t b);
std::int64_t diff_i64(std::int64_t a, std::int64_t b);  // a - b, saturated

}  // namespace qz::app::routine
