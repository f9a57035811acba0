// The X11 backends against a real X server: window lookup with the window
// manager's hints (set by the test itself: Xvfb has no window manager),
// resizing, and capture of a window's own pixels also where it is covered.

#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>

#include "platform/capture.h"
#include "platform/windows.h"
#include "src/screen/game_window.h"
#include "tests/support/fake_clock.h"
#include "tests/support/game_process.h"
#include "tests/support/x_server.h"

// Xlib's macros (None, Bool, Status ...) come last, after every C++ header.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include "tests/support/x_window.h"
// clang-format on

namespace qz::platform {
namespace {

using app::screen::find_game_window;
using app::screen::fit_game_window;

// A test client on its own connection: makes windows and sets their hints.
struct Client {
  Display* d = nullptr;
  explicit Client(const std::string& display) { d = XOpenDisplay(display.c_str()); }
  ~Client() {
    if (d) XCloseDisplay(d);
  }
  Window root() const { return DefaultRootWindow(d); }
  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  Window make(int x, int y, int w, int h, std::uint32_t pid, const char* cls, bool map) {
    Window win = XCreateSimpleWindow(d, root(), x, y, w, h, 0, 0, 0x000000);
    unsigned long p = pid;
    XChangeProperty(d, win, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&p),
                    1);
    set_class(win, cls);
    if (map) XMapWindow(d, win);
    XSync(d, False);
    return win;
  }
  void set_class(Window w, const char* cls) {
    XClassHint hint{const_cast<char*>("raid.exe"), const_cast<char*>(cls)};
    XSetClassHint(d, w, &hint);
    XSync(d, False);
  }
  void set_longs(Window w, const char* property, Atom type, std::vector<unsigned long> values) {
    XChangeProperty(d, w, atom(property), type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(d, False);
  }
  // Paints the window with `pixels` (BGRA rows) as its background, which
  // the server itself draws on every exposure.
  void paint(Window w, int width, int height, std::vector<std::uint8_t>& pixels) {
    test::paint_background(d, w, width, height, pixels.data());
  }
};

class X11Screen : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"Xvfb"}).empty()) return;
    server_ = new test::XServer();
    // The backends open their one connection from DISPLAY on first use.
    if (!server_->display().empty()) setenv("DISPLAY", server_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb");
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    client_ = std::make_unique<Client>(server_->display());
    ASSERT_NE(client_->d, nullptr);
  }
  static inline test::XServer* server_ = nullptr;
  std::unique_ptr<Client> client_;
};

// A process named like the game that has exited but was not reaped (a
// zombie) keeps its /proc entry and name: the lookup passes over it to the
// live game, whose window is then found, even when the zombie's pid is lower.
TEST_F(X11Screen, AZombieNamedLikeTheGameDoesNotHideTheLiveGame) {
  const pid_t zombie = ::fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    ::prctl(PR_SET_NAME, "Raid.exe", 0, 0, 0);
    ::_exit(0);
  }
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);  // exited, not reaped
  {
    test::FakeGameProcess game;
    ASSERT_GT(game.pid, 0);
    const auto pid = static_cast<std::uint32_t>(game.pid);
    test::OnlyProcess windows(std::vector<std::uint32_t>{static_cast<std::uint32_t>(zombie), pid});
    auto entries = windows.processes();
    ASSERT_EQ(entries.size(), 2u);
    const auto dead = std::find_if(entries.begin(), entries.end(),
                                   [&](const ProcessEntry& e) { return e.pid == static_cast<std::uint32_t>(zombie); });
    ASSERT_NE(dead, entries.end());
    EXPECT_EQ(dead->names.front(), "Raid.exe");
    EXPECT_FALSE(dead->running);

    Window game_win = client_->make(100, 50, 320, 200, pid, "UnityWndClass", true);
    auto g = find_game_window(windows);
    EXPECT_TRUE(g.running);
    EXPECT_EQ(g.pid, pid);
    EXPECT_EQ(g.hwnd, game_win);
    XDestroyWindow(client_->d, game_win);
    XSync(client_->d, False);
  }
  ::waitpid(zombie, nullptr, 0);
}

