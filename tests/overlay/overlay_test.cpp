#include "src/overlay/overlay.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <sstream>

#include "core/flags.h"
#include "platform/sim/desktop_sim.h"
#include "tests/support/fake_clock.h"

namespace qz::app::overlay {
namespace {

using platform::sim::SimDesktop;
using platform::sim::SimWindow;

constexpr std::uint32_t GAME_PID = 4242;
constexpr std::uint32_t OWN_PID = 777;  // the simulated desktop's own process
constexpr std::uint32_t OTHER_PID = 999;
constexpr WindowHandle GAME = 100, OVERLAY = 500, MAIN = 501, OTHER = 600;

std::string text(const RegionRect& r) {
  return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) + "," + std::to_string(r.h);
}

// One log of what reached the window and the pages, in order.
struct Log final : shell::Events, OverlayWindow {
  std::mutex mu;
  std::vector<std::string> lines;
  bool window_exists = true;
  WindowHandle own_handle = OVERLAY;
  int wanted_calls = 0;  // the ticks that asked for the window's page
  // Region work waits here until `drain` when set (a main loop that is busy).
  bool queue_regions = false;
  std::deque<std::function<void()>> queued;

  void add(std::string line) {
    std::lock_guard lock(mu);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mu);
    return std::exchange(lines, {});
  }
  bool emit(std::string_view event, const core::Json& payload) override {
    add("* " + std::string(event) + " " + core::write_compact(payload));
    return true;
  }
  bool emit_to(std::string_view label, std::string_view event, const core::Json& payload) override {
    add(std::string(label) + " " + std::string(event) + " " + core::write_compact(payload));
    return true;
  }
  bool exists() override { return window_exists; }
  WindowHandle handle() override { return own_handle; }
  void place(ClientRect r) override { add("place " + text(r)); }
  void show() override { add("show"); }
  void hide() override { add("hide"); }
  void wanted() override {
    std::lock_guard lock(mu);
    ++wanted_calls;
  }
  void set_region(std::vector<RegionRect> rects, std::function<void()> applied) override {
    std::string line = "region";
    for (const auto& r : rects) line += " " + text(r);
    auto work = [this, line, applied] {
      add(line);
      if (applied) applied();
    };
    std::lock_guard lock(mu);
    if (queue_regions) {
      queued.push_back(work);
      return;
    }
    lines.push_back(line);
    if (applied) applied();
  }
  void drain() {
    for (;;) {
      std::function<void()> work;
      {
        std::lock_guard lock(mu);
        if (queued.empty()) return;
        work = queued.front();
        queued.pop_front();
      }
      work();
    }
  }
};

SimWindow sim_window(WindowHandle h, std::uint32_t pid, ClientRect client = {}) {
  SimWindow w;
  w.top = {h, pid, true, pid == GAME_PID ? "UnityWndClass" : "other"};
  w.client = client;
  return w;
}

// The game, the program's own two windows and another program on a
// simulated desktop, with the overlay attached to it.
struct Desk {
  std::shared_ptr<SimDesktop> desktop = std::make_shared<SimDesktop>();
  std::shared_ptr<Log> log = std::make_shared<Log>();
  Overlay overlay{*log};
  test::FakeClock clock;
  bool game_process = true, game_window = true, minimized = false;
  ClientRect client{100, 50, 1280, 720};
  WindowHandle foreground = GAME;
  std::chrono::milliseconds wait{};  // the last tick's answer

