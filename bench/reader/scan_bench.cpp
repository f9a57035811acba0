// The scans over a fake game holding 1 GiB of readable memory, against a
// baseline in the same run that only copies the same chunks, in the same
// pieces, with process_vm_readv on the same number of threads. The goal:
// every scan (the pattern scan alone and with the class search's structure
// marks, the pointer scan) moves at least 95 % of the baseline's bytes per
// second; the ratios are printed at the end.

#include <benchmark/benchmark.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>

#include "bench/support/fixture_failure.h"
#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "reader/memory/game_process.h"
#include "reader/memory/scan.h"
#include "tests/fakegame/fake_game.h"

namespace {

using qz::core::Json;
using namespace qz::reader;

constexpr std::uint64_t GiB = 1024ull * 1024 * 1024;

struct Target {
  qz::test::TempDir folder;
  std::optional<qz::test::FakeGame> game;
  std::optional<GameProcess> process;
  std::vector<MemoryRegion> regions;
  std::uint64_t bytes = 0;
  std::vector<std::string> names;
  std::vector<std::uint64_t> values;
};

// One fake game for the whole run: 1 GiB of pseudo-random bytes with a few
// class names and pointers planted in it.
Target& target() {
  static Target* t = [] {
    auto* t = new Target;
    t->names = {"UserWrapper", "StaticSessionChestData", "BattleContext", "StaticDoubleAscendData"};
    Json items = Json::array();
    std::uint64_t at = 4096;
    for (const auto& n : t->names) {
      items.push_back({{"at", "heap+" + std::to_string(at - 1)}, {"u8", 0}});  // the NUL before a name
      items.push_back({{"at", "heap+" + std::to_string(at)}, {"cstring", n}, {"label", n}});
      at += 300 * 1024 * 1024;
    }
    for (int i = 0; i < 4; ++i) {
      items.push_back({{"at", "heap+" + std::to_string(i * 200 * 1024 * 1024 + 8 * 4096)}, {"u64", t->names[i]}});
    }
    Json scenario = {{"blocks", Json::array({{{"name", "heap"}, {"size", GiB}, {"fill", {{"random", 1}}}}})},
                     {"items", items}};
    auto game = qz::test::FakeGame::start(t->folder.path(), scenario);
    if (!game) {
      qz::bench::fixture_failed("the fake game", game.error());
    }
    t->game.emplace(std::move(*game));
    auto process = open_game_process(t->game->pid());
    if (!process) {
      qz::bench::fixture_failed("opening the fake game", process.error());
    }
    t->process.emplace(std::move(*process));
    t->regions = t->process->list_regions();
    for (const auto& r : t->regions) t->bytes += r.size;
    for (const auto& n : t->names) t->values.push_back(t->game->label(n));
    for (auto& n : t->names) n = std::string(1, '\0') + n + '\0';
    return t;
  }();
  return *t;
}

// Only the copy: the scans' chunk plan and worker count, one buffer per
// worker, and each chunk copied in the scans' pieces with process_vm_readv,
// so that the copy, like the scans, lands in a buffer that stays in cache.
void BM_CopyBaseline(benchmark::State& state) {
  Target& t = target();
  auto chunks = plan_scan_chunks(t.regions, 0);
  unsigned workers = scan_worker_count(scan_thread_count(), chunks.size());
  const pid_t pid = static_cast<pid_t>(t.process->pid());
  for (auto _ : state) {
    std::atomic<std::size_t> next = 0;
    std::atomic<std::uint64_t> copied = 0;
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
      threads.emplace_back([&] {
        std::vector<std::byte> buffer(SCAN_READ_PIECE);
        for (std::size_t i = next.fetch_add(1); i < chunks.size(); i = next.fetch_add(1)) {
          for (std::uint64_t at = 0; at < chunks[i].read_length; at += SCAN_READ_PIECE) {
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(SCAN_READ_PIECE, chunks[i].read_length - at));
            iovec local{buffer.data(), n};
            iovec remote{reinterpret_cast<void*>(chunks[i].start + at), n};
            ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
            if (got > 0) copied += static_cast<std::uint64_t>(got);
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    benchmark::DoNotOptimize(copied.load());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

void BM_PatternScan(benchmark::State& state) {
  Target& t = target();
  for (auto _ : state) {
    auto found = scan_patterns(*t.process, t.regions, t.names);
    if (!found || found->at(0).empty()) state.SkipWithError("the planted names were not found");
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

// The class search's pass: the names and the structures that point to
// themselves, over the same bytes.
void BM_PatternAndMarkScan(benchmark::State& state) {
  Target& t = target();
  for (auto _ : state) {
    auto found = scan_patterns_and_self_marks(*t.process, t.regions, t.names, SelfMarkSearch{120, 16, 1 << 19});
    if (!found || found->found.at(0).empty() || found->marks_given_up) {
      state.SkipWithError("the planted names were not found");
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

void BM_PointerScan(benchmark::State& state) {
  Target& t = target();
  for (auto _ : state) {
    auto hits = scan_pointers(*t.process, t.regions, t.values, {}, {}, {});
    if (!hits || hits->size() < 4) state.SkipWithError("the planted pointers were not found");
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.bytes));
}

// Repeated runs in shuffled order, compared by their medians, so that a
// change of load on a shared machine falls on all of them alike.
BENCHMARK(BM_CopyBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);
BENCHMARK(BM_PatternScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);
BENCHMARK(BM_PatternAndMarkScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);
BENCHMARK(BM_PointerScan)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(7);

// Prints each scan's throughput as a share of the baseline's.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    LoadReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.aggregate_name != "median") continue;
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) rates_[r.run_name.function_name] = it->second.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    double base = rates_["BM_CopyBaseline"];
    std::printf("\n%llu bytes scanned per run, %u workers\n", static_cast<unsigned long long>(target().bytes),
                scan_worker_count(scan_thread_count(), plan_scan_chunks(target().regions, 0).size()));
    for (const auto& [name, rate] : rates_) {
      std::printf("%-22s median %6.2f GiB/s  %5.1f %% of the copy\n", name.c_str(), rate / GiB,
                  base > 0 ? 100.0 * rate / base : 0.0);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}
