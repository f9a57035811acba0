// One offer card recognition on a 1920x1080 shop screen against the badge
// lifetime the overlay allows (about 4 s before a badge is stale), step by
// step: the card area's recognition, the menu's recognition, and the rest
// (crops, price lines, card rectangles, card texts, matching, section
// brightness) with the recognitions already done. The baseline in the same
// run is one recognition of the whole client area with the same engine.
//
// Run: build/bin/offers_cards_bench (real time; "of_badge" is the share of
// the 4 s badge lifetime).

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

#include "bench/support/fixture_failure.h"
#include "bench/support/load_average.h"
#include "core/json.h"
#include "core/store.h"
#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "src/offers/cards.h"
#include "src/screen/frames.h"
#include "src/screen/ocr.h"

namespace {

using namespace qz;
using app::offers::CARDS_REGION;
using app::offers::SECTION_REGION;

constexpr double BADGE_LIFETIME_MS = 4000.0;
const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/offers/data/";

struct Fixture {
  platform::CapturedFrame frame;
  std::vector<core::Json> candidates;
  std::shared_ptr<platform::TextRecognizer> ocr = platform::tesseract_recognizer();
  Fixture() {
    auto loaded = platform::load_image_file(DATA + "cards_1920.png");
    if (!loaded) bench::fixture_failed(DATA + "cards_1920.png", loaded.error());
    frame = std::move(*loaded);
    auto text = core::read_file(DATA + "probe_cards.json");
    if (!text) bench::fixture_failed(DATA + "probe_cards.json", "cannot be read");
    candidates = app::offers::card_candidates(*core::parse_json(*text), "mid", 1714521600);
    ocr->recognize(platform::CapturedFrame{64, 64, std::vector<std::uint8_t>(64 * 64 * 4, 0)});  // load the engine
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void report(benchmark::State& state, std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  state.counters["ms"] = spent.count() / static_cast<double>(state.iterations());
  state.counters["of_badge"] = spent.count() / static_cast<double>(state.iterations()) / BADGE_LIFETIME_MS;
}

void BM_WholeFrameRecognitionBaseline(benchmark::State& state) {
  Fixture& f = fixture();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(app::screen::ocr_frame(*f.ocr, f.frame));
  report(state, start);
}

void BM_OneCardRecognition(benchmark::State& state) {
  Fixture& f = fixture();
  std::size_t cards = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) cards = app::offers::recognize_frame(f.frame, *f.ocr, f.candidates)["cards"].size();
  report(state, start);
  state.SetLabel(std::to_string(cards) + " cards");
}

void region(benchmark::State& state, const app::screen::Region& r) {
  Fixture& f = fixture();
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto crop = app::screen::crop_region(f.frame, r);
    benchmark::DoNotOptimize(app::screen::ocr_frame(*f.ocr, *crop));
  }
  report(state, start);
}
void BM_StepCardAreaRecognition(benchmark::State& state) { region(state, CARDS_REGION); }
void BM_StepMenuRecognition(benchmark::State& state) { region(state, SECTION_REGION); }

// The recogniser's answers kept by image size: what is left is the
// recognition's own work around the engine.
class Replay final : public platform::TextRecognizer {
 public:
  explicit Replay(platform::TextRecognizer& real) : real_(&real) {}
  std::expected<std::vector<platform::OcrWord>, std::string> recognize(const platform::CapturedFrame& image) override {
    auto key = std::pair(image.width, image.height);
    auto it = kept_.find(key);
    if (it == kept_.end()) it = kept_.emplace(key, real_->recognize(image)).first;
    return it->second;
  }
  int max_image_dimension() const override { return real_->max_image_dimension(); }

 private:
  platform::TextRecognizer* real_;
  std::map<std::pair<int, int>, std::expected<std::vector<platform::OcrWord>, std::string>> kept_;
};

void BM_StepEverythingButTheEngine(benchmark::State& state) {
  Fixture& f = fixture();
  Replay replay(*f.ocr);
  app::offers::recognize_frame(f.frame, replay, f.candidates);
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(app::offers::recognize_frame(f.frame, replay, f.candidates));
  report(state, start);
}

BENCHMARK(BM_WholeFrameRecognitionBaseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OneCardRecognition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StepCardAreaRecognition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StepMenuRecognition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_StepEverythingButTheEngine)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

QZ_BENCHMARK_MAIN()