  Desk() {
    core::OVERLAY_ENABLED = true;
    core::OVERLAY_EDIT = false;
    core::OVERLAY_TAP = false;
    overlay.attach(std::make_shared<screen::GameWindowFinder>(desktop, clock), log);
    sync();
  }
  ~Desk() {
    core::OVERLAY_ENABLED = true;
    core::OVERLAY_EDIT = false;
    core::OVERLAY_TAP = false;
  }
  void sync() {
    std::vector<platform::ProcessEntry> processes = {{1, {"init"}}, {OWN_PID, {"quorvane"}}, {OTHER_PID, {"gimp"}}};
    if (game_process) processes.push_back({GAME_PID, {"Raid.exe"}});
    desktop->set_processes(processes);
    std::vector<SimWindow> windows = {sim_window(OVERLAY, OWN_PID), sim_window(MAIN, OWN_PID),
                                      sim_window(OTHER, OTHER_PID)};
    if (game_window) {
      auto g = sim_window(GAME, GAME_PID, client);
      g.minimized = minimized;
      windows.push_back(g);
    }
    desktop->set_windows(windows);
    desktop->set_foreground(foreground);
  }
  std::vector<std::string> tick(std::chrono::milliseconds after = OverlayThread::PERIOD) {
    sync();
    clock.advance(after);
    wait = overlay.tick();
    return log->take();
  }
  std::string game_state() {
    sync();
    screen::GameWindow g = screen::find_game_window(*desktop);
    return "* game-state " + core::write_compact(screen::serialize_game_window(g));
  }
};

std::string geometry(ClientRect r) {
  return "overlay overlay-geometry " + core::write_compact(screen::serialize_rect(r));
}

TEST(OverlayPlacement, EveryRowOfTheDecisionTable) {
  struct Case {
    const char* name;
    std::function<void(Desk&)> set;
    std::optional<bool> wanted;  // none: as it was before
  };
  const Case cases[] = {
      {"game in front", [](Desk&) {}, true},
      {"no game process", [](Desk& d) { d.game_process = d.game_window = false; }, false},
      {"process without a window", [](Desk& d) { d.game_window = false; }, false},
      {"minimised", [](Desk& d) { d.minimized = true; }, false},
      {"200 pixels wide", [](Desk& d) { d.client.w = 200; }, false},
      {"201 pixels wide", [](Desk& d) { d.client.w = 201; }, true},
      {"switched off", [](Desk&) { core::OVERLAY_ENABLED = false; }, false},
      {"another program in front", [](Desk& d) { d.foreground = OTHER; }, false},
      {"the overlay itself in front", [](Desk& d) { d.foreground = OVERLAY; }, true},
      {"the main window in front", [](Desk& d) { d.foreground = MAIN; }, false},
      {"edit mode, the main window in front",
       [](Desk& d) {
         d.foreground = MAIN;
         core::OVERLAY_EDIT = true;
       },
       true},
      {"edit mode, another program in front",
       [](Desk& d) {
         d.foreground = OTHER;
         core::OVERLAY_EDIT = true;
       },
       false},
      // The window manager clears the active window in the middle of a
      // focus change: nothing in front keeps the overlay as it was.
      {"nothing in front and no overlay handle yet",
       [](Desk& d) {
         d.foreground = 0;
         d.log->own_handle = 0;
       },
       std::nullopt},
      {"nothing in front", [](Desk& d) { d.foreground = 0; }, std::nullopt},
  };
  for (bool shown_before : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (shown_before ? ", shown before" : ", hidden before"));
      Desk d;
      if (shown_before) {
        d.client = {7, 8, 900, 600};
        ASSERT_EQ(d.tick().size(), 5u);
        d.client = {100, 50, 1280, 720};
      }
      c.set(d);
      auto lines = d.tick();
      std::vector<std::string> expected;
      const bool wanted = c.wanted.value_or(shown_before);
      if (!wanted) {
        if (shown_before) expected = {"hide", "overlay overlay-visible false"};
        expected.push_back(d.game_state());
      } else {
        expected = {"place " + text(d.client)};
        if (!shown_before) expected.insert(expected.end(), {"show", "overlay overlay-visible true"});
        expected.push_back(geometry(d.client));
        expected.push_back(core::OVERLAY_EDIT ? "region 0,0," + std::to_string(d.client.w) + ",720" : "region");
      }
      EXPECT_EQ(lines, expected);
      EXPECT_EQ(d.overlay.visible_now(), wanted);
      // The pages hear the game's state once (after a placement, at the
      // next tick); while it stays, the loop sends nothing.
      if (wanted) {
        EXPECT_EQ(d.tick(), std::vector<std::string>{d.game_state()});
      }
      EXPECT_EQ(d.tick(), std::vector<std::string>{});
    }
  }
}

