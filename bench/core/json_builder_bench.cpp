// Building one JSON object of n members keyed by game ids (as the reader
// builds resources, skills, shards, summon counts): the linear builder at
// 10,000, 40,000 and 160,000 members, against the ordered object's own
// insert (the baseline, which searches every key it holds) at the smaller
// sizes. "per_entry" should stay flat for the builder.
//
// Reading such an object from a file: the strict reader over an object of n
// members against the same reader over an array of the same n values (the
// baseline: no member names to look up). "per_entry" of both should stay flat
// and their ratio near 1 at every size.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/support/load_average.h"
#include "core/json.h"
#include "core/json_builder.h"
#include "platform/heap.h"

namespace {

using qz::core::Json;

std::vector<std::string> keys(std::int64_t n) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (std::int64_t i = 0; i < n; ++i) out.push_back(std::to_string(100000 + i * 7));
  return out;
}

// Seconds per member, printed with an SI prefix ("52n" is 52 ns).
void per_entry(benchmark::State& state) {
  state.counters["per_entry"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ObjectBuilder(benchmark::State& state) {
  const auto k = keys(state.range(0));
  for (auto _ : state) {
    qz::core::ObjectBuilder b(k.size());
    for (std::size_t i = 0; i < k.size(); ++i) b.set(k[i], static_cast<std::int64_t>(i));
    Json built = b.build();
    benchmark::DoNotOptimize(built);
  }
  per_entry(state);
}

void BM_OrderedInsert(benchmark::State& state) {
  const auto k = keys(state.range(0));
  for (auto _ : state) {
    Json built = Json::object();
    for (std::size_t i = 0; i < k.size(); ++i) built[k[i]] = static_cast<std::int64_t>(i);
    benchmark::DoNotOptimize(built);
  }
  per_entry(state);
}

std::string object_text(const std::vector<std::string>& k) {
  std::string out = "{";
  for (std::size_t i = 0; i < k.size(); ++i) out += (i ? ",\"" : "\"") + k[i] + "\":" + std::to_string(i);
  return out + "}";
}

std::string array_text(const std::vector<std::string>& k) {
  std::string out = "[";
  for (std::size_t i = 0; i < k.size(); ++i) out += (i ? ",\"" : "\"") + k[i] + "\"," + std::to_string(i);
  return out + "]";
}

void read(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto parsed = qz::core::parse_json(text);
    if (!parsed) state.SkipWithError(parsed.error().text().c_str());
    benchmark::DoNotOptimize(parsed);
  }
  per_entry(state);
}

void BM_ReadObject(benchmark::State& state) { read(state, object_text(keys(state.range(0)))); }
void BM_ReadArrayBaseline(benchmark::State& state) { read(state, array_text(keys(state.range(0)))); }

BENCHMARK(BM_ReadArrayBaseline)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadObject)->Arg(1000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ObjectBuilder)->Arg(10000)->Arg(40000)->Arg(160000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OrderedInsert)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The heap as the program sets it up: blocks are taken from a kept heap on
  // huge pages, not from maps of their own made anew for every build.
  qz::platform::prepare_heap();
  return qz::bench::run_benchmarks(argc, argv);
}
