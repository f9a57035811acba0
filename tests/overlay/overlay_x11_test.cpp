// The real program over a stand-in game on a bare X server: the overlay is
// placed exactly on the game's client area and follows it, hides when the
// game is minimised or another window is active, takes the page's boxes as
// its input and visible shape, lets clicks outside them through to the game,
// and never takes the focus.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

// Xlib's macros come after every C++ header.
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/extensions/XTest.h>
// clang-format on

namespace qz::test {
namespace {

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string GAME = std::string(QZ_BIN_DIR) + "/overlay-stand-in-game";
const std::string WINDOW_MANAGER = std::string(QZ_BIN_DIR) + "/mini_wm";

struct Rect {
  int x, y, w, h;
  bool operator==(const Rect&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "(" << r.x << "," << r.y << " " << r.w << "x" << r.h << ")";
}

// The test's own X connection: it plays the window manager's part for the
// hints the program reads, clicks with XTest and reads shapes back.
struct X {
  Display* d = nullptr;
  explicit X(const std::string& name) { d = XOpenDisplay(name.c_str()); }
  ~X() {
    if (d) XCloseDisplay(d);
  }
  Window root() const { return DefaultRootWindow(d); }
  Atom atom(const char* n) { return XInternAtom(d, n, False); }
  void set_window_prop(Window w, const char* name, Atom type, unsigned long value) {
    XChangeProperty(d, w, atom(name), type, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&value), 1);
    XSync(d, False);
  }
  void activate(Window w) { set_window_prop(root(), "_NET_ACTIVE_WINDOW", XA_WINDOW, w); }
  void set_iconic(Window w, bool iconic) {
    unsigned long state[2] = {iconic ? 3ul : 1ul, 0};
    Atom wm_state = atom("WM_STATE");
    XChangeProperty(d, w, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<unsigned char*>(state), 2);
    XSync(d, False);
  }
  Window find_titled(const std::string& title) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, root(), &r, &p, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(d, children[i], &name) && name) {
          if (title == name) found = children[i];
          XFree(name);
        }
      }
      if (children) XFree(children);
    }
    return found;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
  }
  Rect on_screen(Window w) {
    XWindowAttributes a{};
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(d, w, &a) || !XTranslateCoordinates(d, w, root(), 0, 0, &x, &y, &child)) return {};
    return {x, y, a.width, a.height};
  }
  std::vector<Rect> shape(Window w, int kind) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, w, kind, &count, &ordering);
    std::vector<Rect> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
  }
  void click(int x, int y) {
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
  }
  Window focus() {
    Window w = 0;
    int revert = 0;
    XGetInputFocus(d, &w, &revert);
    return w;
  }
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class OverlayOverGame : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb");
    display_ = VirtualDisplay::start();
    if (!display_) QZ_CANNOT_RUN("Xvfb could not start");
    env_ = box_.env(*display_);
    x_ = std::make_unique<X>(display_->name());
    ASSERT_NE(x_->d, nullptr);
    // A window manager, so that the main window of a program started with
    // "--minimized" and no tray stays minimised, out of the game's way.
    start({WINDOW_MANAGER}, env_, "wm.log");
    ASSERT_TRUE(eventually([&] { return read_text(box_.root / "wm.log").find("ready") != std::string::npos; }, 10s));
  }
  void TearDown() override {
    for (pid_t p : started_) stop(p);
  }
  pid_t start(std::vector<std::string> argv, const std::vector<std::string>& env, const std::string& log) {
    pid_t pid = spawn(argv, env, box_.root / log);
    started_.push_back(pid);
    return pid;
  }
  std::vector<core::Json> values(const std::string& key) {
    std::vector<core::Json> out;
    for (const auto& r : reports(box_.reports))
      if (r.value("key", "") == key) out.push_back(r["value"]);
    return out;
  }
  std::string log() {
    return read_text(box_.root / "program.log") + read_text(box_.root / "game.log") + read_text(box_.reports);
  }

  Sandbox box_;
  std::unique_ptr<VirtualDisplay> display_;
  std::vector<std::string> env_;
  std::unique_ptr<X> x_;
  std::vector<pid_t> started_;
};

