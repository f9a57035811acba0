#pragma once
// A scripted world for the routine's runners: the counters document the
// game shows, a fight on or off, programs answered by handlers that change
// the counters as the game would, a clock that moves only by the runners'
// waits, and the stop request.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "src/routine/env.h"

namespace qz::test {

using app::automation::ProgramResult;
using app::automation::RunStatistics;
using core::Json;

inline constexpr std::uint64_t T0 = 1'714'557'600'000;  // 2024-05-01 10:00:00 UTC

struct ProgramCall {
  std::string id;
  Json options;
};

class FakeEnv final : public app::routine::RoutineEnv {
 public:
  using Handler = std::function<ProgramResult(const app::automation::Program&, const Json& options)>;

  std::optional<Json> counters;  // what the game shows; none: memory unreadable
  bool battle = false;
  bool stop = false;
  std::uint64_t clock_ms = T0;
  std::uint64_t program_ms = 5'000;         // time each program takes
  std::map<std::string, Handler> handlers;  // by program id; unknown ids succeed with one tap
  std::vector<ProgramCall> calls;
  std::vector<std::uint64_t> sleeps;
  int reads = 0;
  bool reverse_shuffle = false;
  std::optional<std::string> fail_all;  // every later program ends with this error (the game went away)
  std::function<void()> on_sleep;       // runs at each wait (a user's hand, a stop)

  std::optional<Json> game_state() override {
    ++reads;
    return counters;
  }
  bool battle_in_progress() override { return battle; }
  ProgramResult run_program(const app::automation::Program& program, const Json& options,
                            const app::automation::ProgressCallback&) override {
    if (stop) {
      ProgramResult r;
      r.error = "остановлено";
      return r;
    }
    calls.push_back({program.id, options});
    clock_ms += program_ms;
    if (fail_all) {
      ProgramResult r;
      r.error = *fail_all;
      return r;
    }
    auto it = handlers.find(program.id);
    if (it != handlers.end()) return it->second(program, options);
    ProgramResult r;
    r.taps = 1;
    return r;
  }
  std::uint64_t now() override { return clock_ms; }
  void sleep(std::uint64_t ms) override {
    sleeps.push_back(ms);
    clock_ms += ms;
    if (on_sleep) on_sleep();
  }
  bool stop_requested() override { return stop; }
  void shuffle(std::vector<std::size_t>& indices) override {
    if (reverse_shuffle) std::reverse(indices.begin(), indices.end());
  }

  std::vector<std::string> program_ids() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.id);
    return out;
  }

  // Sets a counter by path ("resources.energy", "mail.with_prize").
  void set(const std::string& path, const Json& value) {
    if (!counters) counters = Json::object();
    Json* at = &*counters;
    std::size_t start = 0;
    for (;;) {
      const auto dot = path.find('.', start);
      const std::string key = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
      if (dot == std::string::npos) {
        (*at)[key] = value;
        return;
      }
      if (!at->contains(key)) (*at)[key] = Json::object();
      at = &(*at)[key];
      start = dot + 1;
    }
  }
};

// A battle program's answer: the outcomes (1 win, 0 loss), their stage ids, a finish reason.
inline ProgramResult battles(std::vector<std::uint8_t> outcomes, std::vector<std::uint64_t> stages = {},
                             std::optional<std::string> reason = std::nullopt) {
  ProgramResult r;
  r.taps = static_cast<std::uint32_t>(outcomes.size()) * 3;
  RunStatistics s;
  s.outcomes = outcomes;
  s.stages = std::move(stages);
  s.finish_reason = std::move(reason);
  for (auto o : outcomes) {
    ++s.counters.battles;
    if (o == 1) ++s.counters.wins;
    if (o == 0) ++s.counters.losses;
  }
  r.statistics = s;
  return r;
}

// An account id hash whose key is `ak` (16 hex digits).
inline std::string id_hash_for(const std::string& ak) { return ak + std::string(48, '0'); }

}  // namespace qz::test
