// The full read of a large account (1,000 heroes, 10,000 artifacts, 1,000
// relics) and of the same account at 4 and 10 times its size from the fake
// game, against the baseline of copying all of the fake game's readable
// memory once with process_vm_readv. The read should cost at most two such
// copies at every size (it scans memory twice: class names over every
// region, objects over private memory; the account's own work is linear).
//
// Counters: "bytes" is the readable memory of the fake game; "copies" is the
// median over pairs of a copy of the same memory and the read that follows
// it (copy, read, copy, read ...) of the read's time over the copy's; "peak_heap_MiB" is the most heap the read
// (or the copy) held at once beyond what was held before it started;
// "fresh_over_warm" is the median of the first read in a new process over the
// warm reads on either side of it (each the first read of the game: the
// classes searched for in all).

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/support/fixture_failure.h"
#include "bench/support/load_average.h"
#include "bench/support/memory_copy.h"
#include "core/digest.h"
#include "platform/heap.h"
#include "platform/process.h"
#include "reader/account/extract.h"
#include "reader/layout/layout.h"
#include "reader/memory/game_process.h"
#include "reader/memory/il2cpp.h"
#include "reader/memory/memory_source.h"
#include "reader/memory/workers.h"
#include "tests/fakegame/accounts/account_model.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/fakegame/fake_game.h"

// Live heap bytes and their high-water mark, for the peak memory counters.
// Counted only while `g_counting` is set: the shared counters would make
// the read's workers wait on each other, so timed reads run without them and
// the peak is taken from a read of its own.
namespace {
std::atomic<bool> g_counting{true};
std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_alloc(void* p) {
  if (p == nullptr || !g_counting.load(std::memory_order_relaxed)) return;
  const auto now = g_live.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p))) +
                   static_cast<std::int64_t>(malloc_usable_size(p));
  auto peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
void note_free(void* p) {
  if (p != nullptr && g_counting.load(std::memory_order_relaxed)) {
    g_live.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)));
  }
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
// The library's temporary buffers (std::stable_sort) come from the nothrow
// forms; without these they bypass the count and are freed by the delete above.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  void* p = std::malloc(n == 0 ? 1 : n);
  note_alloc(p);
  return p;
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { operator delete(p); }

namespace {

using qz::test::FakeGame;

constexpr std::string_view DLL_BYTES = "stand-in GameAssembly.dll of the account benchmark\n";

struct Fixture {
  qz::test::TempDir folder;
  std::optional<FakeGame> game;
  std::unique_ptr<qz::test::PinnedProcesses> processes;

