#pragma once
// The state one program run shares: the run flags and their scope guards,
// the run context handed to every step, progress records, the outcome, and
// `report_step`, the one way a step reports progress.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/automation/input_device.h"
#include "src/automation/program.h"

namespace qz::app::automation {

struct Counters {
  std::uint32_t battles = 0;
  std::uint32_t wins = 0;
  std::uint32_t losses = 0;
  std::uint32_t gems_spent = 0;
  std::uint32_t tokens_bought = 0;
  bool operator==(const Counters&) const = default;
};

struct ProgramProgress {
  std::string program;
  std::uint64_t step = 0;
  std::string kind;
  std::string text;
  std::optional<Counters> counters;  // exactly when the program has counting steps
  bool operator==(const ProgramProgress&) const = default;
};

using ProgressCallback = std::function<void(const ProgramProgress&)>;

struct RunStatistics {
  std::vector<std::uint8_t> outcomes;  // per battle: 1 win, 0 loss, 255 neither
  std::vector<std::uint64_t> stages;   // per battle: the stage id read from memory, 0 when none
  std::optional<std::string> finish_reason;
  Counters counters;
  bool operator==(const RunStatistics&) const = default;
};

struct ProgramResult {
  std::uint32_t taps = 0;
  bool dry_run = false;
  std::optional<std::string> error;
  std::optional<RunStatistics> statistics;
  bool operator==(const ProgramResult&) const = default;
};

struct RunContext {
  InputDevice& device;
  const Program& program;
  const core::Json& options;
  const ProgressCallback& progress;
  std::uint64_t step_index = 0;
  std::uint32_t taps = 0;
  std::uint32_t gem_budget = 0;
  std::uint32_t budget_spent = 0;
  bool has_counters = false;
  std::vector<std::uint8_t> battle_outcomes{};
  std::vector<std::uint64_t> battle_stages{};
  std::optional<std::string> finish_reason{};
  Counters counters{};
};

// Reports progress through the context's callback; a dry run's texts get the
// prefix "[проверка] ".
void report_step(RunContext& ctx, std::string_view kind, std::string_view text);

// The payload of the event "clicker".
core::Json progress_json(const ProgramProgress& progress);
// The payload of the event "clicker-done".
core::Json result_json(std::string_view program_id, const ProgramResult& result);

// The claim of PROGRAM_RUNNING for one run: taken with an exchange, released
// when the claim ends however the run ends (a refusal to claim leaves the
// flag alone).
class ProgramClaim {
 public:
  ProgramClaim();
  ~ProgramClaim();
  ProgramClaim(const ProgramClaim&) = delete;
  ProgramClaim& operator=(const ProgramClaim&) = delete;
  bool claimed() const { return claimed_; }

 private:
  bool claimed_ = false;
};

// A stop request: sets CLICKER_STOP, clears CLICKER_PAUSED, and counts the
// request, so that a run starting at the same moment can tell that a request
// came after it was asked for.
void request_stop();
std::uint64_t stop_requests();

}  // namespace qz::app::automation
