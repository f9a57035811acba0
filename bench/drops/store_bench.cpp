// Writing a drop store of 4,000 events, the size a year of daily farming
// reaches, against the baseline of a plain dump of the same document by the
// JSON library (the tree already built, only printed): the store's writer
// prints straight from its records and should cost at most a small multiple
// of the dump.

#include <benchmark/benchmark.h>

#include <string>

#include "core/json.h"
#include "src/drops/store.h"

namespace {

using qz::app::drops::Chest;
using qz::app::drops::Event;
using qz::app::drops::Store;

const Store& store() {
  static const Store s = [] {
    Store out;
    out.v = 1;
    out.t0 = 1700000000000;
    out.level = 70;
    const char* bosses[] = {"clan_boss", "hydra", "chimera"};
    const char* diffs[] = {"ultra", "nightmare", "brutal", "hard"};
    for (int i = 0; i < 4000; ++i) {
      Event e;
      e.t = out.t0 + static_cast<std::uint64_t>(i) * 7'200'000;
      for (int c = 0; c < 1 + i % 3; ++c) {
        Chest chest{bosses[(i + c) % 3], diffs[(i + c) % 4], 100 + i, std::nullopt};
        if (c == 0) chest.rank = static_cast<std::uint8_t>(1 + i % 4);
        e.chests.push_back(chest);
      }
      for (int k = 0; k < 6; ++k) e.loot["i" + std::to_string(1000 + (i * 7 + k) % 90)] = 1 + (i + k) % 40;
      e.loot["slv"] = 60000 + i;
      e.seen = i % 5 != 0;
      if (i % 2) e.via = "routine";
      out.events.push_back(std::move(e));
    }
    for (int i = 0; i < 500; ++i) out.ids.push_back("clan_boss:ultra:" + std::to_string(100 + i));
    return out;
  }();
  return s;
}

void BM_Baseline_PlainDump(benchmark::State& state) {
  const qz::core::Json doc = qz::core::Json::parse(qz::app::drops::write_drop_store(store()));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = doc.dump();
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

void BM_WriteDropStore(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = qz::app::drops::write_drop_store(store());
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes * state.iterations()));
}

BENCHMARK(BM_Baseline_PlainDump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDropStore)->Unit(benchmark::kMillisecond);

}  // namespace
