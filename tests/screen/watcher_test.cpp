#include "src/screen/watcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/screen/screen_mock.h"

namespace qz::app::screen {
namespace {

using platform::OcrWord;
using platform::sim::line_words;
using platform::sim::SimCapture;
using platform::sim::SimDesktop;
using platform::sim::SimRecognizer;
using namespace testing;

// The watcher with a fake clock, a scripted game window and a recogniser
// whose words each test sets per screen region.
struct Watch {
  std::shared_ptr<SimDesktop> desktop = std::make_shared<SimDesktop>();
  std::shared_ptr<SimCapture> capture = std::make_shared<SimCapture>();
  std::shared_ptr<SimRecognizer> ocr = std::make_shared<SimRecognizer>();
  CaptureProblems problems;
  std::uint64_t now = 1'700'000'000'000;
  bool overlay = true;
  ScreenStateStore store;
  std::atomic<std::uint64_t> wanted{0};
  CapturedFrame frame = mock_frame();
  std::unique_ptr<ScreenWatcher> watcher;

  Watch() {
    desktop->set_processes({{4321, {"Raid.exe"}}});
    platform::sim::SimWindow w;
    w.top = {9, 4321, true, "UnityWndClass"};
    w.client = {0, 0, frame.width, frame.height};
    desktop->set_windows({w});
    capture->set(9, frame);
    watcher = std::make_unique<ScreenWatcher>(
        ScreenPorts{desktop, capture, ocr, &problems, [this] { return now; }, nullptr}, [this] { return overlay; },
        store, wanted);
  }

  // The words on screen from now on: region colour -> lines. Other words
  // are other pixels: the frame's bottom-right pixel (the corner of no
  // region) changes with every call.
  void show(const std::vector<std::pair<std::uint32_t, std::vector<OcrWord>>>& regions) {
    ocr->clear_words();
    for (const auto& [colour, words] : regions) ocr->set_words(colour, words);
    platform::sim::fill_rect(frame, frame.width - 1, frame.height - 1, 1, 1, 0x100000 + ++shown);
    capture->set(9, frame);
  }
  std::uint32_t shown = 0;
  void summon_portal(float ancient_h, float void_h) {
    auto shards = line_words({"Древний", "осколок"}, 10, 100, ancient_h);
    auto more = line_words({"Темный", "осколок"}, 10, 200, void_h);
    shards.insert(shards.end(), more.begin(), more.end());
    show({{TITLE, line_words({"Портал", "призыва"}, 10, 10)}, {SHARDS, shards}});
  }
  // A page asks, then 1.5 s later the watcher ticks.
  void ask_and_tick() {
    screen_state_answer(store, wanted, now);
    now += 1500;
    watcher->tick();
  }
};

TEST(ScreenWatcher, WorksOnlyWhileAskedAndTheOverlayIsShown) {
  Watch w;
  w.show({{ROUND, line_words({"Round", "1/3"}, 0, 0)}});
  w.watcher->tick();  // nobody asked yet
  EXPECT_EQ(w.capture->calls(), 0);
  EXPECT_EQ(w.store.get(), ScreenState{});

  auto answer = screen_state_answer(w.store, w.wanted, w.now);
  EXPECT_EQ(core::write_compact(answer), R"({"screen":"other","t":0,"shard":null,"results":false})");
  EXPECT_EQ(w.wanted.load(), w.now);
  std::uint64_t asked = w.now;

  w.now = asked + 6000;  // still wanted at exactly 6 s
  w.watcher->tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"battle", asked + 6000, std::nullopt, false}));

  w.now = asked + 6001;
  w.show({{BOTTOM, line_words({"Battle"}, 0, 0)}});
  w.watcher->tick();
  EXPECT_EQ(w.capture->calls(), 1);
  // The next call answers the old reading with its old time.
  EXPECT_EQ(core::write_compact(screen_state_answer(w.store, w.wanted, w.now)),
            R"({"screen":"battle","t":1700000006000,"shard":null,"results":false})");

  // A clock that went back counts as just asked.
  w.now = asked;
  w.watcher->tick();
  EXPECT_EQ(w.store.get().screen, "city");

  w.overlay = false;
  w.now += 1500;
  int calls = w.capture->calls();
  w.watcher->tick();
  EXPECT_EQ(w.capture->calls(), calls);
}

