#include "src/automation/run_state.h"

#include "core/flags.h"

namespace qz::app::automation {

namespace {
std::atomic<std::uint64_t> STOP_REQUESTS{0};

void put_counters(core::Json& out, const Counters& c) {
  out["battles"] = c.battles;
  out["wins"] = c.wins;
  out["losses"] = c.losses;
  out["gems_spent"] = c.gems_spent;
  out["tokens_bought"] = c.tokens_bought;
}
}  // namespace

void report_step(RunContext& ctx, std::string_view kind, std::string_view text) {
  ProgramProgress p;
  p.program = ctx.program.id;
  p.step = ctx.step_index;
  p.kind = std::string(kind);
  p.text = ctx.device.is_dry() ? "[проверка] " + std::string(text) : std::string(text);
  if (ctx.has_counters) p.counters = ctx.counters;
  if (ctx.progress) ctx.progress(p);
}

core::Json progress_json(const ProgramProgress& progress) {
  core::Json out = core::Json::object();
  out["program"] = progress.program;
  out["step"] = progress.step;
  out["kind"] = progress.kind;
  out["text"] = progress.text;
  if (progress.counters) put_counters(out, *progress.counters);
  return out;
}

core::Json result_json(std::string_view program_id, const ProgramResult& result) {
  core::Json out = core::Json::object();
  out["program"] = program_id;
  out["ok"] = !result.error.has_value();
  if (result.error) out["error"] = *result.error;
  out["taps"] = result.taps;
  out["dry_run"] = result.dry_run;
  if (result.statistics) put_counters(out, result.statistics->counters);
  return out;
}

ProgramClaim::ProgramClaim() : claimed_(!core::PROGRAM_RUNNING.exchange(true)) {}

ProgramClaim::~ProgramClaim() {
  if (claimed_) core::PROGRAM_RUNNING.store(false);
}

void request_stop() {
  STOP_REQUESTS.fetch_add(1);
  core::CLICKER_STOP.store(true);
  core::CLICKER_PAUSED.store(false);
}

std::uint64_t stop_requests() { return STOP_REQUESTS.load(); }

}  // namespace qz::app::automation