// Between walks the game's follower checks the one process and the one
// window it knows: each look alone tells what a walk would.
TEST_F(X11Screen, TheGamesProcessAndWindowAreCheckedAloneBetweenWalks) {
  test::FakeGameProcess game;
  ASSERT_GT(game.pid, 0);
  const auto pid = static_cast<std::uint32_t>(game.pid);
  auto windows = std::make_shared<test::OnlyProcess>(pid);
  auto listed = windows->processes();
  ASSERT_EQ(listed.size(), 1u);
  auto alone = windows->process(pid);
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->names, listed[0].names);
  EXPECT_TRUE(alone->running);
  EXPECT_GT(alone->start_time, 0u);
  EXPECT_EQ(alone->start_time, listed[0].start_time);

  Window game_win = client_->make(100, 50, 320, 200, pid, "raid.exe", true);
  auto top = windows->top_window(game_win);
  ASSERT_TRUE(top);
  EXPECT_EQ(top->pid, pid);
  EXPECT_TRUE(top->visible);
  EXPECT_EQ(top->class_name, "raid.exe");

  test::FakeClock clock;
  app::screen::GameWindowFinder finder(windows, clock);
  EXPECT_EQ(finder.find().hwnd, game_win);
  // Withdrawn, then destroyed: let go at the next look.
  XUnmapWindow(client_->d, game_win);
  XSync(client_->d, False);
  EXPECT_FALSE(windows->top_window(game_win)->visible);
  EXPECT_EQ(finder.find().hwnd, 0u);
  XDestroyWindow(client_->d, game_win);
  XSync(client_->d, False);
  EXPECT_EQ(windows->top_window(game_win), std::nullopt);

  // The game ends and is not reaped yet: a zombie is no game, at once.
  ASSERT_EQ(::kill(game.pid, SIGKILL), 0);
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(game.pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(windows->process(pid)->running);
  EXPECT_EQ(finder.find(), app::screen::GameWindow{});
}

TEST_F(X11Screen, FindsTheGameWindowByProcessClassAndState) {
  test::FakeGameProcess game;
  ASSERT_GT(game.pid, 0);
  auto pid = static_cast<std::uint32_t>(game.pid);
  Client& c = *client_;
  test::OnlyProcess windows(pid);
  // The real process list names it by its argv[0], a Windows path.
  auto entries = windows.processes();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].names, (std::vector<std::string>{"sleep", "Raid.exe"}));

  // The process is there before its window.
  auto g = find_game_window(windows);
  EXPECT_TRUE(g.running);
  EXPECT_EQ(g.pid, pid);
  EXPECT_EQ(g.hwnd, 0u);

  Window other = c.make(0, 0, 200, 200, 1, "UnityWndClass", true);  // another process's Unity window
  Window hidden = c.make(10, 10, 100, 100, pid, "UnityWndClass", false);
  // Under Wine the class is the program's, not Unity's: the first visible
  // window of the process is taken.
  Window game_win = c.make(100, 50, 320, 200, pid, "raid.exe", true);
  g = find_game_window(windows);
  EXPECT_EQ(g.hwnd, game_win);
  EXPECT_EQ(g.client, (ScreenRect{100, 50, 320, 200}));
  EXPECT_FALSE(g.foreground);
  EXPECT_FALSE(g.minimized);

  // A splash above it is now the first visible window, until the game's
  // window shows the Unity class, wherever it stands in the stacking.
  Window splash = c.make(300, 300, 100, 100, pid, "Splash", true);
  EXPECT_EQ(find_game_window(windows).hwnd, splash);
  c.set_class(game_win, "UnityWndClass");
  EXPECT_EQ(find_game_window(windows).hwnd, game_win);

  // The window manager's stacking list, bottom to top, replaces the tree.
  c.set_class(game_win, "raid.exe");
  c.set_longs(c.root(), "_NET_CLIENT_LIST_STACKING", XA_WINDOW, {splash, game_win, other, hidden});
  EXPECT_EQ(find_game_window(windows).hwnd, game_win);
  auto listed = windows.top_level_windows(0);
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0].handle, hidden);  // topmost first
  EXPECT_FALSE(listed[0].visible);
  EXPECT_EQ(listed[1].pid, 1u);
  EXPECT_EQ(listed[1].class_name, "UnityWndClass");

  // In front, then minimised (WM_STATE iconic, unmapped), then hidden by EWMH state.
  c.set_longs(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {game_win});
  EXPECT_TRUE(find_game_window(windows).foreground);
  XUnmapWindow(c.d, game_win);
  c.set_longs(game_win, "WM_STATE", c.atom("WM_STATE"), {3, 0});
  g = find_game_window(windows);
  EXPECT_EQ(g.hwnd, game_win);
  EXPECT_TRUE(g.minimized);
  c.set_longs(game_win, "WM_STATE", c.atom("WM_STATE"), {1, 0});
  XMapWindow(c.d, game_win);
  c.set_longs(game_win, "_NET_WM_STATE", XA_ATOM, {c.atom("_NET_WM_STATE_HIDDEN")});
  EXPECT_TRUE(find_game_window(windows).minimized);
  XDeleteProperty(c.d, game_win, c.atom("_NET_WM_STATE"));
  XSync(c.d, False);
  EXPECT_FALSE(find_game_window(windows).minimized);

  // A window that went away: nothing found, no crash, errors as texts.
  XDestroyWindow(c.d, game_win);
  XSync(c.d, False);
  EXPECT_EQ(windows.client_rect(game_win), std::nullopt);
  auto outer = windows.outer_rect(game_win);
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error(), "BadWindow (invalid Window parameter) (0x00000003)");
  auto resized = windows.set_outer_size(game_win, 800, 600);
  ASSERT_FALSE(resized);
  EXPECT_EQ(resized.error(), "BadWindow (invalid Window parameter) (0x00000003)");
  EXPECT_EQ(find_game_window(windows).hwnd, splash);
  XDeleteProperty(c.d, c.root(), c.atom("_NET_CLIENT_LIST_STACKING"));
  for (Window w : {other, hidden, splash}) XDestroyWindow(c.d, w);
  XSync(c.d, False);
}