TEST(ScreenWatcher, NoWindowOrMinimisedOrNoCaptureLeavesTheState) {
  Watch w;
  w.show({{ROUND, line_words({"Round"}, 0, 0)}});
  auto minimised = w.desktop->window(9);
  minimised.minimized = true;
  w.desktop->set_windows({minimised});
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), 0);
  w.desktop->set_processes({});
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), 0);
  w.desktop->set_processes({{4321, {"Raid.exe"}}});
  minimised.minimized = false;
  w.desktop->set_windows({minimised});
  w.capture->set(9, std::unexpected(std::string("the window is not shown")));
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), 1);
  EXPECT_EQ(w.store.get(), ScreenState{});
  EXPECT_EQ(w.problems.last()->cause, "the window is not shown");
}

TEST(ScreenWatcher, ShardIsChosenByHeightAndKeptWhenUnclear) {
  Watch w;
  w.summon_portal(40, 30);
  w.ask_and_tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", false}));

  w.summon_portal(40, 36);  // not 1.15 times taller: the previous choice stays
  w.ask_and_tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", false}));

  // The results caption: results true, the shard labels not read, the shard kept.
  w.show({{TITLE, line_words({"Портал", "призыва"}, 10, 10)},
          {RESULTS, line_words({"Призванные", "герои"}, 10, 10)},
          {SHARDS, line_words({"Void", "Shard"}, 0, 0, 80)}});
  w.ask_and_tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", true}));
  EXPECT_EQ(w.ocr->sizes().back(), crop_size(w.frame, RESULTS_REGION));

  // Another screen drops the shard and results; summon then starts afresh.
  w.show({{ROUND, line_words({"Раунд"}, 0, 0)}});
  w.ask_and_tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"battle", w.now, std::nullopt, false}));
  w.summon_portal(40, 36);
  w.ask_and_tick();
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, std::nullopt, false}));
}

TEST(ScreenWatcher, ALoneOtherDoesNotReplaceAKnownScreen) {
  struct Case {
    std::vector<std::string> readings;  // "s" summon, "o" other, "b" battle, "-" a tick that does not read
    std::string screen;
  } cases[] = {
      {{"s", "o"}, "summon"},
      {{"s", "o", "s"}, "summon"},
      {{"s", "o", "s", "o"}, "summon"},  // the summon in between cleared the pending other
      {{"s", "o", "o"}, "other"},
      {{"s", "o", "-", "o"}, "other"},  // at any later tick
      {{"o"}, "other"},
      {{"b", "o", "s"}, "summon"},
  };
  for (const auto& c : cases) {
    Watch w;
    for (const auto& r : c.readings) {
      if (r == "s") w.summon_portal(40, 20);
      if (r == "o") w.show({});
      if (r == "b") w.show({{ROUND, line_words({"Round"}, 0, 0)}});
      if (r == "-") w.overlay = false;
      // One watcher across the readings: the pending flag is its own state.
      w.ask_and_tick();
      w.overlay = true;
    }
    auto s = w.store.get();
    EXPECT_EQ(s.screen, c.screen);
    if (c.screen == "other") {
      EXPECT_EQ(s, (ScreenState{"other", w.now, std::nullopt, false}));
    }
  }
}

