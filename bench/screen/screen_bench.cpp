// The screen watcher's cost against its period: one reading of a 1920x1080
// frame (capture copy, crops, every region recognition the rules allow)
// must fit well inside the 1.5 s between two readings, on one core. And a
// region's recognition with the thread's reused engine against one that
// creates its engine for the call.
//
// Run: build/bin/screen_bench (each figure is real time; "of_period" is the
// reading's share of the watcher's period).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include "bench/support/load_average.h"
#include "platform/sim/desktop_sim.h"
#include "src/screen/classify.h"
#include "src/screen/watcher.h"

namespace {

using namespace qz;

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/screen/data/";

platform::CapturedFrame load(const char* name) {
  auto frame = platform::load_image_file(DATA + name);
  if (!frame) throw std::runtime_error(frame.error());
  return *frame;
}

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One watcher tick on a desktop whose game window shows `file`: with
// `changing`, a frame that differs from the last one read in one pixel at
// every tick (read in full each time), else the same frame (not read again).
void reading(benchmark::State& state, const char* file, bool changing = true) {
  auto frame = load(file);
  auto desktop = std::make_shared<platform::sim::SimDesktop>();
  desktop->set_processes({{1, {"Raid.exe"}}});
  platform::sim::SimWindow window;
  window.top = {1, 1, true, "UnityWndClass"};
  window.client = {0, 0, frame.width, frame.height};
  desktop->set_windows({window});
  auto capture = std::make_shared<platform::sim::SimCapture>();
  capture->set(1, frame);
  app::screen::CaptureProblems problems;
  app::screen::ScreenStateStore store;
  std::atomic<std::uint64_t> wanted{0};
  std::uint64_t now = 1000;
  app::screen::ScreenWatcher watcher(
      {desktop, capture, platform::tesseract_recognizer(), &problems, [&] { return now; }, nullptr},
      [] { return true; }, store, wanted);
  watcher.tick();  // the thread's engine is loaded once, before timing
  std::chrono::duration<double, std::milli> spent{0};
  double cpu_ms = 0;  // this thread's processor time: steadier on a busy machine
  std::uint8_t shade = 0;
  for (auto _ : state) {
    if (changing) {
      frame.pixels[0] = ++shade;
      capture->set(1, frame);
    }
    auto start = std::chrono::steady_clock::now();
    const double cpu_start = thread_cpu_ms();
    watcher.tick();
    cpu_ms += thread_cpu_ms() - cpu_start;
    spent += std::chrono::steady_clock::now() - start;
  }
  // The reading's share of the period between two readings.
  state.counters["of_period"] =
      spent.count() / static_cast<double>(state.iterations()) / app::screen::ScreenWatcher::PERIOD.count();
  state.counters["cpu_of_period"] =
      cpu_ms / static_cast<double>(state.iterations()) / app::screen::ScreenWatcher::PERIOD.count();
  state.SetLabel(store.get().screen);
}

// The most costly screens: "other" tries all six regions; the summon portal
// stops at its first rule but adds the results and shard regions.
void BM_ReadingOther1080(benchmark::State& state) { reading(state, "unrelated_1920.png"); }
void BM_ReadingSummon1080(benchmark::State& state) { reading(state, "summon_en_1920.png"); }
// A tick whose capture has not changed since the last reading.
void BM_ReadingUnchanged1080(benchmark::State& state) { reading(state, "summon_en_1920.png", false); }

void region(benchmark::State& state, bool reuse) {
  auto frame = load("summon_en_1920.png");
  auto crop = app::screen::crop_region(frame, app::screen::TITLE_REGION);
  auto ocr = platform::tesseract_recognizer({.reuse_engine = reuse});
  if (reuse) (void)ocr->recognize(*crop);
  for (auto _ : state) benchmark::DoNotOptimize(ocr->recognize(*crop));
}
void BM_RegionReusedEngine(benchmark::State& state) { region(state, true); }
void BM_RegionNewEngine(benchmark::State& state) { region(state, false); }

BENCHMARK(BM_ReadingOther1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadingSummon1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ReadingUnchanged1080)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_RegionReusedEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
BENCHMARK(BM_RegionNewEngine)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

}  // namespace

QZ_BENCHMARK_MAIN()