TEST_F(OverlayOverGame, LiesOnTheClientAreaAndPassesClicksOutsideItsBoxes) {
  pid_t game_pid = start({GAME, "200", "150", "640", "400"}, env_, "game.log");
  Window game = 0;
  ASSERT_TRUE(eventually(
      [&] {
        std::istringstream in(read_text(box_.root / "game.log"));
        std::string word;
        unsigned long id = 0;
        if (in >> word >> id && word == "window") game = id;
        return game != 0;
      },
      20s));
  std::vector<std::string> env = env_;
  env.push_back("QZ_PROBE_PAGE=dev/blank.html");
  env.push_back("QZ_PROBE_OVERLAY_PAGE=dev/probe.html?overlay-test");
  env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(game_pid));
  start({PROBE, "--minimized"}, env, "program.log");

  auto set = wait_report(box_.reports, "overlay:hit_rects");
  ASSERT_TRUE(set) << log();
  EXPECT_EQ((*set)["ok"], true) << *set;
  Window overlay = 0;
  ASSERT_TRUE(eventually([&] { return (overlay = x_->find_titled("Quorvane Overlay")) != 0; }, 10s));
  ASSERT_TRUE(eventually(
      [&] {
        return x_->viewable(overlay) && x_->on_screen(overlay) == Rect{200, 150, 640, 400};
      },
      10s))
      << x_->on_screen(overlay);

  // The boxes the page set, far edges included, are the input shape and the
  // visible shape.
  const std::vector<Rect> boxes = {{10, 20, 101, 51}, {300, 200, 81, 61}};
  ASSERT_TRUE(eventually([&] { return x_->shape(overlay, ShapeInput) == boxes; }, 10s));
  EXPECT_TRUE(eventually([&] { return x_->shape(overlay, ShapeBounding) == boxes; }, 30s))
      << testing::PrintToString(x_->shape(overlay, ShapeBounding));

  // Without a tray the main window starts minimised, which on a server
  // without a window manager still shows it: out of the way.
  Window main = 0;
  if (eventually([&] { return (main = x_->find_titled("Quorvane Zeveru")) != 0 && x_->viewable(main); }, 30s)) {
    XMoveWindow(x_->d, main, 0, 1100);
    XSync(x_->d, False);
  }

  // Outside the boxes the click reaches the game; inside, the overlay's page.
  Window focus_before = x_->focus();
  EXPECT_EQ(focus_before, game);
  x_->click(200 + 250, 150 + 100);
  ASSERT_TRUE(
      eventually([&] { return read_text(box_.root / "game.log").find("click 450 250") != std::string::npos; }, 10s))
      << log();
  x_->click(200 + 50, 150 + 40);
  auto down = wait_report(box_.reports, "overlay:mousedown", 10s);
  ASSERT_TRUE(down) << log();
  EXPECT_EQ(*down, (core::Json{{"x", 50}, {"y", 40}}));
  x_->click(200 + 300 + 80, 150 + 200 + 60);  // the far corner of the second box
  ASSERT_TRUE(eventually([&] { return values("overlay:mousedown").size() == 2; }, 10s));
  EXPECT_EQ(read_text(box_.root / "game.log").find("click 250 190"), std::string::npos);
  EXPECT_EQ(values("overlay:mousedown").size(), 2u) << "the click outside never reached the page";
  // The overlay never takes the focus.
  EXPECT_EQ(x_->focus(), game);

  // It follows the game's client area.
  XMoveResizeWindow(x_->d, game, 300, 100, 800, 500);
  XSync(x_->d, False);
  ASSERT_TRUE(eventually(
      [&] {
        return x_->on_screen(overlay) == Rect{300, 100, 800, 500};
      },
      10s))
      << x_->on_screen(overlay);
  EXPECT_TRUE(eventually(
      [&] {
        auto placed = values("overlay:geometry");
        return !placed.empty() && placed.back() == core::Json{{"x", 300}, {"y", 100}, {"w", 800}, {"h", 500}};
      },
      5s));
  EXPECT_EQ(x_->shape(overlay, ShapeInput), boxes);

  // Minimised: hidden; back: shown where the game is, and the page hears
  // "shown" before the geometry.
  // The page hears "shown" at the first placing only when it had loaded
  // before it (a quick machine): what it must hear now is one "hidden".
  const std::size_t visible_before = values("overlay:visible").size();
  x_->set_iconic(game, true);
  ASSERT_TRUE(eventually([&] { return !x_->viewable(overlay); }, 10s));
  EXPECT_TRUE(eventually(
      [&] {
        auto heard = values("overlay:visible");
        return heard.size() == visible_before + 1 && heard.back() == core::Json(false);
      },
      5s));
  std::size_t before = reports(box_.reports).size();
  x_->set_iconic(game, false);
  ASSERT_TRUE(eventually([&] { return x_->viewable(overlay); }, 10s));
  // The page reports each event as it hears it: wait for the geometry's
  // report, which may arrive after the overlay shows. Only these two kinds
  // count: the page reports the game's state too, and on a busy machine its
  // report of the minimising can come after this point.
  std::vector<core::Json> heard;
  ASSERT_TRUE(eventually(
      [&] {
        const auto all = reports(box_.reports);
        heard.clear();
        for (std::size_t i = before; i < all.size(); ++i) {
          const std::string key = all[i].value("key", "");
          if (key == "overlay:visible" || key == "overlay:geometry") heard.push_back(all[i]);
        }
        return std::any_of(heard.begin(), heard.end(),
                           [](const core::Json& r) { return r.value("key", "") == "overlay:geometry"; });
      },
      10s))
      << log();
  ASSERT_GE(heard.size(), 2u);
  EXPECT_EQ(heard[0].value("key", ""), "overlay:visible");
  EXPECT_EQ(heard[0]["value"], true);
  EXPECT_EQ(heard[1].value("key", ""), "overlay:geometry");
  EXPECT_EQ(heard[1]["value"], (core::Json{{"x", 300}, {"y", 100}, {"w", 800}, {"h", 500}}));

  // Another window active: hidden; the game active again: shown.
  Window other = XCreateSimpleWindow(x_->d, x_->root(), 0, 0, 100, 100, 0, 0, 0);
  XMapWindow(x_->d, other);
  x_->activate(other);
  ASSERT_TRUE(eventually([&] { return !x_->viewable(overlay); }, 10s));
  x_->activate(game);
  ASSERT_TRUE(eventually([&] { return x_->viewable(overlay); }, 10s));
  EXPECT_EQ(x_->on_screen(overlay), (Rect{300, 100, 800, 500}));
  EXPECT_EQ(x_->focus(), game);
}

}  // namespace
}  // namespace qz::test