TEST(OverlayPlacement, FollowsTheGameWindowAndIsSkippedWithoutItsOwnWindow) {
  Desk d;
  d.log->window_exists = false;
  EXPECT_TRUE(d.tick().empty()) << "no overlay window: no work and no event";
  d.log->window_exists = true;
  ASSERT_EQ(d.tick().size(), 5u);

  for (ClientRect moved : {ClientRect{300, 50, 1280, 720}, ClientRect{300, 50, 1440, 900}}) {
    d.client = moved;
    EXPECT_EQ(d.tick(), (std::vector<std::string>{"place " + text(moved), geometry(moved), "region"}));
    EXPECT_EQ(d.overlay.state(), (OverlayState{moved, true}));
  }
  // Minimised: hidden once with the game's state, then nothing.
  d.minimized = true;
  EXPECT_EQ(d.tick(), (std::vector<std::string>{"hide", "overlay overlay-visible false", d.game_state()}));
  EXPECT_EQ(d.tick(), std::vector<std::string>{});
  // Switched back on after being off: shown with its geometry, no game state.
  d.minimized = false;
  core::OVERLAY_ENABLED = false;
  EXPECT_EQ(d.tick(), std::vector<std::string>{d.game_state()});
  core::OVERLAY_ENABLED = true;
  EXPECT_EQ(d.tick(), (std::vector<std::string>{"place " + text(d.client), "show", "overlay overlay-visible true",
                                                geometry(d.client), "region"}));
}

TEST(OverlayPlacement, WithoutAGameTicksDoNoWorkButAWalkOfTheProcessesEachPeriod) {
  Desk d;
  d.game_process = d.game_window = false;
  const std::string nothing = d.game_state();
  const int before = d.desktop->process_walks();
  EXPECT_EQ(d.tick(), std::vector<std::string>{nothing});
  EXPECT_EQ(d.desktop->process_walks(), before + 1);
  // Two periods of ticks: one more walk each period, nothing to the pages.
  const int per_period = static_cast<int>(screen::GameWindowFinder::SEARCH_PERIOD / OverlayThread::PERIOD);
  for (int i = 0; i < 2 * per_period; ++i) EXPECT_EQ(d.tick(), std::vector<std::string>{});
  EXPECT_EQ(d.desktop->process_walks(), before + 3);
  EXPECT_EQ(d.desktop->window_walks(), 0);

  // The game starts: found by the next walk, at most a period later, and
  // the overlay is placed on it in that tick.
  d.game_process = d.game_window = true;
  int ticks = 0;
  std::vector<std::string> lines;
  while (lines.empty() && ticks <= per_period) {
    lines = d.tick();
    ++ticks;
  }
  EXPECT_LE(ticks, per_period);
  EXPECT_EQ(lines.front(), "place " + text(d.client));
}

