// One offer card recognition on the shop screen, as the program's card reader
// does it (the recogniser given the text dark on white, the card area and the
// shop's menu of one capture), at 1920x1080 and 1280x720, against a baseline
// in the same run: one recognition of the whole client area with the same
// recogniser. The goal: a card recognition costs at most half the baseline.
// The whole frame read in its colours (the screen watcher's recogniser) is
// printed beside it.
// Every recognition must find the screen's three cards, or the run fails.
// Beside it, looks with the reader's memo of the last look: new cards under
// the same menu, and the same frame again.
// Also the work around the engine alone (crops, enlargement, price lines,
// card rectangles, card texts, matching, section brightness), with the
// engine's answers replayed.
//
// Run: build/bin/offers_cards_bench (real time, medians of the repetitions;
// the ratios to the baseline are printed at the end with the load).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench/support/fixture_failure.h"
#include "bench/support/interleaved_main.h"
#include "bench/support/load_average.h"
#include "core/json.h"
#include "core/store.h"
#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "src/offers/cards.h"
#include "src/screen/ocr.h"

namespace {

using namespace qz;

const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/offers/data/";
constexpr std::size_t CARDS_ON_SCREEN = 3;

struct Fixture {
  platform::CapturedFrame frame;
  std::vector<core::Json> candidates;
  // The card reader's own recogniser.
  std::shared_ptr<platform::TextRecognizer> ocr = platform::tesseract_recognizer({.text_image = true});
  // The screen watcher's recogniser, given the picture's colours.
  std::shared_ptr<platform::TextRecognizer> colour_ocr = platform::tesseract_recognizer();
  explicit Fixture(const std::string& image) {
    auto loaded = platform::load_image_file(DATA + image);
    if (!loaded) bench::fixture_failed(DATA + image, loaded.error());
    frame = std::move(*loaded);
    auto text = core::read_file(DATA + "probe_cards.json");
    if (!text) bench::fixture_failed(DATA + "probe_cards.json", "cannot be read");
    candidates = app::offers::card_candidates(*core::parse_json(*text), "mid", 1714521600);
  }
};

// The shop screen of a client `width` pixels wide.
Fixture& fixture(std::int64_t width) {
  static std::map<std::int64_t, std::unique_ptr<Fixture>> fixtures;
  auto& f = fixtures[width];
  if (!f) f = std::make_unique<Fixture>("cards_" + std::to_string(width) + ".png");
  return *f;
}

void BM_WholeFrameBaseline(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    auto words = app::screen::ocr_frame(*f.ocr, f.frame);
    if (!words || words->empty()) state.SkipWithError("the whole frame gave no words");
    benchmark::DoNotOptimize(words);
  }
}

// The same whole frame read by the recogniser given the picture's colours.
void BM_WholeFrameColourBaseline(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    auto words = app::screen::ocr_frame(*f.colour_ocr, f.frame);
    if (!words || words->empty()) state.SkipWithError("the whole frame gave no words");
    benchmark::DoNotOptimize(words);
  }
}

void BM_CardRecognition(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  for (auto _ : state) {
    core::Json answer = app::offers::recognize_frame(f.frame, *f.ocr, f.candidates);
    if (answer["cards"].size() != CARDS_ON_SCREEN) {
      state.SkipWithError(("found " + std::to_string(answer["cards"].size()) + " cards, not 3").c_str());
    }
  }
}

// Looks with the card reader's memo of the last look: the same frame again
// (nothing is read), and new cards under the same menu (the card area alone
// is read: one pixel of it changes at every look).
void memo_looks(benchmark::State& state, bool new_cards) {
  Fixture& f = fixture(state.range(0));
  platform::CapturedFrame frame = f.frame;
  app::offers::CardsMemo memo;
  app::offers::recognize_frame(frame, *f.ocr, f.candidates, &memo);
  std::uint8_t shade = 0;
  const std::size_t corner = frame.pixels.size() - 4;
  for (auto _ : state) {
    if (new_cards) frame.pixels[corner] = ++shade;
    core::Json answer = app::offers::recognize_frame(frame, *f.ocr, f.candidates, &memo);
    if (answer["cards"].size() != CARDS_ON_SCREEN) state.SkipWithError("the memo gave other cards");
  }
}
void BM_SameFrameAgain(benchmark::State& state) { memo_looks(state, false); }
void BM_NewCardsSameMenu(benchmark::State& state) { memo_looks(state, true); }