TEST_F(X11Screen, GameFitResizesTheClientAreaWithTheFrameAdded) {
  test::FakeGameProcess game;
  Client& c = *client_;
  test::OnlyProcess windows(static_cast<std::uint32_t>(game.pid));
  Window w = c.make(40, 60, 800, 500, static_cast<std::uint32_t>(game.pid), "raid.exe", true);
  c.set_longs(w, "_NET_FRAME_EXTENTS", XA_CARDINAL, {2, 3, 24, 4});  // left, right, top, bottom
  auto outer = windows.outer_rect(w);
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (ScreenRect{38, 36, 805, 528}));
  auto answer = fit_game_window(windows, 1280, 800, [](auto) {});
  EXPECT_EQ(core::write_compact(answer), R"({"ok":true,"w":1280,"h":800,"error":null})");
  EXPECT_EQ(windows.client_rect(w), (ScreenRect{40, 60, 1280, 800}));
  XDestroyWindow(c.d, w);
  XSync(c.d, False);
}

// Where two images first differ, for the failure message.
std::string first_difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int w) {
  if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return "pixel (" + std::to_string(i / 4 % w) + ", " + std::to_string(i / 4 / w) + ") byte " +
             std::to_string(i % 4) + ": " + std::to_string(a[i]) + " vs " + std::to_string(b[i]);
  return "same";
}

std::vector<std::uint8_t> pattern(int w, int h) {
  std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto* p = px.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x ^ y);
      p[3] = 255;
    }
  return px;
}

TEST_F(X11Screen, CapturesTheWindowsOwnPixelsAlsoWhereCovered) {
  Client& c = *client_;
  auto capture = x11_window_capture();
  const int W = 300, H = 180;
  auto pixels = pattern(W, H);
  Window w = c.make(50, 40, W, H, 1, "raid.exe", true);
  c.paint(w, W, H, pixels);

  auto frame = capture->capture(w);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_EQ(frame->width, W);
  EXPECT_EQ(frame->height, H);
  EXPECT_TRUE(frame->pixels == pixels) << first_difference(frame->pixels, pixels, W);

  // Another window over half of it (as the overlay would be): the capture
  // still holds the game's own pixels, not the cover's.
  Window cover = XCreateSimpleWindow(c.d, c.root(), 120, 80, 400, 300, 0, 0, 0xFF00FF);
  XMapRaised(c.d, cover);
  XSync(c.d, False);
  frame = capture->capture(w);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_TRUE(frame->pixels == pixels) << first_difference(frame->pixels, pixels, W);

  // A window already covered when it is first captured.
  Window under = c.make(600, 500, W, H, 1, "raid.exe", true);
  c.paint(under, W, H, pixels);
  XMoveWindow(c.d, cover, 650, 520);
  XRaiseWindow(c.d, cover);
  XSync(c.d, False);
  frame = capture->capture(under);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_TRUE(frame->pixels == pixels) << first_difference(frame->pixels, pixels, W);
  XDestroyWindow(c.d, under);

  // Not shown, or gone: no image, with the reason.
  XUnmapWindow(c.d, w);
  XSync(c.d, False);
  EXPECT_FALSE(capture->capture(w));
  XDestroyWindow(c.d, w);
  XSync(c.d, False);
  auto gone = capture->capture(w);
  ASSERT_FALSE(gone);
  EXPECT_NE(gone.error().find("BadWindow"), std::string::npos) << gone.error();
  XDestroyWindow(c.d, cover);
  XSync(c.d, False);
}

