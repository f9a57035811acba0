// The routine catalog and the built-in programs are read and checked once
// per process; a page view uses the shared answer, a scheduler tick and a run
// take a copy of it. The baseline is a plain parse of the same bytes (the
// catalog's text and the eight program texts): a copy should cost no more
// than it, and the one first reading (read and check) a small multiple. The load average is printed beside the figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "core/json.h"
#include "src/automation/builtin_programs.h"
#include "src/routine/catalog.h"

namespace {

using namespace qz::app;

void BM_Baseline_ParseSameBytes(benchmark::State& state) {
  const auto& rows = automation::program_table();
  std::int64_t bytes = static_cast<std::int64_t>(routine::catalog_text().size());
  for (const auto& r : rows) bytes += static_cast<std::int64_t>(r.text.size());
  for (auto _ : state) {
    auto doc = qz::core::parse_json(routine::catalog_text());
    benchmark::DoNotOptimize(doc);
    for (const auto& r : rows) {
      auto p = qz::core::parse_json(r.text);
      benchmark::DoNotOptimize(p);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_LoadRoutineCatalog(benchmark::State& state) {
  for (auto _ : state) {
    auto c = routine::load_routine_catalog();
    if (!c) state.SkipWithError(c.error().c_str());
    benchmark::DoNotOptimize(c);
  }
}

void BM_FirstReadAndCheck(benchmark::State& state) {
  for (auto _ : state) {
    auto c = routine::load_routine_catalog(routine::catalog_text());
    if (!c) state.SkipWithError(c.error().c_str());
    benchmark::DoNotOptimize(c);
  }
}

void BM_ReadCatalogOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto c = routine::read_catalog(routine::catalog_text());
    benchmark::DoNotOptimize(c);
  }
}

void BM_BuiltinProgramsOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto p = automation::builtin_programs();
    benchmark::DoNotOptimize(p);
  }
}

BENCHMARK(BM_Baseline_ParseSameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadRoutineCatalog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstReadAndCheck)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadCatalogOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuiltinProgramsOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qz::bench::LoadReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}
