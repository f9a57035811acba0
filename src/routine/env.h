#pragma once
// The routine's hold on the world: the seven operations through which a run
// reads the game, runs programs, tells the time, waits, hears a stop and
// shuffles (`RoutineEnv`), the program's one implementation of them over the
// counters poll, the battle tracker, the automation engine and the routine
// flags, and the claim of ROUTINE_RUNNING.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "src/automation/program.h"
#include "src/automation/run_state.h"

namespace qz::app::routine {

using automation::Program;
using automation::ProgramProgress;
using automation::ProgramResult;
using automation::ProgressCallback;
using core::Json;

class RoutineEnv {
 public:
  virtual ~RoutineEnv() = default;
  // The counters document, or none when the game cannot be read.
  virtual std::optional<Json> game_state() = 0;
  // A fight is on: the battle report's "finished" is the JSON value false.
  virtual bool battle_in_progress() = 0;
  // Runs one program; waits while the run is paused, and starts nothing
  // once the routine is cancelled ("остановлено").
  virtual ProgramResult run_program(const Program& program, const Json& options, const ProgressCallback& progress) = 0;
  // Unix milliseconds.
  virtual std::uint64_t now() = 0;
  // Waits; a pause stretches the wait until it is lifted, a cancel cuts it short.
  virtual void sleep(std::uint64_t ms) = 0;
  virtual bool stop_requested() = 0;
  // A uniform permutation in place.
  virtual void shuffle(std::vector<std::size_t>& indices) = 0;
};

// What the program's implementation is built on; tests hand in a simulated
// desktop's engine and a fake clock.
struct EnvPorts {
  std::function<std::optional<Json>()> counters;  // the shared counters poll
  std::function<Json()> battle;                   // the battle report, null when none
  // The automation engine's run; `asked_at_stop_count` as execute_program takes it.
  std::function<ProgramResult(const Program&, const Json& options, const ProgressCallback&,
                              std::uint64_t asked_at_stop_count)>
      execute;
  core::Clock* clock = nullptr;
  std::function<double()> uniform;  // uniform in [0, 1)
};

// The implementation over the flags ROUTINE_CANCEL and CLICKER_PAUSED. It
// holds no state of its own beyond its ports.
class FlagRoutineEnv final : public RoutineEnv {
 public:
  explicit FlagRoutineEnv(EnvPorts ports);
  std::optional<Json> game_state() override;
  bool battle_in_progress() override;
  ProgramResult run_program(const Program& program, const Json& options, const ProgressCallback& progress) override;
  std::uint64_t now() override;
  void sleep(std::uint64_t ms) override;
  bool stop_requested() override;
  void shuffle(std::vector<std::size_t>& indices) override;

 private:
  EnvPorts ports_;
};

// True when the battle report is an object whose "finished" is the JSON value false.
bool battle_running(const Json& report);

// The program's ports: the live link's counters poll and battle tracker, the
// automation engine on the real desktop, the system clock and random source.
EnvPorts system_env_ports();

// The stop of the routine: ROUTINE_CANCEL first, then the program's stop
// (CLICKER_STOP set, CLICKER_PAUSED cleared, the request counted), so that a
// program starting at that moment cannot miss it.
void request_routine_stop();

// The claim of ROUTINE_RUNNING: taken by one atomic exchange; the flag is
// cleared when the claim that took it ends (moved claims carry it along), so
// a run that throws or a thread that cannot start never leaves it set.
class RunningClaim {
 public:
  RunningClaim();  // tries to claim
  ~RunningClaim();
  RunningClaim(RunningClaim&& other) noexcept : claimed_(other.claimed_) { other.claimed_ = false; }
  RunningClaim& operator=(RunningClaim&& other) noexcept;
  RunningClaim(const RunningClaim&) = delete;
  RunningClaim& operator=(const RunningClaim&) = delete;
  bool claimed() const { return claimed_; }
  void release();

 private:
  bool claimed_ = false;
};

}  // namespace qz::app::routine
