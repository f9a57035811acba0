// One screen read as a program step does it, against the 350 ms between two
// reads of a step's wait: the capture of the game window and Tesseract on
// the step's region (the city's bottom bar, where the quest captions are)
// and on the whole client area, at 1280x720 and 1920x1080. The baseline in
// the same run is the capture alone (the frame copy without recognition).
//
// Run: build/bin/automation_bench (real time; "of_poll" is the read's share
// of the poll period). The load average is printed beside the figures.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "bench/support/load_average.h"
#include "platform/sim/desktop_sim.h"
#include "platform/sim/input_sim.h"
#include "src/automation/window_input.h"
#include "src/screen/frames.h"

namespace {

using namespace qz;

constexpr double POLL_MS = 350.0;
constexpr app::automation::Rect4 QUEST_BAR = {0.12f, 0.86f, 0.85f, 1.0f};

struct Game {
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimCapture> capture = std::make_shared<platform::sim::SimCapture>();
  app::screen::CaptureProblems problems;
  std::unique_ptr<app::automation::DryRunInput> device;

  explicit Game(const char* file) {
    auto frame = platform::load_image_file(std::string(QZ_SOURCE_DIR) + "/tests/automation/data/" + file);
    if (!frame) throw std::runtime_error(frame.error());
    desktop->set_processes({{1, {"Raid.exe"}}});
    platform::sim::SimWindow window;
    window.top = {1, 1, true, "UnityWndClass"};
    window.client = {0, 0, frame->width, frame->height};
    desktop->set_windows({window});
    capture->set(1, *frame);
    app::automation::DevicePorts ports;
    ports.screen = {desktop, capture, platform::tesseract_recognizer(), &problems, [] { return std::uint64_t{1}; },
                    nullptr};
    ports.input = std::make_shared<platform::sim::SimInput>();
    ports.uniform = [] { return 0.5; };
    device = std::make_unique<app::automation::DryRunInput>(ports, 1);
  }
};

void report(benchmark::State& state, std::chrono::steady_clock::time_point start, std::size_t words) {
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  state.counters["of_poll"] = spent.count() / static_cast<double>(state.iterations()) / POLL_MS;
  state.counters["words"] = static_cast<double>(words);
}

void read(benchmark::State& state, const char* file, bool region) {
  Game g(file);
  // The thread's engine is loaded once, before timing.
  (void)g.device->read_screen();
  std::size_t words = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto w = region ? g.device->read_region(QUEST_BAR) : g.device->read_screen();
    if (!w) state.SkipWithError(w.error().c_str());
    words = w ? w->size() : 0;
  }
  report(state, start, words);
}

void capture_only(benchmark::State& state, const char* file) {
  Game g(file);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(app::screen::capture_window(*g.desktop, *g.capture, 1, g.problems, 1));
  report(state, start, 0);
}

void BM_Capture1280(benchmark::State& s) { capture_only(s, "mail_city_1280.png"); }
void BM_StepRegion1280(benchmark::State& s) { read(s, "mail_city_1280.png", true); }
void BM_WholeScreen1280(benchmark::State& s) { read(s, "mail_inbox_1280.png", false); }
void BM_Capture1920(benchmark::State& s) { capture_only(s, "mail_city_1920.png"); }
void BM_StepRegion1920(benchmark::State& s) { read(s, "mail_city_1920.png", true); }
void BM_WholeScreen1920(benchmark::State& s) { read(s, "mail_inbox_1920.png", false); }

BENCHMARK(BM_Capture1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StepRegion1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_WholeScreen1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Capture1920)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);
BENCHMARK(BM_StepRegion1920)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);
BENCHMARK(BM_WholeScreen1920)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

QZ_BENCHMARK_MAIN()
