// One save of a souls store against a plain dump of the same document (the
// baseline: the store as a JSON tree built beforehand, written compact and
// through the same atomic file write), at 200, 1000 and 2000 batches (the
// cap). The save prints the file straight from the store and copies the
// previous file to the backup; its ratio to the dump should stay flat as the
// batches grow. The text alone is timed too (print against dump), without
// the file system.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "core/clock.h"
#include "core/json.h"
#include "core/store.h"
#include "src/souls/souls_state.h"
#include "src/souls/store.h"

namespace {

namespace fs = std::filesystem;
using namespace qz::app::souls;
using qz::core::Json;

const std::string AK = "0123456789abcdef";

// A store as a long summoning history leaves it: batches of one or ten
// summons with one to three souls each, four kinds of stones in hand, and a
// reading of 1500 soul types.
SoulsStore make_store(std::size_t events) {
  SoulsStore s;
  s.t0 = 1'700'000'000'000;
  s.used = 4321;
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 1000; };
  for (std::size_t i = 0; i < events; ++i) {
    SoulEvent e;
    e.t = s.t0 + i * 65'000;
    e.s = {{next() < 650 ? 12001 : 12002, next() < 300 ? 10 : 1}};
    const int rows = 1 + static_cast<int>(next() % 3);
    for (int r = 0; r < rows; ++r) {
      const std::int64_t hero = 800 + next() % 120;
      e.d.push_back({100 + hero - 800, 1, 6, 5, 1, hero, next() < 200 ? 1 : 0});
    }
    e.h = {{10700, 12}, {12001, 188 - static_cast<std::int64_t>(i % 100)}, {12002, 31}, {12003, 4}};
    e.late = next() < 80;
    s.events.push_back(std::move(e));
  }
  s.agg.n = 812;
  s.agg.by_stone = {{12001, {900, 800, 120}}, {12002, {120, 110, 30}}};
  s.agg.by_rarity = {{4, {400, 40}}, {5, {510, 110}}};
  s.agg.by_grade = {{3, {100, 0}}, {5, {300, 40}}, {6, {510, 110}}};
  SoulsLast last;
  last.t = s.t0 + events * 65'000;
  for (std::int32_t id = 1; id <= 1500; ++id) {
    last.snap.counts[id] = 1 + id % 17;
    last.snap.types[id] =
        SoulType{static_cast<std::int32_t>(3 + id % 4), static_cast<std::int32_t>(3 + id % 3), 800 + id, id % 2 == 0};
  }
  last.snap.summons = {{10700, 40}, {12001, 4100}, {12002, 960}, {12003, 12}};
  last.snap.have = {{10700, 12}, {12001, 188}, {12002, 31}, {12003, 4}};
  last.snap.wish = {{4, {850}}, {5, {900, 901}}};
  s.last = std::move(last);
  return s;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string tmpl = (fs::temp_directory_path() / "qz-souls-bench-XXXXXX").string();
    path = mkdtemp(tmpl.data());
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

void BM_Baseline_PlainDump(benchmark::State& state) {
  Folder folder;
  const Json doc =
      qz::core::parse_json(write_souls_store(make_store(static_cast<std::size_t>(state.range(0))))).value();
  const fs::path file = folder.path / (AK + ".json");
  for (auto _ : state) {
    auto done = qz::core::write_file_atomic(file, qz::core::write_compact(doc));
    if (!done) state.SkipWithError(done.error().c_str());
  }
}

void BM_SaveAtCap(benchmark::State& state) {
  Folder folder;
  Souls souls(SoulsEnv{.folder = [&] { return std::optional(folder.path); }});
  {
    auto locked = souls.lock();
    locked->account = AK;
    locked->store = make_store(static_cast<std::size_t>(state.range(0)));
    locked->dirty = true;
    save_souls_store(locked);  // the first file, so each timed save also refreshes the backup
  }
  for (auto _ : state) {
    auto locked = souls.lock();
    locked->dirty = true;
    save_souls_store(locked);
    if (locked->dirty) state.SkipWithError("save failed");
  }
}

void BM_Baseline_DumpText(benchmark::State& state) {
  const Json doc =
      qz::core::parse_json(write_souls_store(make_store(static_cast<std::size_t>(state.range(0))))).value();
  for (auto _ : state) {
    std::string text = qz::core::write_compact(doc);
    benchmark::DoNotOptimize(text);
  }
}

void BM_PrintText(benchmark::State& state) {
  const SoulsStore store = make_store(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string text = write_souls_store(store);
    benchmark::DoNotOptimize(text);
  }
}

BENCHMARK(BM_Baseline_PlainDump)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveAtCap)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Baseline_DumpText)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintText)->Arg(200)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);

// Prints each case's time against its baseline at the same size, and the
// load average beside the figures.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    LoadReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("\nload average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    for (const char* n : {"200", "1000", "2000"}) {
      auto ratio = [&](const std::string& a, const std::string& b) {
        auto x = times_.find(a + "/" + n), y = times_.find(b + "/" + n);
        return x == times_.end() || y == times_.end() || y->second == 0 ? 0.0 : x->second / y->second;
      };
      std::printf("%5s batches: save / plain dump %.2f   print / dump text %.2f\n", n,
                  ratio("BM_SaveAtCap", "BM_Baseline_PlainDump"), ratio("BM_PrintText", "BM_Baseline_DumpText"));
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}
