// The canonical writer against a baseline doing the same work with
// nlohmann's own writer: every object's keys sorted (through its map-ordered
// json) and written compact, ASCII only. Both give the same bytes, checked
// before timing. The document is a multi-megabyte account-like one of nested
// records whose members are not inserted in sorted order.

#include <benchmark/benchmark.h>

#include <random>

#include "bench/support/load_average.h"
#include "core/pyjson.h"

namespace {

qz::core::Json make_document() {
  std::mt19937_64 rng(1);
  qz::core::Json heroes = qz::core::Json::array();
  for (int i = 0; i < 20000; ++i) {
    qz::core::Json h = qz::core::Json::object();
    h["id"] = i;
    h["type_id"] = rng() % 100000;
    h["name"] = "Герой номер " + std::to_string(i);
    h["grade"] = static_cast<int>(rng() % 6) + 1;
    h["level"] = static_cast<int>(rng() % 60) + 1;
    h["exp"] = static_cast<double>(rng() % 1000000) / 7.0;
    h["locked"] = (rng() & 1) != 0;
    h["artifacts"] = qz::core::Json::array({rng() % 100000, rng() % 100000, rng() % 100000});
    h["stats"] = qz::core::Json::object({{"hp", 12345.5}, {"atk", 1234.25}, {"def", 987.0}, {"spd", 101.0}});
    heroes.push_back(std::move(h));
  }
  return qz::core::Json::object({{"format", "quorvane-account/v2"}, {"heroes", std::move(heroes)}});
}

const qz::core::Json& document() {
  static const qz::core::Json doc = make_document();
  return doc;
}

std::string baseline_text(const qz::core::Json& doc) {
  const nlohmann::json sorted = doc;
  return sorted.dump(-1, ' ', true);
}

std::string canonical_text(const qz::core::Json& doc) {
  std::string s;
  qz::core::write_pyjson(s, doc);
  return s;
}

void BM_nlohmann_sorted_dump(benchmark::State& state) {
  const auto& doc = document();
  if (baseline_text(doc) != canonical_text(doc)) {
    state.SkipWithError("the baseline's text differs from the canonical writer's");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = baseline_text(doc);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_write_pyjson(benchmark::State& state) {
  const auto& doc = document();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string s = canonical_text(doc);
    bytes = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

BENCHMARK(BM_nlohmann_sorted_dump)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_write_pyjson)->Unit(benchmark::kMillisecond);

}  // namespace

QZ_BENCHMARK_MAIN()
