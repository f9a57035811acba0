#include "src/routine/env.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/flags.h"
#include "src/automation/commands.h"
#include "src/automation/runner.h"
#include "src/automation/window_input.h"
#include "src/live/battle_tracker.h"
#include "src/live/counters_poll.h"

namespace qz::app::routine {

namespace {

constexpr auto PAUSE_POLL = std::chrono::milliseconds(150);
constexpr auto SLEEP_POLL = std::chrono::milliseconds(100);

ProgramResult stopped() {
  ProgramResult r;
  r.error = "остановлено";
  return r;
}

}  // namespace

bool battle_running(const Json& report) {
  if (!report.is_object()) return false;
  const Json* finished = core::find_member(report, "finished");
  return finished && finished->is_boolean() && !finished->get<bool>();
}

FlagRoutineEnv::FlagRoutineEnv(EnvPorts ports) : ports_(std::move(ports)) {
  if (!ports_.clock) ports_.clock = &core::system_clock();
}

std::optional<Json> FlagRoutineEnv::game_state() {
  if (!ports_.counters) return std::nullopt;
  return ports_.counters();
}

bool FlagRoutineEnv::battle_in_progress() { return ports_.battle && battle_running(ports_.battle()); }

ProgramResult FlagRoutineEnv::run_program(const Program& program, const Json& options,
                                          const ProgressCallback& progress) {
  while (core::CLICKER_PAUSED.load() && !core::ROUTINE_CANCEL.load()) ports_.clock->sleep(PAUSE_POLL);
  // The stop count is taken before the cancel check: a stop that lands after
  // the check still reaches the program, which keeps CLICKER_STOP set when
  // the count moved since.
  const std::uint64_t asked = automation::stop_requests();
  if (core::ROUTINE_CANCEL.load() || !ports_.execute) return stopped();
  return ports_.execute(program, options, progress, asked);
}

std::uint64_t FlagRoutineEnv::now() { return ports_.clock->wall_ms(); }

void FlagRoutineEnv::sleep(std::uint64_t ms) {
  const auto deadline = ports_.clock->mono() + std::chrono::milliseconds(ms);
  for (;;) {
    if (ports_.clock->mono() >= deadline && !core::CLICKER_PAUSED.load()) return;
    if (core::ROUTINE_CANCEL.load()) return;
    ports_.clock->sleep(SLEEP_POLL);
  }
}

bool FlagRoutineEnv::stop_requested() { return core::ROUTINE_CANCEL.load(); }

void FlagRoutineEnv::shuffle(std::vector<std::size_t>& indices) {
  if (!ports_.uniform) ports_.uniform = automation::system_uniform_source();
  for (std::size_t i = indices.size(); i > 1; --i) {
    const double u = ports_.uniform();
    auto j = static_cast<std::size_t>(std::floor(u * static_cast<double>(i)));
    j = std::min(j, i - 1);
    std::swap(indices[i - 1], indices[j]);
  }
}

EnvPorts system_env_ports() {
  EnvPorts ports;
  ports.counters = [] { return live::poll_counters(); };
  ports.battle = [] { return live::program_battle_tracker().tick(); };
  ports.execute = [](const Program& program, const Json& options, const ProgressCallback& progress,
                     std::uint64_t asked) {
    automation::DevicePorts device = automation::system_device_ports();
    // The battle steps read the fight and the counters through the live link.
    device.battle = [] { return live::program_battle_tracker().tick(); };
    device.game_state = [] {
      auto doc = live::poll_counters();
      return doc ? std::move(*doc) : Json(nullptr);
    };
    return automation::execute_program(program, options, progress, device, asked);
  };
  ports.clock = &core::system_clock();
  ports.uniform = automation::system_uniform_source();
  return ports;
}

void request_routine_stop() {
  core::ROUTINE_CANCEL.store(true);
  automation::request_stop();
}

RunningClaim::RunningClaim() : claimed_(!core::ROUTINE_RUNNING.exchange(true)) {}

RunningClaim::~RunningClaim() { release(); }

RunningClaim& RunningClaim::operator=(RunningClaim&& other) noexcept {
  if (this != &other) {
    release();
    claimed_ = other.claimed_;
    other.claimed_ = false;
  }
  return *this;
}

void RunningClaim::release() {
  if (claimed_) core::ROUTINE_RUNNING.store(false);
  claimed_ = false;
}

}  // namespace qz::app::routine
