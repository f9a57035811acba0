#include "src/shell/window_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/store.h"
#include "tests/shell/fakes.h"
#include "tests/shell/python_oracle.h"
#include "tests/support/files.h"
#include "tests/support/write_faults.h"

namespace qz::app::shell {
namespace {

using namespace testing;
namespace fs = std::filesystem;

constexpr std::int32_t I32_MIN = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t I32_MAX = std::numeric_limits<std::int32_t>::max();
constexpr std::uint32_t U32_MAX = std::numeric_limits<std::uint32_t>::max();

TEST(WindowFile, ByteExactAgainstPython) {
  qz::test::TempDir dir;
  const WinState values[] = {
      {100, 80, 1040, 720, false}, {-1920, -8, 860, 600, true}, {I32_MIN, I32_MAX, 0, U32_MAX, false}};
  for (const auto& s : values) {
    Json input = Json::array({s.x, s.y, s.w, s.h, s.max});
    auto expected = python_output(dir.path(),
                                  "d = dict(zip(['x', 'y', 'w', 'h', 'max'], v))\n"
                                  "sys.stdout.write(json.dumps(d, separators=(',', ':')))\n",
                                  input);
    ASSERT_TRUE(expected);
    EXPECT_EQ(win_state_text(s), *expected);
    EXPECT_EQ(parse_win_state(win_state_text(s)), s);
  }
  EXPECT_EQ(win_state_text({100, 80, 1040, 720, false}), R"({"x":100,"y":80,"w":1040,"h":720,"max":false})");
}

TEST(WindowFile, ReadingRules) {
  struct Case {
    const char* text;
    std::optional<WinState> expected;
  };
  const Case cases[] = {
      {R"({"x":1,"y":2,"w":300,"h":400,"max":true})", WinState{1, 2, 300, 400, true}},
      {R"({"max":false,"h":4,"w":3,"y":2,"x":1,"extra":[1]})", WinState{1, 2, 3, 4, false}},
      {R"([1,2,300,400,false])", WinState{1, 2, 300, 400, false}},
      {" [1,2,300,400,false]\n", WinState{1, 2, 300, 400, false}},
      {R"({"x":1,"y":2,"w":300,"h":400})", std::nullopt},
      {R"({"x":1,"x":1,"y":2,"w":300,"h":400,"max":true})", std::nullopt},
      {R"([1,2,300,400])", std::nullopt},
      {R"([1,2,300,400,false,1])", std::nullopt},
      {R"({"x":1,"y":2,"w":-300,"h":400,"max":true})", std::nullopt},
      {R"({"x":2147483648,"y":2,"w":300,"h":400,"max":true})", std::nullopt},
      {R"({"x":-2147483649,"y":2,"w":300,"h":400,"max":true})", std::nullopt},
      {R"({"x":1,"y":2,"w":4294967296,"h":400,"max":true})", std::nullopt},
      {R"({"x":1.5,"y":2,"w":300,"h":400,"max":true})", std::nullopt},
      {R"({"x":1,"y":2,"w":300,"h":400,"max":1})", std::nullopt},
      {R"({"x":1,"y":2,"w":300,"h":400,"max":null})", std::nullopt},
      {R"({"x":1,"y":2,"w":300,"h":400,"max":true} {})", std::nullopt},
      {"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_win_state(c.text), c.expected);
  }
}

TEST(RestoreRule, Table) {
  const WorkArea main_area{0, 0, 1920, 1040};
  const WorkArea left_area{-1920, 0, 1920, 1080};
  const WorkArea top_area{0, -1200, 1600, 1200};
  struct Case {
    const char* name;
    std::optional<WinState> saved;
    std::vector<WorkArea> areas;
    std::optional<WorkArea> primary;
    double scale;
    std::optional<WinState> stored;  // what SAVED_GEOMETRY gets
    bool moved;                      // the window is moved and sized to `stored`
  };
  const std::optional<WorkArea> no_primary;
  const WinState centred{440, 160, 1040, 720, false};  // the configured place (current position and size)
  const Case cases[] = {
      {"no file", std::nullopt, {main_area}, main_area, 1.0, centred, false},
      {"width 199", WinState{10, 10, 199, 700, false}, {main_area}, main_area, 1.0, centred, false},
      {"height 149", WinState{10, 10, 1000, 149, true}, {main_area}, main_area, 1.0, centred, false},
      {"fits as saved",
       WinState{100, 80, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{100, 80, 1040, 720, false},
       true},
      {"max kept",
       WinState{100, 80, 1040, 720, true},
       {main_area},
       main_area,
       1.0,
       WinState{100, 80, 1040, 720, true},
       true},
      {"pulled inside",
       WinState{1500, 900, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{880, 320, 1040, 720, false},
       true},
      {"overlap 120 passes",
       WinState{1800, 100, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{880, 100, 1040, 720, false},
       true},
      {"overlap 100 fails: centred on primary",
       WinState{1820, 100, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{440, 160, 1040, 720, false},
       true},
      {"narrow saved width raised",
       WinState{0, 0, 200, 600, false},
       {main_area},
       main_area,
       1.0,
       WinState{0, 0, 860, 600, false},
       true},
      {"strip 1 px above the top fails",
       WinState{100, -1, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{440, 160, 1040, 720, false},
       true},
      {"strip on the top edge passes",
       WinState{100, 0, 1040, 720, false},
       {main_area},
       main_area,
       1.0,
       WinState{100, 0, 1040, 720, false},
       true},
      {"too big is cut",
       WinState{0, 0, 5000, 3000, false},
       {main_area},
       main_area,
       1.0,
       WinState{0, 0, 1920, 1040, false},
       true},
      {"too small is raised",
       WinState{50, 50, 300, 200, false},
       {main_area},
       main_area,
       1.0,
       WinState{50, 50, 860, 600, false},
       true},
      {"scaled minimum",
       WinState{50, 50, 300, 200, false},
       {main_area},
       main_area,
       1.5,
       WinState{50, 50, 1290, 900, false},
       true},
      {"fractional scale",
       WinState{0, 0, 300, 200, false},
       {main_area},
       main_area,
       1.25,
       WinState{0, 0, 1075, 750, false},
       true},
      {"second monitor",
       WinState{-1800, 200, 1040, 720, false},
       {main_area, left_area},
       main_area,
       1.0,
       WinState{-1800, 200, 1040, 720, false},
       true},
      {"first passing monitor in list order",
       WinState{-300, 100, 1040, 720, false},
       {left_area, main_area},
       main_area,
       1.0,
       WinState{-1040, 100, 1040, 720, false},
       true},
      {"monitor above",
       WinState{100, -1100, 1040, 720, false},
       {main_area, top_area},
       main_area,
       1.0,
       WinState{100, -1100, 1040, 720, false},
       true},
      {"lost monitor: centred on primary",
       WinState{5000, 5000, 1040, 720, true},
       {main_area, left_area},
       left_area,
       1.0,
       WinState{-1480, 180, 1040, 720, true},
       true},
      {"no primary: first area",
       WinState{5000, 5000, 1040, 720, false},
       {left_area, main_area},
       no_primary,
       1.0,
       WinState{-1480, 180, 1040, 720, false},
       true},
      {"no monitors: nothing", WinState{100, 80, 1040, 720, false}, {}, no_primary, 1.0, std::nullopt, false},
      {"huge values",
       WinState{I32_MAX, I32_MAX, U32_MAX, U32_MAX, false},
       {main_area},
       main_area,
       1.0,
       WinState{0, 0, 1920, 1040, false},
       true},
      {"most negative",
       WinState{I32_MIN, I32_MIN, U32_MAX, U32_MAX, true},
       {main_area},
       main_area,
       1.0,
       WinState{0, 0, 1920, 1040, true},
       true},
      {"huge area",
       WinState{I32_MAX - 10, 0, 1040, 720, false},
       {WorkArea{I32_MAX - 100, 0, U32_MAX, U32_MAX}},
       no_primary,
       1.0,
       WinState{I32_MAX - 10, 0, 1040, 720, false},
       true},
      {"huge area centred saturates",
       WinState{0, 0, 1040, 720, false},
       {WorkArea{I32_MAX - 100, 0, U32_MAX, U32_MAX}},
       no_primary,
       1.0,
       WinState{I32_MAX, 2147483287, 1040, 720, false},
       true},
      {"absurd scale",
       WinState{0, 0, 1040, 720, false},
       {main_area},
       main_area,
       1e300,
       WinState{0, 0, 1920, 1040, false},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreInput in{c.saved, c.scale, c.areas, c.primary, Point{centred.x, centred.y}, Size{centred.w, centred.h}};
    RestorePlan plan = plan_restore(in);
    EXPECT_EQ(plan.store, c.stored);
    EXPECT_EQ(plan.move_to.has_value(), c.moved);
    if (c.moved && c.stored) {
      EXPECT_EQ(plan.move_to, (Point{c.stored->x, c.stored->y}));
      EXPECT_EQ(plan.resize_to, (Size{c.stored->w, c.stored->h}));
    }
    EXPECT_EQ(plan.maximize_on_show, c.moved && c.stored && c.stored->max);
  }
}

struct WindowBridge : Bridge {
  std::shared_ptr<FakeWindow> window;
  std::shared_ptr<FakeDesktop> desktop;
  explicit WindowBridge(std::shared_ptr<FakeWindow> w = std::make_shared<FakeWindow>(),
                        std::shared_ptr<FakeDesktop> d = std::make_shared<FakeDesktop>())
      : Bridge(ShellPorts{w, d, nullptr, nullptr}), window(w), desktop(d) {}
  fs::path file() const { return *folders().roaming / "window.json"; }
  void write(const std::string& text) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::trunc) << text;
  }
};

TEST(MainWindow, RestoredMaximisedWindowMaximisesOnFirstShowOnly) {
  WindowBridge b;
  b.write(R"({"x":100,"y":80,"w":1200,"h":800,"max":true})");
  auto& g = b.ctx->geometry;
  g.apply_saved_geometry(*b.window);
  EXPECT_EQ(b.window->take(), (std::vector<std::string>{"move 100,80", "size 1200x800"}));
  EXPECT_TRUE(g.maximize_on_show());
  g.show_main_window(*b.window);
  EXPECT_EQ(b.window->take(),
            (std::vector<std::string>{"show", "move 100,80", "size 1200x800", "maximize", "unminimize", "focus"}));
  g.show_main_window(*b.window);
  EXPECT_EQ(b.window->take(), (std::vector<std::string>{"show", "unminimize", "focus"}));
}

TEST(MainWindow, UnreadableFileKeepsTheConfiguredPlace) {
  WindowBridge b;
  b.write(R"({"x":100,"y":80,"w":1200,"h":800})");
  b.ctx->geometry.apply_saved_geometry(*b.window);
  EXPECT_TRUE(b.window->take().empty());
  EXPECT_EQ(b.ctx->geometry.saved(), (WinState{100, 80, 1040, 720, false}));
  EXPECT_FALSE(b.ctx->geometry.maximize_on_show());
}

TEST(MainWindow, AHugeSavedFileIsPassedOverUnread) {
  WindowBridge b;
  // Valid JSON, but padded far past what a window's place can take.
  b.write(R"({"x":100,"y":80,"w":1200,"h":800,"max":true})" + std::string(100 * 1024, ' '));
  b.ctx->geometry.apply_saved_geometry(*b.window);
  // The same as with no file at all.
  WindowBridge none;
  none.ctx->geometry.apply_saved_geometry(*none.window);
  EXPECT_EQ(b.window->take(), none.window->take());
  EXPECT_EQ(b.ctx->geometry.saved(), none.ctx->geometry.saved());
}

TEST(MainWindow, SavingSamplesOnlyAVisibleNormalWindow) {
  WindowBridge b;
  auto& w = *b.window;
  auto& g = b.ctx->geometry;

  g.save_window_state(w);  // hidden, nothing saved yet: no file
  EXPECT_FALSE(fs::exists(b.file()));

  w.is_visible = true;
  w.pos = {-50, 30};
  w.size = {1100, 700};
  g.save_window_state(w);
  EXPECT_EQ(read_file(b.file()), R"({"x":-50,"y":30,"w":1100,"h":700,"max":false})");

  // Maximised: the normal rectangle stays, only max changes.
  w.is_maximized = true;
  w.pos = {0, 0};
  w.size = {1920, 1040};
  g.save_window_state(w);
  EXPECT_EQ(read_file(b.file()), R"({"x":-50,"y":30,"w":1100,"h":700,"max":true})");

  // Minimised, hidden, or queries failing: the file keeps the last sample.
  w.is_maximized = false;
  w.is_minimized = true;
  g.save_window_state(w);
  EXPECT_EQ(read_file(b.file()), R"({"x":-50,"y":30,"w":1100,"h":700,"max":true})");
  w.is_minimized = false;
  w.queries_fail = true;
  g.save_window_state(w);
  EXPECT_EQ(read_file(b.file()), R"({"x":-50,"y":30,"w":1100,"h":700,"max":true})");
  w.queries_fail = false;
  w.size = {0, 700};
  g.save_window_state(w);  // a zero size is no sample
  EXPECT_EQ(read_file(b.file()), R"({"x":-50,"y":30,"w":1100,"h":700,"max":true})");
  EXPECT_FALSE(fs::exists(fs::path(b.file().string() + ".tmp")));
}

TEST(MainWindow, WindowActionsAndClose) {
  struct Case {
    const char* action;
    bool close_to_tray;
    std::vector<std::string> actions;
    int exits;
    bool tray = true;
  };
  const Case cases[] = {
      {"close", true, {"hide"}, 0},
      {"close", false, {}, 1},
      {"minimize", true, {"minimize"}, 0},
      {"maximize", true, {}, 0},
      {"Close", true, {}, 0},
      {"", true, {}, 0},
      // No tray icon to come back from: closing minimises instead of hiding.
      {"close", true, {"minimize"}, 0, false},
      {"close", false, {}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.action) + (c.close_to_tray ? " tray" : " exit") + (c.tray ? "" : " no tray"));
    WindowBridge b;
    b.desktop->tray = c.tray;
    b.window->is_visible = true;
    Settings s;
    s.close_to_tray = c.close_to_tray;
    ASSERT_TRUE(b.ctx->settings.save(s));
    EXPECT_EQ(b.ask("window_action", Json{{"action", c.action}}), ok("null"));
    EXPECT_EQ(b.window->take(), c.actions);
    EXPECT_EQ(static_cast<int>(b.desktop->exits.size()), c.exits);
    // A close saves the geometry first.
    EXPECT_EQ(fs::exists(b.file()), std::string(c.action) == "close");
  }
  WindowBridge gone;
  gone.window->present = false;
  EXPECT_EQ(gone.ask("window_action", Json{{"action", "close"}}), ok("null"));
  EXPECT_TRUE(gone.desktop->exits.empty());
  EXPECT_EQ(gone.ask("window_action", Json{{"action", 5}}),
            err("invalid args `action` for command `window_action`: invalid type: integer `5`, expected a string"));
  EXPECT_EQ(gone.ask("window_action"), err("command window_action missing required key action"));
}

// A save that cannot finish keeps the old window.json whole, and a reader
// that had it open keeps seeing the old bytes even when the save succeeds.
TEST(MainWindow, FailedSavesKeepTheOldFile) {
  const std::string old_bytes = R"({"x":1,"y":2,"w":1100,"h":700,"max":false})";
  const std::string new_bytes = R"({"x":-50,"y":30,"w":1040,"h":720,"max":false})";
  for (const qz::test::SaveFault& fault : qz::test::kSaveFaults) {
    SCOPED_TRACE(fault.name);
    WindowBridge b;
    b.write(old_bytes);
    b.window->is_visible = true;
    b.window->pos = {-50, 30};
    qz::test::PlantedSaveFault planted(fault, b.file());
    ASSERT_TRUE(planted.holding());
    planted.save([&] { b.ctx->geometry.save_window_state(*b.window); });
    EXPECT_EQ(planted.held_bytes(), old_bytes);
    EXPECT_EQ(read_file(b.file()), fault.fails ? old_bytes : new_bytes);
    EXPECT_FALSE(planted.temp_left());
  }
}

// A main loop's repeating timeouts on a clock the test moves by hand.
class FakeTimer {
 public:
  RepeatingTimer port() {
    return [this](std::chrono::milliseconds delay, std::function<bool()> work) {
      ++armed;
      pending_.push_back({now + delay, delay, std::move(work)});
    };
  }
  // Moves the clock to `to`, running every timeout due on the way in order.
  void run_until(std::chrono::milliseconds to) {
    for (;;) {
      auto next = std::min_element(pending_.begin(), pending_.end(),
                                   [](const Pending& a, const Pending& b) { return a.due < b.due; });
      if (next == pending_.end() || next->due > to) break;
      now = next->due;
      Pending fired = std::move(*next);
      pending_.erase(next);
      if (fired.work()) pending_.push_back({now + fired.delay, fired.delay, std::move(fired.work)});
    }
    now = to;
  }
  std::size_t waiting() const { return pending_.size(); }

  std::chrono::milliseconds now{0};
  int armed = 0;

 private:
  struct Pending {
    std::chrono::milliseconds due, delay;
    std::function<bool()> work;
  };
  std::vector<Pending> pending_;
};

// Every write of window.json, with the fake time it was seen at: the file is
// taken away after each, so each write makes it appear again.
struct WriteLog {
  std::vector<std::pair<std::chrono::milliseconds, std::string>> writes;
  void look(const fs::path& file, std::chrono::milliseconds at) {
    if (!fs::exists(file)) return;
    writes.emplace_back(at, read_file(file));
    fs::remove(file);
  }
};

TEST(MainWindow, ABurstOfMovesIsWrittenOnceAfterTheWindowStaysStill) {
  using std::chrono::milliseconds;
  const milliseconds quiet{700};
  WindowBridge b;
  FakeTimer timer;
  auto& g = b.ctx->geometry;
  g.timer = timer.port();
  ASSERT_EQ(g.quiet_period, quiet);
  WriteLog log;
  auto step = [&](milliseconds to) {
    for (auto t = timer.now + milliseconds(10); t <= to; t += milliseconds(10)) {
      timer.run_until(t);
      log.look(b.file(), t);
    }
  };
  auto move = [&](std::int32_t x) {
    {
      std::lock_guard l(b.window->m);
      b.window->pos = {x, 2 * x};
    }
    g.on_moved(b.window);
  };

  // Hidden or minimised: not counted, nothing armed.
  b.window->is_visible = true;
  b.window->is_minimized = true;
  g.on_moved(b.window);
  b.window->is_minimized = false;
  b.window->is_visible = false;
  g.on_moved(b.window);
  EXPECT_EQ(timer.armed, 0);
  EXPECT_FALSE(g.saver_running());
  b.window->is_visible = true;

  // A burst of 16 moves 100 ms apart lasts longer than two quiet periods:
  // no write during it, one timer armed for all of it, one write after it.
  for (int i = 0; i < 16; ++i) {
    step(milliseconds(100 * i));
    move(i);
    EXPECT_TRUE(g.saver_running());
  }
  const milliseconds last_move{1500};
  EXPECT_TRUE(log.writes.empty()) << "written during the burst at " << log.writes.front().first.count() << " ms";
  EXPECT_EQ(timer.armed, 1);
  step(last_move + 3 * quiet);
  ASSERT_EQ(log.writes.size(), 1u);
  EXPECT_EQ(log.writes[0].second, R"({"x":15,"y":30,"w":1040,"h":720,"max":false})");
  EXPECT_GE(log.writes[0].first, last_move + quiet) << "written before the window stayed still";
  EXPECT_LE(log.writes[0].first, last_move + 2 * quiet);
  EXPECT_FALSE(g.saver_running());
  EXPECT_EQ(timer.waiting(), 0u);

  // A single move later on arms the saver again and is written once, after
  // one quiet period.
  const milliseconds single = timer.now + milliseconds(50);
  step(single);
  move(40);
  step(single + quiet - milliseconds(10));
  EXPECT_EQ(log.writes.size(), 1u);
  step(single + 3 * quiet);
  ASSERT_EQ(log.writes.size(), 2u);
  EXPECT_EQ(log.writes[1],
            std::make_pair(single + quiet, std::string(R"({"x":40,"y":80,"w":1040,"h":720,"max":false})")));
  EXPECT_EQ(timer.armed, 2);
}

TEST(MainWindow, WithoutATimerAMoveIsSavedAtOnce) {
  WindowBridge b;
  b.window->is_visible = true;
  b.window->pos = {7, 8};
  b.ctx->geometry.on_moved(b.window);
  EXPECT_EQ(read_file(b.file()), R"({"x":7,"y":8,"w":1040,"h":720,"max":false})");
  EXPECT_FALSE(b.ctx->geometry.saver_running());
}

}  // namespace
}  // namespace qz::app::shell