// Between two captures the capture tells whether anything was drawn on the
// window: not while another window is shown over it (as the overlay is); a
// drawing, or a new size, moves it on; a window never captured counts as
// drawn on.
TEST_F(X11Screen, TellsWhetherAWindowWasDrawnOnSinceItsCapture) {
  Client& c = *client_;
  auto capture = x11_window_capture();
  const int W = 200, H = 120;
  auto pixels = pattern(W, H);
  Window w = c.make(40, 30, W, H, 1, "raid.exe", true);
  c.paint(w, W, H, pixels);
  EXPECT_TRUE(capture->drawn_since(w, 0));

  auto first = capture->capture_marked(w);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->mark);
  EXPECT_TRUE(first->frame.pixels == pixels) << first_difference(first->frame.pixels, pixels, W);
  EXPECT_FALSE(capture->drawn_since(w, *first->mark));

  Window cover = XCreateSimpleWindow(c.d, c.root(), 60, 50, 100, 80, 0, 0, 0xFF00FF);
  XMapRaised(c.d, cover);
  XSync(c.d, False);
  EXPECT_FALSE(capture->drawn_since(w, *first->mark)) << "shown over it";
  // (Moved or closed, it may make the server paint the window's background
  // where it uncovers it: that counts as drawn on.)
  XDestroyWindow(c.d, cover);
  XSync(c.d, False);
  auto uncovered = capture->capture_marked(w);
  ASSERT_TRUE(uncovered) << uncovered.error();
  ASSERT_TRUE(uncovered->mark);
  EXPECT_TRUE(uncovered->frame.pixels == pixels) << first_difference(uncovered->frame.pixels, pixels, W);
  EXPECT_FALSE(capture->drawn_since(w, *uncovered->mark));

  GC gc = XCreateGC(c.d, w, 0, nullptr);
  XSetForeground(c.d, gc, 0x00FF00);
  XFillRectangle(c.d, w, gc, 5, 5, 10, 10);
  XFreeGC(c.d, gc);
  XSync(c.d, False);
  EXPECT_TRUE(capture->drawn_since(w, *uncovered->mark));
  EXPECT_TRUE(capture->drawn_since(w, *uncovered->mark)) << "asked again";

  auto second = capture->capture_marked(w);
  ASSERT_TRUE(second) << second.error();
  ASSERT_TRUE(second->mark);
  EXPECT_FALSE(second->frame.pixels == pixels);
  EXPECT_FALSE(capture->drawn_since(w, *second->mark));
  EXPECT_TRUE(capture->drawn_since(w, *uncovered->mark));

  XResizeWindow(c.d, w, W + 20, H);
  XSync(c.d, False);
  EXPECT_TRUE(capture->drawn_since(w, *second->mark)) << "resized";
  auto third = capture->capture_marked(w);
  ASSERT_TRUE(third) << third.error();
  EXPECT_EQ(third->frame.width, W + 20);
  XDestroyWindow(c.d, w);
  XSync(c.d, False);
}

