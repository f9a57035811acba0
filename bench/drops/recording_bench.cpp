// The loot snapshot that every counters poll takes, over loot members whose
// counter tables hold n ids, against a plain copy of the same member (the
// baseline): the snapshot should stay a constant multiple of the copy as n
// grows, i.e. linear in what was read.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/support/load_average.h"
#include "core/json.h"
#include "core/json_builder.h"
#include "src/drops/recording.h"

namespace {

using qz::core::Json;

Json make_loot(std::int64_t n) {
  Json loot = Json::object();
  Json cb = Json::object();
  for (int d = 0; d < 6; ++d) cb[std::to_string(d)] = Json{{"rev", 300 + d}, {"rank", 1 + d % 4}};
  loot["cb"] = cb;
  loot["hydra"] = Json{{"0", 3}, {"1", 4}, {"2", 5}, {"3", 6}};
  loot["chimera"] = Json{{"1", 3}, {"2", 4}};
  for (const char* table : {"items", "parts", "res"}) {
    qz::core::ObjectBuilder b(static_cast<std::size_t>(n));
    // Ids from 20000 up, then the ones the reward table counts at the end.
    for (std::int64_t i = 0; i < n; ++i) b.set(std::to_string(20000 + i), i);
    for (const char* id : {"2", "4", "101", "143", "800", "1002", "6740", "9200", "19001", "12001"}) b.set(id, 7);
    loot[table] = b.build();
  }
  loot["gear_id"] = 40123;
  return loot;
}

void BM_Baseline_CopyLoot(benchmark::State& state) {
  const Json loot = make_loot(state.range(0));
  for (auto _ : state) {
    Json copy = loot;
    benchmark::DoNotOptimize(copy);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LootSnapshot(benchmark::State& state) {
  const Json loot = make_loot(state.range(0));
  for (auto _ : state) {
    auto snap = qz::app::drops::loot_snapshot(loot, 1700000000000);
    benchmark::DoNotOptimize(snap);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_Baseline_CopyLoot)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_LootSnapshot)->Arg(1000)->Arg(10000)->Arg(100000);

}  // namespace

QZ_BENCHMARK_MAIN()
