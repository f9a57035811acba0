// The full read of a large account (1,000 heroes, 10,000 artifacts, 1,000
// relics) from the fake game, against the baseline of copying all of the
// fake game's readable memory once with process_vm_readv. The read should
// cost no more than about three such copies (it scans memory twice: class
// names over every region, objects over private memory).
//
// Counters: "bytes" is the readable memory of the fake game; "peak_heap_MiB"
// is the most heap the read (or the copy) held at once beyond what was held
// before it started.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/uio.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "account_model.h"
#include "core/digest.h"
#include "fake_game.h"
#include "pinned_processes.h"
#include "platform/process.h"
#include "reader/extract.h"
#include "reader/game_process.h"
#include "reader/il2cpp.h"
#include "reader/layout.h"
#include "reader/memory_source.h"

// Live heap bytes and their high-water mark, for the peak memory counters.
namespace {
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void note_free(void* p) {
  if (p != nullptr) g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
}
}  // namespace

void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept {
  note_free(p);
  std::free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::size_t) noexcept { operator delete(p); }

namespace {

using qz::test::FakeGame;

constexpr std::string_view DLL_BYTES = "stand-in GameAssembly.dll of the account benchmark\n";

struct Fixture {
  qz::test::TempFolder folder;
  std::optional<FakeGame> game;
  std::unique_ptr<qz::test::PinnedProcesses> processes;

  Fixture() {
    folder.write("GameAssembly.dll", DLL_BYTES);
    qz::core::Json scenario = qz::test::account_scenario(qz::test::generate_account(1000, 10000, 1000, 7));
    auto started = FakeGame::start(folder.path(), scenario);
    if (!started) std::abort();
    game.emplace(std::move(*started));
    processes = std::make_unique<qz::test::PinnedProcesses>(game->pid());
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void start_peak() { g_peak.store(g_live.load()); }
double peak_mib(std::int64_t before) { return static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0); }

// The baseline: every readable region copied once, 16 MiB per system call.
void BM_CopyReadableMemory(benchmark::State& state) {
  Fixture& f = fixture();
  auto opened = qz::platform::system_processes().open_process(f.game->pid(), "Raid.exe");
  if (!opened) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto regions = qz::reader::regions_from_mappings((*opened)->mappings());
  const auto pid = static_cast<pid_t>(f.game->pid());
  std::uint64_t copied = 0;
  const std::int64_t before = g_live.load();
  start_peak();
  for (auto _ : state) {
    std::vector<std::byte> buffer(16 << 20);
    copied = 0;
    for (const auto& r : regions) {
      for (std::uint64_t at = 0; at < r.size; at += buffer.size()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), r.size - at));
        iovec local{buffer.data(), n};
        iovec remote{reinterpret_cast<void*>(static_cast<std::uintptr_t>(r.base + at)), n};
        const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got > 0) copied += static_cast<std::uint64_t>(got);
      }
    }
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(copied);
  state.counters["peak_heap_MiB"] = peak_mib(before);
  state.SetBytesProcessed(static_cast<std::int64_t>(copied) * state.iterations());
}

void BM_FullAccountRead(benchmark::State& state) {
  Fixture& f = fixture();
  qz::reader::AccountReadOptions options;
  options.as_build = "a0a46287a6a8";
  options.processes = f.processes.get();
  std::size_t artifacts = 0;
  qz::core::Json timings = qz::core::Json::object();
  const std::int64_t before = g_live.load();
  start_peak();
  for (auto _ : state) {
    auto doc = qz::reader::extract_account({}, options);
    if (!doc) {
      state.SkipWithError(doc.error().c_str());
      return;
    }
    artifacts = (*doc)["artifacts"].size();
    timings = (*doc)["meta"]["timings"];
  }
  // The read's own stages, in seconds from its start (the last iteration's).
  for (const char* stage : {"class_s", "find_s", "total_s"}) state.counters[stage] = timings.value(stage, 0.0);
  state.counters["artifacts"] = static_cast<double>(artifacts);
  state.counters["peak_heap_MiB"] = peak_mib(before);
}

// The read's two scans on their own, for the breakdown of its time.
void BM_ClassDiscovery(benchmark::State& state) {
  Fixture& f = fixture();
  auto game = qz::reader::open_game_process(f.game->pid(), *f.processes);
  if (!game) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto& pack = qz::reader::load_layout_packs().front();
  const std::vector<qz::reader::ClassRequest> requests{
      {pack.root.namespace_, pack.root.class_name},
      {pack.artifact_storage->namespace_, pack.artifact_storage->class_name}};
  for (auto _ : state) {
    auto classes = qz::reader::find_classes(*game, qz::reader::class_offsets(pack.runtime), requests);
    if (!classes || !(*classes)[0]) {
      state.SkipWithError("class discovery failed");
      return;
    }
  }
}

void BM_ObjectDiscovery(benchmark::State& state) {
  Fixture& f = fixture();
  auto game = qz::reader::open_game_process(f.game->pid(), *f.processes);
  const auto& pack = qz::reader::load_layout_packs().front();
  auto classes = game ? qz::reader::find_classes(
                            *game, qz::reader::class_offsets(pack.runtime),
                            std::vector<qz::reader::ClassRequest>{{pack.root.namespace_, pack.root.class_name}})
                      : std::unexpected(std::string("cannot open the fake game"));
  if (!classes || !(*classes)[0]) {
    state.SkipWithError("class discovery failed");
    return;
  }
  const std::vector<std::uint64_t> wanted{*(*classes)[0]};
  for (auto _ : state) {
    auto objects = qz::reader::find_instances(*game, pack.runtime.class_.self, wanted);
    benchmark::DoNotOptimize(objects);
  }
}

BENCHMARK(BM_ClassDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ObjectDiscovery)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyReadableMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullAccountRead)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