TEST(OverlayPlacement, WithoutAGameTheLoopSleepsUntilTheNextSearchAndAsksForThePageOnlyOverAGameWindow) {
  using std::chrono::milliseconds;
  const milliseconds period = OverlayThread::PERIOD, search = screen::GameWindowFinder::SEARCH_PERIOD;
  Desk d;
  d.game_process = d.game_window = false;
  int walks = d.desktop->process_walks();
  struct Step {
    const char* name;
    std::function<void(Desk&)> set;
    milliseconds after;  // the fake time passed before the tick
    milliseconds wait;
    int walks;  // process walks in the tick
    bool page;  // the window's page asked for by now
  };
  const Step steps[] = {
      {"no game: searched, then the next search", [](Desk&) {}, period, search, 1, false},
      {"woken early: only the rest of the wait", [](Desk&) {}, milliseconds(3000), search - milliseconds(3000), 0,
       false},
      {"never less than the period", [](Desk&) {}, search - milliseconds(3000) - milliseconds(100), period, 0, false},
      {"due: searched again", [](Desk&) {}, milliseconds(100), search, 1, false},
      {"a game process without a window: the period", [](Desk& d) { d.game_process = true; }, search, period, 1, false},
      {"its window: the period, and the page is wanted", [](Desk& d) { d.game_window = true; }, period, period, 0,
       true},
      {"the game ends: searched at once, then the next search", [](Desk& d) { d.game_process = d.game_window = false; },
       period, search, 1, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.set(d);
    d.tick(step.after);
    EXPECT_EQ(d.wait, step.wait);
    EXPECT_EQ(d.desktop->process_walks() - walks, step.walks);
    walks = d.desktop->process_walks();
    EXPECT_EQ(d.log->wanted_calls > 0, step.page);
  }

  // The loop's round answers the tick's wait.
  OverlayThread loop(d.overlay, d.clock);
  d.clock.advance(milliseconds(1000));
  EXPECT_EQ(loop.round(), search - milliseconds(1000));
}

TEST(OverlayRegion, BoxesBecomeRectanglesWithRoundCorners) {
  auto contains = [](const std::vector<RegionRect>& rects, int x, int y) {
    return std::any_of(rects.begin(), rects.end(),
                       [&](const RegionRect& r) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; });
  };
  // Square boxes cover their far edges.
  HitRect square{10, 20, 100, 50, 0};
  EXPECT_EQ(region_rects({&square, 1}, 2000, 2000), (std::vector<RegionRect>{{10, 20, 101, 51}}));

  // Round corners: ellipses 12 pixels wide and high in the corners of
  // (10, 20) to (111, 71).
  HitRect round{10, 20, 100, 50, 6};
  auto rects = region_rects({&round, 1}, 2000, 2000);
  EXPECT_LE(rects.size(), 13u);
  std::int64_t area = 0;
  for (const auto& r : rects) area += std::int64_t{r.w} * r.h;
  // The four cut corners together are a 12 x 12 square less its disc.
  EXPECT_NEAR(static_cast<double>(101 * 51 - area), 144 - 3.14159 * 36, 6);
  const std::pair<int, int> inside[] = {{16, 20}, {10, 26}, {60, 45}, {110, 65}, {104, 70}, {13, 23}};
  const std::pair<int, int> outside[] = {{10, 20}, {111, 20}, {110, 70}, {10, 70}, {111, 45}, {60, 71}, {9, 45}};
  for (auto [x, y] : inside) EXPECT_TRUE(contains(rects, x, y)) << x << "," << y;
  for (auto [x, y] : outside) EXPECT_FALSE(contains(rects, x, y)) << x << "," << y;

  // Rounding half away from zero, clamping, NaN, clipping to the window.
  struct Case {
    HitRect box;
    std::vector<RegionRect> rects;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {{0.5, 1.5, 9.4, 9.5, 0}, {{1, 2, 10, 10}}},
      {{-0.5, -20, 30, 25, 0}, {{0, 0, 31, 6}}},
      {{nan, nan, 10, 10, nan}, {{0, 0, 1, 1}}},
      {{1e300, 5, 10, 10, 0}, {}},
      {{-1e300, 0, 1e300, 10, 0}, {{0, 0, 1, 11}}},
      {{600, 470, 100, 100, 1e9}, {}},  // only its rounded corner reaches the window
      {{5, 5, -3, 10, 0}, {}},
      {{630, 5, 10, 4, 0}, {{630, 5, 10, 5}}},
  };
  for (const auto& c : cases) {
    auto got = region_rects({&c.box, 1}, 640, 480);
    if (c.box.r == 1e9) {
      EXPECT_FALSE(contains(got, 600, 470));
      EXPECT_TRUE(got.size() < 200);
      continue;
    }
    EXPECT_EQ(got, c.rects) << c.box.x << "," << c.box.y;
  }
  EXPECT_EQ(round_coord(2.5), 3);
  EXPECT_EQ(round_coord(-2.5), -3);
  EXPECT_EQ(round_coord(1e20), INT32_MAX);
  EXPECT_EQ(round_coord(-1e20), INT32_MIN);
}