TEST(ScreenWatcher, AFrameUnchangedSinceTheLastReadingIsNotReadAgain) {
  Watch w;
  w.summon_portal(40, 30);
  w.ask_and_tick();
  const std::size_t read = w.ocr->sizes().size();
  EXPECT_GT(read, 0u);
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", false}));

  // Same pixels: no recognition, yet a new reading at the new time.
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), 2);
  EXPECT_EQ(w.ocr->sizes().size(), read);
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", false}));

  // One pixel changed: read again.
  platform::sim::fill_rect(w.frame, 0, w.frame.height - 1, 1, 1, 0xffffff);
  w.capture->set(9, w.frame);
  w.ocr->clear_words();
  w.ask_and_tick();
  EXPECT_GT(w.ocr->sizes().size(), read);
  EXPECT_EQ(w.store.get().screen, "summon");  // a lone "other" does not replace it

  // The same "other" frame again is a second "other" reading, and stands.
  const std::size_t reread = w.ocr->sizes().size();
  w.ask_and_tick();
  EXPECT_EQ(w.ocr->sizes().size(), reread);
  EXPECT_EQ(w.store.get(), (ScreenState{"other", w.now, std::nullopt, false}));

  // An idle watcher forgets the frame: the same pixels are read after a pause.
  w.now += ScreenWatcher::WANTED_FOR_MS + 1;
  w.watcher->tick();
  w.ask_and_tick();
  EXPECT_GT(w.ocr->sizes().size(), reread);
  w.overlay = false;
  w.ask_and_tick();
  w.overlay = true;
  const std::size_t after_hidden = w.ocr->sizes().size();
  w.ask_and_tick();
  EXPECT_GT(w.ocr->sizes().size(), after_hidden);
}

TEST(ScreenWatcher, AWindowNothingWasDrawnOnSinceItsCaptureIsNotCapturedAgain) {
  Watch w;
  w.capture->set_marks(true);
  w.summon_portal(40, 30);
  w.ask_and_tick();
  ASSERT_EQ(w.capture->calls(), 1);
  const std::size_t read = w.ocr->sizes().size();
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "ancient", false}));

  // Each step: what happens to the game's window before the tick, then
  // whether the watcher captured it and whether it recognised anything.
  struct Step {
    const char* what;
    std::function<void()> before;
    bool captured;
    bool recognised;
  };
  const std::vector<Step> steps = {
      {"nothing drawn", [] {}, false, false},
      {"still nothing drawn", [] {}, false, false},
      {"drawn with the same pixels", [&] { w.capture->drawn(9); }, true, false},
      {"nothing drawn since that capture", [] {}, false, false},
      {"new pixels", [&] { w.summon_portal(30, 40); }, true, true},
      {"nothing drawn after them", [] {}, false, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.before();
    const int calls = w.capture->calls();
    const std::size_t recognised = w.ocr->sizes().size();
    w.ask_and_tick();
    EXPECT_EQ(w.capture->calls() > calls, step.captured);
    EXPECT_EQ(w.ocr->sizes().size() > recognised, step.recognised);
    // Captured or not, a reading at the tick's time.
    EXPECT_EQ(w.store.get().t, w.now);
  }
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "void", false}));
  EXPECT_GT(w.ocr->sizes().size(), read);

  // Another window of the game, with the same pixels: captured, not read.
  platform::sim::SimWindow other;
  other.top = {10, 4321, true, "UnityWndClass"};
  other.client = {0, 0, w.frame.width, w.frame.height};
  w.desktop->set_windows({other});
  w.capture->set(10, w.frame);
  int calls = w.capture->calls();
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), calls + 1);

  // After a pause the window is captured and read again, drawn on or not.
  w.now += ScreenWatcher::WANTED_FOR_MS + 1;
  w.watcher->tick();
  calls = w.capture->calls();
  const std::size_t before_pause = w.ocr->sizes().size();
  w.ask_and_tick();
  EXPECT_EQ(w.capture->calls(), calls + 1);
  EXPECT_GT(w.ocr->sizes().size(), before_pause);
  EXPECT_EQ(w.store.get(), (ScreenState{"summon", w.now, "void", false}));
}

}  // namespace
}  // namespace qz::app::screen