  explicit Fixture(int scale) {
    folder.write("GameAssembly.dll", DLL_BYTES);
    qz::core::Json scenario =
        qz::test::account_scenario(qz::test::generate_account(1000 * scale, 10000 * scale, 1000 * scale, 7));
    auto started = FakeGame::start(folder.path(), scenario);
    if (!started)
      qz::bench::fixture_failed("the fake game at " + std::to_string(scale) + " times the account", started.error());
    game.emplace(std::move(*started));
    processes = std::make_unique<qz::test::PinnedProcesses>(game->pid());
  }
};

// One fake game per account size, kept for the whole run.
Fixture& fixture(int scale = 1) {
  static std::map<int, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[scale];
  if (!f) f = std::make_unique<Fixture>(scale);
  return *f;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// One full read of the fake game with this pid, in seconds; negative on failure.
double timed_read(qz::test::PinnedProcesses& processes) {
  qz::reader::AccountReadOptions options;
  options.as_build = "a0a46287a6a8";
  options.processes = &processes;
  const auto t0 = std::chrono::steady_clock::now();
  auto doc = qz::reader::extract_account({}, options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return doc ? seconds : -1.0;
}

std::string g_self;  // this program, for reads in a fresh process

// The first read in a new process of this program: its time in seconds.
double fresh_process_read(std::uint32_t pid) {
  const std::string command = g_self + " --first-read=" + std::to_string(pid);
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  double seconds = -1;
  if (std::fscanf(p, "%lf", &seconds) != 1) seconds = -1;
  ::pclose(p);
  return seconds;
}

void start_peak() { g_peak.store(g_live.load()); }
double peak_mib(std::int64_t before) { return static_cast<double>(g_peak.load() - before) / (1024.0 * 1024.0); }

// The baseline: every readable region copied once, 16 MiB per system call.
void BM_CopyReadableMemory(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  auto opened = qz::platform::system_processes().open_process(f.game->pid(), "Raid.exe");
  if (!opened) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto regions = qz::reader::regions_from_mappings((*opened)->mappings());
  std::uint64_t copied = 0;
  const std::int64_t before = g_live.load();
  start_peak();
  for (auto _ : state) {
    // Made in the loop: the peak heap of a copy counts its buffer.
    std::vector<std::byte> buffer = qz::bench::copy_buffer();
    copied = qz::bench::copy_readable_memory(static_cast<pid_t>(f.game->pid()), regions, buffer);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes"] = static_cast<double>(copied);
  state.counters["peak_heap_MiB"] = peak_mib(before);
  state.SetBytesProcessed(static_cast<std::int64_t>(copied) * state.iterations());
}

// Each read is paired with a copy of the same memory just before it (copy,
// read, copy, read ...), so that both halves of a pair see the same load;
// "copies" is the median of the pairs' ratios. With the second argument 1
// every read is the first of its game: it searches for the classes that a
// later read finds where the last one left them.
void BM_FullAccountRead(benchmark::State& state) {
  const bool first_of_game = state.range(1) == 1;
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  auto opened = qz::platform::system_processes().open_process(f.game->pid(), "Raid.exe");
  if (!opened) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto regions = qz::reader::regions_from_mappings((*opened)->mappings());
  std::vector<std::byte> buffer = qz::bench::copy_buffer();
  std::vector<double> ratios, reads, copies;
  g_counting.store(false);
  for (auto _ : state) {
    state.PauseTiming();
    const auto t0 = std::chrono::steady_clock::now();
    qz::bench::copy_readable_memory(static_cast<pid_t>(f.game->pid()), regions, buffer);
    const double copy = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (first_of_game) qz::reader::forget_account_classes();
    state.ResumeTiming();
    const double seconds = timed_read(*f.processes);
    if (seconds < 0) {
      g_counting.store(true);
      state.SkipWithError("the read failed");
      return;
    }
    reads.push_back(seconds);
    copies.push_back(copy);
    if (copy > 0) ratios.push_back(seconds / copy);
  }
  g_counting.store(true);
  const std::int64_t before = g_live.load();
  start_peak();
  timed_read(*f.processes);
  state.counters["peak_heap_MiB"] = peak_mib(before);
  state.counters["read_ms"] = median(reads) * 1000;
  state.counters["copy_ms"] = median(copies) * 1000;
  state.counters["copies"] = median(ratios);
}

// The first read in a fresh process of this program against warm reads in
// this one, interleaved: warm, fresh, warm, fresh, ..., warm. Each fresh
// read is set against the mean of the warm reads just before and just after
// it, so that a load that rises or falls during the run falls on both sides
// alike. "fresh_over_warm" is the median of those ratios: one ratio swings
// with the machine's load, the median of this many holds still from run to run.
constexpr int FRESH_READS = 81;

void BM_FirstReadInFreshProcess(benchmark::State& state) {
  Fixture& f = fixture(1);
  std::vector<double> fresh, warm, ratios;
  g_counting.store(false);  // as in the child, which counts nothing before its read
  // The same work as the fresh read: the classes searched for, not taken from the last read.
  auto warm_read = [&f, &warm] {
    qz::reader::forget_account_classes();
    warm.push_back(timed_read(*f.processes));
    return warm.back() >= 0;
  };
  if (!warm_read()) {
    g_counting.store(true);
    state.SkipWithError("the warm read failed");
    return;
  }
  for (auto _ : state) {
    const double first = fresh_process_read(f.game->pid());
    state.PauseTiming();
    const bool warm_ok = warm_read();
    state.ResumeTiming();
    if (first < 0 || !warm_ok) {
      g_counting.store(true);
      state.SkipWithError(first < 0 ? "the read in a fresh process failed" : "the warm read failed");
      return;
    }
    fresh.push_back(first);
    const double around = (warm[warm.size() - 2] + warm.back()) / 2;
    ratios.push_back(first / around);
  }
  g_counting.store(true);
  state.counters["fresh_s"] = median(fresh);
  state.counters["warm_s"] = median(warm);
  state.counters["fresh_over_warm"] = median(ratios);
}

// The read's two scans on their own, for the breakdown of its time. Class
// discovery with the second argument 1 takes the separate pass for the
// pointers to the names that it falls back to (no structure marks kept),
// against the default single pass.
void BM_ClassDiscovery(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  auto game = qz::reader::open_game_process(f.game->pid(), *f.processes);
  if (!game) {
    state.SkipWithError("cannot open the fake game");
    return;
  }
  const auto& pack = qz::reader::load_layout_packs().front();
  const std::vector<qz::reader::ClassRequest> requests{
      {pack.root.namespace_, pack.root.class_name},
      {pack.artifact_storage->namespace_, pack.artifact_storage->class_name}};
  const std::size_t marks = state.range(1) == 1 ? 0 : qz::reader::CLASS_MARK_LIMIT;
  for (auto _ : state) {
    auto classes = qz::reader::find_classes(*game, qz::reader::class_offsets(pack.runtime), requests, {}, marks);
    if (!classes || !(*classes)[0] || !(*classes)[1]) {
      state.SkipWithError("class discovery failed");
      return;
    }
  }
}

void BM_ObjectDiscovery(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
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

BENCHMARK(BM_ClassDiscovery)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({10, 0})
    ->Args({10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_ObjectDiscovery)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_CopyReadableMemory)->Arg(1)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_FullAccountRead)
    ->ArgsProduct({{1, 4, 10}, {0, 1}})
    ->ArgNames({"scale", "first_of_game"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);
BENCHMARK(BM_FirstReadInFreshProcess)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(FRESH_READS);

// A whole decimal number, or nothing.
std::optional<std::uint32_t> whole_number(std::string_view text) {
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// Reads the running fake game `count` times in this process and prints each read's seconds.
int read_game(std::string_view pid, std::string_view count) {
  g_counting.store(false);
  auto p = whole_number(pid);
  auto n = whole_number(count);
  if (!p || !n) {
    std::fprintf(stderr, "expected --first-read=PID or --reads=PID,COUNT\n");
    return 2;
  }
  qz::test::PinnedProcesses processes(*p);
  for (std::uint32_t i = 0; i < *n; ++i) std::printf("%.6f\n", timed_read(processes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // As the program does first: reads here, fresh or warm, draw on the same heap as its reads.
  qz::platform::prepare_heap();
  g_self = argv[0];
  const std::string_view arg = argc == 2 ? argv[1] : "";
  // The child of BM_FirstReadInFreshProcess: one read of the running fake game, its seconds on stdout.
  // As in the program, the reader's workers were started long before the read.
  if (arg.starts_with("--first-read=")) {
    qz::reader::start_reader_workers();
    while (!qz::reader::reader_workers_ready()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return read_game(arg.substr(13), "1");
  }
  // For profiling one process's reads: --reads=PID,N reads the running fake game N times.
  if (arg.starts_with("--reads=")) {
    const std::string_view pid_and_count = arg.substr(8);
    const auto comma = pid_and_count.find(',');
    return read_game(pid_and_count.substr(0, comma),
                     comma == std::string_view::npos ? "" : pid_and_count.substr(comma + 1));
  }
  // For profiling reads without a game of one's own: --profile-reads=SCALE,N
  // starts the fake game at that size, then reads it N times.
  if (arg.starts_with("--profile-reads=")) {
    const std::string_view scale_and_count = arg.substr(16);
    const auto comma = scale_and_count.find(',');
    const auto scale = whole_number(scale_and_count.substr(0, comma));
    if (!scale || *scale == 0 || comma == std::string_view::npos) {
      std::fprintf(stderr, "expected --profile-reads=SCALE,COUNT\n");
      return 2;
    }
    const std::string pid = std::to_string(fixture(static_cast<int>(*scale)).game->pid());
    std::fprintf(stderr, "the fake game runs\n");
    return read_game(pid, scale_and_count.substr(comma + 1));
  }
  return qz::bench::run_benchmarks(argc, argv);
}