// The one look at a window the game's follower makes at every tick tells
// what the separate looks tell, in every state of the window.
TEST_F(X11Screen, AWindowsStateInOneLookIsWhatTheSeparateLooksTell) {
  Client& c = *client_;
  auto windows = x11_window_system();
  Window w = c.make(70, 40, 320, 200, 4242, "UnityWndClass", true);
  Window never_shown = c.make(10, 10, 100, 100, 4242, "UnityWndClass", false);
  struct Step {
    const char* what;
    std::function<void()> change;
    Window window;
    bool visible, minimized;
  };
  const std::vector<Step> steps = {
      {"shown", [] {}, w, true, false},
      {"never shown", [] {}, never_shown, false, false},
      {"moved",
       [&] {
         XMoveWindow(c.d, w, 90, 60);
         XSync(c.d, False);
       },
       w, true, false},
      {"minimised (unmapped, WM_STATE iconic)",
       [&] {
         XUnmapWindow(c.d, w);
         c.set_longs(w, "WM_STATE", c.atom("WM_STATE"), {3, 0});
       },
       w, true, true},
      {"shown again",
       [&] {
         c.set_longs(w, "WM_STATE", c.atom("WM_STATE"), {1, 0});
         XMapWindow(c.d, w);
         XSync(c.d, False);
       },
       w, true, false},
      {"hidden by its EWMH state", [&] { c.set_longs(w, "_NET_WM_STATE", XA_ATOM, {c.atom("_NET_WM_STATE_HIDDEN")}); },
       w, true, true},
      {"in front", [&] { c.set_longs(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {w}); }, w, true, true},
      {"another window in front", [&] { c.set_longs(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {never_shown}); }, w,
       true, true},
      {"nothing in front", [&] { c.set_longs(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {0}); }, w, true, true},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto state = windows->window_state(step.window);
    ASSERT_TRUE(state);
    auto top = windows->top_window(step.window);
    ASSERT_TRUE(top);
    EXPECT_EQ(state->pid, 4242u);
    EXPECT_EQ(state->pid, top->pid);
    EXPECT_EQ(state->visible, step.visible);
    EXPECT_EQ(state->visible, top->visible);
    EXPECT_EQ(state->minimized, step.minimized);
    EXPECT_EQ(state->minimized, windows->is_minimized(step.window));
    EXPECT_EQ(state->client, windows->client_rect(step.window));
    EXPECT_EQ(state->foreground, windows->foreground_window());
  }
  EXPECT_EQ(windows->window_state(w)->foreground, 0u);
  c.set_longs(c.root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, {w});
  EXPECT_EQ(windows->window_state(never_shown)->foreground, w);
  EXPECT_EQ(windows->window_state(w)->client, (ScreenRect{90, 60, 320, 200}));
  XDestroyWindow(c.d, w);
  XDestroyWindow(c.d, never_shown);
  XSync(c.d, False);
  EXPECT_EQ(windows->window_state(w), std::nullopt);
  EXPECT_EQ(windows->window_state(0), std::nullopt);
}

// A program that quits and starts again (the game) may get its windows'
// numbers again: a new window under a captured window's number is captured
// as itself, with its own pixels and a mark of its own.
TEST_F(X11Screen, ANewWindowUnderADestroyedWindowsNumberIsCapturedAsItself) {
  auto capture = x11_window_capture();
  const int W = 160, H = 100;
  auto first_pixels = pattern(W, H);
  auto second_pixels = first_pixels;
  for (std::size_t i = 0; i < second_pixels.size(); i += 4) second_pixels[i] ^= 0xFF;
  Window first = 0;
  std::optional<std::uint64_t> first_mark;
  {
    Client game(server_->display());
    first = game.make(30, 30, W, H, 1, "raid.exe", true);
    game.paint(first, W, H, first_pixels);
    auto frame = capture->capture_marked(first);
    ASSERT_TRUE(frame) << frame.error();
    first_mark = frame->mark;
  }  // the game's connection closes: its windows are destroyed
  Client game(server_->display());
  Window second = game.make(30, 30, W, H, 1, "raid.exe", true);
  if (second != first) GTEST_SKIP() << "the server gave the new window another number";
  game.paint(second, W, H, second_pixels);
  if (first_mark) {
    EXPECT_TRUE(capture->drawn_since(second, *first_mark));
  }
  auto frame = capture->capture_marked(second);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_TRUE(frame->frame.pixels == second_pixels) << first_difference(frame->frame.pixels, second_pixels, W);
  if (frame->mark) {
    EXPECT_FALSE(capture->drawn_since(second, *frame->mark));
  }
}

// The server going away under the program (the player's session ending)
// does not end the process: each look answers an error, and once a server
// is there again the next look uses it.
TEST_F(X11Screen, AServerThatGoesAwayGivesErrorsAndTheNextServerIsUsed) {
  auto capture = x11_window_capture();
  const int W = 120, H = 80;
  auto pixels = pattern(W, H);
  Window w = client_->make(20, 20, W, H, 1, "raid.exe", true);
  client_->paint(w, W, H, pixels);
  ASSERT_TRUE(capture->capture(w));
  client_.reset();
  delete server_;
  server_ = nullptr;
  for (int look = 0; look < 2; ++look) {
    auto lost = capture->capture(w);
    ASSERT_FALSE(lost) << "look " << look;
    EXPECT_NE(lost.error().find("X display"), std::string::npos) << lost.error();
  }

  server_ = new test::XServer();
  ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start again";
  setenv("DISPLAY", server_->display().c_str(), 1);
  client_ = std::make_unique<Client>(server_->display());
  Window again = client_->make(20, 20, W, H, 1, "raid.exe", true);
  client_->paint(again, W, H, pixels);
  auto frame = capture->capture(again);
  ASSERT_TRUE(frame) << frame.error();
  EXPECT_TRUE(frame->pixels == pixels) << first_difference(frame->pixels, pixels, W);
}

}  // namespace
}  // namespace qz::platform