// The recogniser's answers of one recognition kept in the order they were
// asked for and given again in that order: what is left is the
// recognition's own work around the engine.
class Replay final : public platform::TextRecognizer {
 public:
  explicit Replay(platform::TextRecognizer& real) : real_(&real) {}
  std::expected<std::vector<platform::OcrWord>, std::string> recognize(const platform::CapturedFrame& image) override {
    return recognize_part(image, 0);
  }
  std::expected<std::vector<platform::OcrWord>, std::string> recognize_part(const platform::CapturedFrame& image,
                                                                            std::int32_t whole_height) override {
    if (next_ == kept_.size()) kept_.push_back(real_->recognize_part(image, whole_height));
    return kept_[next_++];
  }
  std::expected<std::vector<platform::OcrWord>, std::string> recognize_text_areas(const platform::CapturedFrame& image,
                                                                                  bool twice) override {
    if (next_ == kept_.size()) kept_.push_back(real_->recognize_text_areas(image, twice));
    return kept_[next_++];
  }
  int max_image_dimension() const override { return real_->max_image_dimension(); }
  // The next recognition is answered from the first kept answer on.
  void rewind() { next_ = 0; }

 private:
  platform::TextRecognizer* real_;
  std::vector<std::expected<std::vector<platform::OcrWord>, std::string>> kept_;
  std::size_t next_ = 0;
};

void BM_AroundTheEngine(benchmark::State& state) {
  Fixture& f = fixture(state.range(0));
  Replay replay(*f.ocr);
  app::offers::recognize_frame(f.frame, replay, f.candidates);
  for (auto _ : state) {
    replay.rewind();
    core::Json answer = app::offers::recognize_frame(f.frame, replay, f.candidates);
    if (answer["cards"].size() != CARDS_ON_SCREEN) state.SkipWithError("the replayed answers gave other cards");
  }
}

// The thread's engine is loaded before anything is timed.
void load_engine() {
  static bool loaded = [] {
    const platform::CapturedFrame black{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)};
    (void)fixture(1920).ocr->recognize(black);
    (void)fixture(1920).colour_ocr->recognize(black);
    return true;
  }();
  (void)loaded;
}

void sizes(benchmark::internal::Benchmark* b) {
  b->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
}
BENCHMARK(BM_WholeFrameBaseline)->Apply(sizes);
BENCHMARK(BM_WholeFrameColourBaseline)->Apply(sizes);
BENCHMARK(BM_CardRecognition)->Apply(sizes);
BENCHMARK(BM_NewCardsSameMenu)->Apply(sizes);
BENCHMARK(BM_SameFrameAgain)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);
BENCHMARK(BM_AroundTheEngine)->Arg(1920)->Arg(1280)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(3);

// Each size's card recognition as a share of its whole-frame baseline.
class RatioReporter : public qz::bench::LoadReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    LoadReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.aggregate_name != "median") continue;
      real_[r.run_name.function_name][r.run_name.args] = r.GetAdjustedRealTime();
      cpu_[r.run_name.function_name][r.run_name.args] = r.GetAdjustedCPUTime();
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\n");
    // The recognitions run on this thread alone: its processor time is the
    // steadier figure on a busy machine; the real time beside it.
    for (const char* size : {"1920", "1280"}) {
      const double base = cpu_["BM_WholeFrameBaseline"][size], cards = cpu_["BM_CardRecognition"][size];
      const double base_real = real_["BM_WholeFrameBaseline"][size], cards_real = real_["BM_CardRecognition"][size];
      std::printf(
          "%s: processor time: whole frame %6.1f ms, cards %6.1f ms, %.2fx the whole frame (real time %.2fx); "
          "around the engine %.1f ms\n",
          size, base, cards, base > 0 ? cards / base : 0.0, base_real > 0 ? cards_real / base_real : 0.0,
          cpu_["BM_AroundTheEngine"][size]);
      std::printf("%s: with the last look kept: new cards under the same menu %.2fx, the same frame again %.3fx\n",
                  size, base > 0 ? cpu_["BM_NewCardsSameMenu"][size] / base : 0.0,
                  base > 0 ? cpu_["BM_SameFrameAgain"][size] / base : 0.0);
      const double colour = cpu_["BM_WholeFrameColourBaseline"][size];
      std::printf("%s: the whole frame in its colours %6.1f ms: cards %.2fx that\n", size, colour,
                  colour > 0 ? cards / colour : 0.0);
    }
  }

 private:
  std::map<std::string, std::map<std::string, double>> real_, cpu_;
};

}  // namespace

int main(int argc, char** argv) {
  load_engine();
  RatioReporter reporter;
  return qz::bench::run_interleaved(argc, argv, reporter);
}