TEST(OverlayRegion, FollowsTheListEditModeAndVisibility) {
  Desk d;
  // Stored while hidden, applied at the next placement.
  d.overlay.set_hit_rects({{10, 20, 100, 50, 0}, {300, 200, 80, 60, 0}});
  EXPECT_TRUE(d.log->take().empty());
  auto placed = d.tick();
  EXPECT_EQ(placed.back(), "region 10,20,101,51 300,200,81,61");

  d.overlay.set_hit_rects({});
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"region"}) << "empty: every click reaches the game";

  d.overlay.set_edit(true);
  EXPECT_EQ(d.log->take(), (std::vector<std::string>{"overlay overlay-edit true", "region 0,0,1280,720"}));
  d.overlay.set_hit_rects({{1, 2, 3, 4, 0}});
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"region 0,0,1280,720"});
  d.overlay.set_edit(false);
  EXPECT_EQ(d.log->take(), (std::vector<std::string>{"overlay overlay-edit false", "region 1,2,4,5"}));

  // Edit mode off with the main window in front: hidden at the next tick.
  core::OVERLAY_EDIT = true;
  d.foreground = MAIN;
  EXPECT_EQ(d.tick(), std::vector<std::string>{d.game_state()});
  d.overlay.set_edit(false);
  d.log->take();
  EXPECT_EQ(d.tick(), (std::vector<std::string>{"hide", "overlay overlay-visible false"}))
      << "the game's state was told and has not changed";
  d.overlay.set_edit(true);
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"overlay overlay-edit true"}) << "hidden: no region";
}

TEST(OverlayHitTest, ScreenPointsOnTheShownBoxes) {
  Desk d;
  d.overlay.set_hit_rects({{10, 20, 100, 50, 6}});
  EXPECT_FALSE(d.overlay.hit_test(100 + 50, 50 + 40)) << "hidden";
  d.tick();
  const std::pair<std::pair<int, int>, bool> points[] = {
      {{110, 70}, true},   // the box's corner: radius not considered
      {{210, 120}, true},  // x + w, y + h: edges included
      {{211, 90}, false}, {{109, 90}, false}, {{150, 121}, false}, {{150, 90}, true},
  };
  for (auto [p, hit] : points) EXPECT_EQ(d.overlay.hit_test(p.first, p.second), hit) << p.first << "," << p.second;
  core::OVERLAY_TAP = true;
  EXPECT_FALSE(d.overlay.hit_test(150, 90)) << "during a tap";
}

TEST(OverlayTap, TheRegionIsEmptyOnTheDisplayBeforeTheClickAndRestoredAfter) {
  Desk d;
  d.overlay.set_hit_rects({{10, 20, 100, 50, 0}});
  d.tick();
  d.log->take();
  d.log->queue_regions = true;
  // The main loop carries the region out a moment later, on its own thread.
  std::thread main_loop([&] {
    for (;;) {
      {
        std::lock_guard lock(d.log->mu);
        if (!d.log->queued.empty()) break;
      }
      std::this_thread::yield();
    }
    d.log->drain();
  });
  EXPECT_TRUE(d.overlay.begin_tap());
  main_loop.join();
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"region"}) << "applied before begin_tap answered";
  EXPECT_FALSE(d.overlay.hit_test(150, 90));
  // A page report meanwhile also yields the empty region.
  d.overlay.set_hit_rects({{10, 20, 100, 50, 0}});
  d.log->drain();
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"region"});
  d.overlay.end_tap();
  d.log->drain();
  EXPECT_EQ(d.log->take(), std::vector<std::string>{"region 10,20,101,51"});
  EXPECT_TRUE(d.overlay.hit_test(150, 90));
}

TEST(OverlayThread, EachRoundTicksOnceAsksForThePeriodAndOutlivesAFailingTick) {
  struct Throwing final : OverlayWindow {
    int calls = 0;
    bool exists() override {
      if (++calls == 2) throw std::runtime_error("window gone");
      return false;
    }
    WindowHandle handle() override { return 0; }
    void place(ClientRect) override {}
    void show() override {}
    void hide() override {}
    void set_region(std::vector<RegionRect>, std::function<void()>) override {}
  };
  shell::RecordedEvents events;
  Overlay overlay(events);
  auto window = std::make_shared<Throwing>();
  overlay.attach(std::make_shared<SimDesktop>(), window);
  test::FakeClock clock;
  OverlayThread loop(overlay, clock);
  std::vector<std::string> seen;
  for (int i = 0; i < 3; ++i) {
    auto wait = loop.round();
    seen.push_back("wait " + std::to_string(wait.count()) + " after " + std::to_string(window->calls));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"wait 200 after 1", "wait 200 after 2", "wait 200 after 3"}));
}

}  // namespace
}  // namespace qz::app::overlay
