// The counters read of a large account from the fake game, against the
// baseline of copying all of the fake game's readable memory once with
// process_vm_readv: the steady state (the account root cached in the
// session, as every poll after the first) and the cold read (the root found
// by a scan of private memory). The steady state runs every few seconds
// beside other polls and should cost well under 2 % of one copy.
//
// The account: 1,000 heroes, 300 mails, 400 opened quests, 600 soul types,
// and 256 MiB of other private memory for the scan to pass over.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "bench/support/fixture_failure.h"
#include "bench/support/load_average.h"
#include "bench/support/memory_copy.h"
#include "core/json.h"
#include "platform/process.h"
#include "reader/counters/counters.h"
#include "reader/memory/memory_source.h"
#include "tests/reader/counters_graph.h"

namespace {

using namespace qz;

struct Fixture {
  std::unique_ptr<test::CountersRun> run;

  Fixture() {
    test::CountersGraph g;
    test::full_account(g, test::FullAccountSize{1000, 300, 400, 600});
    core::Json scenario = g.scenario(64 * 1024 * 1024);
    scenario["blocks"].push_back({{"name", "rest"}, {"size", 256 * 1024 * 1024}, {"fill", {{"random", 5}}}});
    auto started = test::run_counters_scenario(g, scenario);
    if (!started) {
      bench::fixture_failed("the fake game", started.error());
    }
    run = std::move(*started);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_CopyReadableMemory(benchmark::State& state) {
  Fixture& f = fixture();
  const auto regions = f.run->process->list_regions();
  const auto pid = static_cast<pid_t>(f.run->game->pid());
  qz::bench::copy_baseline(state, pid, regions);
}

void read_once(benchmark::State& state, test::CountersRun& run) {
  auto doc = reader::read_counters(*run.process, *run.session, test::COUNTERS_NOW);
  if (!doc) {
    state.SkipWithError(reader::format_reader_error(doc.error()).c_str());
    return;
  }
  benchmark::DoNotOptimize(doc->size());
}

void BM_CountersSteadyState(benchmark::State& state) {
  Fixture& f = fixture();
  read_once(state, *f.run);  // finds and caches the root
  for (auto _ : state) read_once(state, *f.run);
  state.counters["heroes"] = 1000;
}

void BM_CountersColdRead(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    // A new session's caches: no root, no soul types.
    f.run->session->counters.root_instance.reset();
    f.run->session->counters.soul_types.reset();
    read_once(state, *f.run);
  }
}

BENCHMARK(BM_CopyReadableMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CountersSteadyState)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CountersColdRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

QZ_BENCHMARK_MAIN()
