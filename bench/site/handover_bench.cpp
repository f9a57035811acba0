// The box hand-over of a large account document: the compact writing, gzip
// and Base64, the box document and its scripts, against a plain copy of the
// same document's bytes (the baseline) in the same run. Also reported: the
// size of what the page stores under "qv:box" (the page storage it needs;
// WebKit and Chromium give an origin about 5 MB of local storage) and the
// load average beside the figures.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/support/load_average.h"
#include "core/json.h"
#include "src/site/box_handover.h"

namespace {

using qz::core::Json;

// An account shaped like the game's: heroes with skills and masteries,
// artifacts with their substats, a few relics.
Json make_account(int heroes, int artifacts) {
  Json doc = {{"format", "quorvane-account/v2"},
              {"meta", {{"game_version", "10.20.0"}, {"app_version", "zizu-dezadu/0.1.0"}}},
              {"account", {{"id_hash", std::string(64, 'c')}, {"level", 95}, {"name", "Игрок"}}}};
  doc["heroes"] = Json::array();
  for (int i = 0; i < heroes; ++i) {
    Json h = {{"id", 100000 + i},
              {"type_id", 2000 + i % 700},
              {"grade", 1 + i % 6},
              {"level", 1 + i % 60},
              {"rank", 1 + i % 6},
              {"empower", i % 5},
              {"locked", i % 3 == 0},
              {"in_storage", i % 7 == 0},
              {"skills", Json::array({{{"id", i * 10 + 1}, {"level", 1 + i % 5}}, {{"id", i * 10 + 2}, {"level", 2}}})},
              {"masteries", Json::array({500111, 500112, 500121, 500131})},
              {"artifacts", Json::array({i * 6, i * 6 + 1, i * 6 + 2})}};
    doc["heroes"].push_back(std::move(h));
  }
  doc["artifacts"] = Json::array();
  for (int i = 0; i < artifacts; ++i) {
    Json a = {{"id", i},
              {"kind", 1 + i % 9},
              {"set", 1 + i % 60},
              {"rank", 1 + i % 6},
              {"rarity", 1 + i % 5},
              {"level", i % 17},
              {"primary", {{"stat", 1 + i % 8}, {"value", 0.25 + (i % 100) / 1000.0}, {"absolute", i % 2 == 0}}},
              {"substats", Json::array({{{"stat", 1 + i % 7}, {"value", 5 + i % 11}, {"rolls", i % 4}},
                                        {{"stat", 2 + i % 6}, {"value", 0.04 + (i % 9) / 100.0}, {"rolls", 1}},
                                        {{"stat", 3 + i % 5}, {"value", 10 + i % 30}, {"rolls", 0}}})}};
    doc["artifacts"].push_back(std::move(a));
  }
  doc["relics"] = Json::array({{{"id", 1}, {"type", 3}}, {{"id", 2}, {"type", 4}}});
  return doc;
}

struct Sizes {
  std::size_t json = 0, box = 0, scripts = 0, script_count = 0;
};

void BM_Baseline_CopyDocumentBytes(benchmark::State& state) {
  const std::string bytes = qz::core::write_compact(make_account(state.range(0), state.range(0) * 5));
  for (auto _ : state) {
    std::string copy(bytes.size(), '\0');
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void BM_BoxHandOver(benchmark::State& state) {
  const Json doc = make_account(state.range(0), state.range(0) * 5);
  const std::size_t json = qz::core::write_compact(doc).size();
  Sizes sizes;
  for (auto _ : state) {
    auto text = qz::app::site::box_document_text(doc, 1714000000000);
    auto scripts = qz::app::site::box_scripts(*text, 1714000000000, "quorvane.app");
    benchmark::DoNotOptimize(scripts.data());
    sizes.box = text->size();
    sizes.script_count = scripts.size();
    sizes.scripts = 0;
    for (const auto& s : scripts) sizes.scripts += s.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * json));
  state.counters["json_MB"] = static_cast<double>(json) / 1e6;
  state.counters["qv_box_chars_MB"] = static_cast<double>(sizes.box) / 1e6;
  // Local storage counts UTF-16 code units: two bytes per character.
  state.counters["storage_MB"] = static_cast<double>(sizes.box) * 2 / 1e6;
  state.counters["scripts"] = static_cast<double>(sizes.script_count);
}

BENCHMARK(BM_Baseline_CopyDocumentBytes)->Arg(500)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoxHandOver)->Arg(500)->Arg(1500)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace

QZ_BENCHMARK_MAIN()
