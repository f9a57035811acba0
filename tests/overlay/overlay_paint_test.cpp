// The overlay as the player sees it: the real program over the fake game's
// window on a virtual X server with a window manager (openbox), first
// without and then with a compositing manager (xcompmgr). A capture of the
// screen (the root window) must show the seal where the page put it, and the
// opened panel from its top to its bottom edge, each inside the window's
// shape. A dead process named like the game, older than the fake game, lies
// beside it all along and must hide it from nothing. One X server, window
// manager, fake game and program serve every case, in order.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/reader/counters_graph.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"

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
const std::string GAME_WINDOW = std::string(QZ_BIN_DIR) + "/overlay-stand-in-game";
const std::string BUILD = "a0a46287a6a8";               // a build the program has layouts for
constexpr unsigned long GAME_COLOUR = 0x204060;         // the game window's background
const char* const GAME_TITLE = "Raid: Shadow Legends";  // the stand-in game window's title

// The overlay's page reports where the seal and the panel are, whether its
// fonts have loaded and where the presses reached it, at every round of its
// own; the main window's home reports its headline and the game's node
// whenever they change.
const char* BOXES_SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b) return;
  if (b.label === 'main') {
    let shown = '';
    setInterval(() => {
      const t = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
      const now = JSON.stringify({ title: t('hero-title'), game: t('chain-game-text') });
      if (now === shown) return;
      shown = now;
      b.invoke('probe_report', { key: 'main:home', value: JSON.parse(now) });
    }, 200);
    return;
  }
  if (b.label !== 'overlay') return;
  const box = (id) => {
    const e = document.getElementById(id);
    if (!e || e.hidden || e.closest('[hidden]')) return null;
    const r = e.getBoundingClientRect();
    return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
  };
  // Where each press reached the page and whether it was on the seal, and
  // a count of the page's rounds: the boxes are told at every round, so a
  // box read in two reports some rounds apart has stayed for that long in
  // the page's own time.
  const presses = [];
  document.addEventListener(
    'pointerdown',
    (e) => presses.push({ x: e.clientX, y: e.clientY, seal: !!(e.target.closest && e.target.closest('#seal')) }),
    true,
  );
  let round = 0;
  setInterval(() => {
    const fonts = document.fonts ? document.fonts.status : 'loaded';
    b.invoke('probe_report', {
      key: 'overlay:boxes',
      value: { seal: box('seal'), panel: box('panel'), fonts, presses, round: ++round },
    });
  }, 200);
})();
)JS";

struct Box {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Box&) const = default;
};

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything the cases share, started once.
struct Desktop {
  Sandbox box;
  std::unique_ptr<VirtualDisplay> display;
  std::vector<std::string> env;
  Display* x = nullptr;
  TempDir game_folder;
  std::optional<FakeGame> game;
  std::vector<pid_t> started;
  pid_t compositor = -1;
  pid_t zombie = -1;
  Window overlay = 0;
  Window game_window = 0;  // the stand-in game's window, once found

  ~Desktop() {
    for (auto it = started.rbegin(); it != started.rend(); ++it) stop(*it);
    if (x) XCloseDisplay(x);
  }
  pid_t start(const std::vector<std::string>& argv, const std::string& log) {
    pid_t pid = spawn(argv, env, box.root / log);
    started.push_back(pid);
    return pid;
  }
  std::string log() {
    return read_text(box.root / "program.log") + read_text(box.root / "wm.log") + read_text(box.root / "window.log");
  }
  Atom atom(const char* name) { return XInternAtom(x, name, False); }
  bool selection_owned(const char* name) { return XGetSelectionOwner(x, atom(name)) != None; }

  Window find_titled(Window parent, const std::string& title, int depth = 0) {
    Window r = 0, p = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(x, parent, &r, &p, &children, &n)) {
      for (unsigned i = 0; i < n && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(x, children[i], &name) && name) {
          if (title == name) found = children[i];
          XFree(name);
        }
        if (!found && depth < 2) found = find_titled(children[i], title, depth + 1);
      }
      if (children) XFree(children);
    }
    return found;
  }
  bool viewable(Window w) {
    XWindowAttributes a{};
    return XGetWindowAttributes(x, w, &a) && a.map_state == IsViewable;
  }
  // The window's top-left corner on the screen.
  std::pair<int, int> origin(Window w) {
    int ox = 0, oy = 0;
    Window child = 0;
    XTranslateCoordinates(x, w, DefaultRootWindow(x), 0, 0, &ox, &oy, &child);
    return {ox, oy};
  }
  std::vector<Box> shape(Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, w, ShapeBounding, &count, &ordering);
    std::vector<Box> out;
    for (int i = 0; i < count; ++i) out.push_back({rects[i].x, rects[i].y, rects[i].width, rects[i].height});
    if (rects) XFree(rects);
    return out;
  }
  void click(int sx, int sy) {
    XTestFakeMotionEvent(x, -1, sx, sy, CurrentTime);
    XTestFakeButtonEvent(x, 1, True, CurrentTime);
    XTestFakeButtonEvent(x, 1, False, CurrentTime);
    XSync(x, False);
  }
  // A page's last report under `key`.
  std::optional<core::Json> last(const std::string& key) {
    std::optional<core::Json> found;
    for (const auto& r : reports(box.reports))
      if (r.value("key", "") == key) found = r["value"];
    return found;
  }
  std::optional<core::Json> boxes() { return last("overlay:boxes"); }
};

std::unique_ptr<Desktop>& shared() {
  static std::unique_ptr<Desktop> desktop;
  return desktop;
}

Box box_of(const core::Json& v) {
  if (!v.is_array() || v.size() != 4) return {};
  return {v[0].get<int>(), v[1].get<int>(), v[2].get<int>(), v[3].get<int>()};
}

// A capture of part of the screen as the player sees it.
class Capture {
 public:
  Capture(Display* d, Box b) : box_(b) {
    image_ = XGetImage(d, DefaultRootWindow(d), b.x, b.y, static_cast<unsigned>(b.w), static_cast<unsigned>(b.h),
                       AllPlanes, ZPixmap);
  }
  ~Capture() {
    if (image_) XDestroyImage(image_);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  bool ok() const { return image_ != nullptr; }
  // In screen coordinates.
  unsigned long at(int sx, int sy) const {
    if (!image_) return 0;
    return XGetPixel(image_, sx - box_.x, sy - box_.y) & 0xffffff;
  }
  // The share of the box's pixels that the overlay drew: neither the game
  // showing through nor the black of an undrawn window.
  double drawn(Box b) const {
    long n = 0, drawn = 0;
    for (int yy = b.y; yy < b.y + b.h; ++yy) {
      for (int xx = b.x; xx < b.x + b.w; ++xx) {
        unsigned long p = at(xx, yy);
        ++n;
        if (p != GAME_COLOUR && p != 0) ++drawn;
      }
    }
    return n ? static_cast<double>(drawn) / static_cast<double>(n) : 0;
  }
  // Pixels of the box as bright as text on the dark glass.
  long bright(Box b) const {
    long n = 0;
    for (int yy = b.y; yy < b.y + b.h; ++yy) {
      for (int xx = b.x; xx < b.x + b.w; ++xx) {
        unsigned long p = at(xx, yy);
        if (((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255) > 3 * 150) ++n;
      }
    }
    return n;
  }
  // For a look at what the test saw: QZ_TEST_SHOTS names a folder.
  void save(const std::string& name) const {
    const char* dir = std::getenv("QZ_TEST_SHOTS");
    if (!dir || !image_) return;
    std::ofstream f(std::string(dir) + "/" + name + ".ppm", std::ios::binary);
    f << "P6\n" << box_.w << " " << box_.h << "\n255\n";
    for (int yy = 0; yy < box_.h; ++yy) {
      for (int xx = 0; xx < box_.w; ++xx) {
        unsigned long p = XGetPixel(image_, xx, yy);
        char rgb[3] = {static_cast<char>((p >> 16) & 255), static_cast<char>((p >> 8) & 255),
                       static_cast<char>(p & 255)};
        f.write(rgb, 3);
      }
    }
  }

 private:
  Box box_;
  XImage* image_ = nullptr;
};

// Windows come and go while the test looks through the tree (the program's
// and the toolkit's own): a request about one that just went fails, which
// Xlib's default handler would make the end of the test.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The state letter of /proc/PID/stat ('Z' for a dead process not yet reaped).
char process_state(pid_t pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : '?';
}

bool inside_shape(const std::vector<Box>& shape, Box b) {
  // Every corner row of the box lies in some rectangle of the shape (the
  // shape of a box is a stack of rectangles, rounded at its corners).
  for (int yy : {b.y + b.h / 8, b.y + b.h / 2, b.y + b.h - 1 - b.h / 8}) {
    bool covered = false;
    for (const Box& s : shape)
      if (s.y <= yy && yy < s.y + s.h && s.x <= b.x && b.x + b.w <= s.x + s.w) covered = true;
    if (!covered) return false;
  }
  return true;
}

class OverlayPaint : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { shared().reset(); }

  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "openbox", "xcompmgr");
    if (!shared()) start_desktop();
    d_ = shared().get();
    if (!d_ || !d_->overlay) GTEST_FAIL() << "the desktop did not come up" << (d_ ? d_->log() : "");
  }

  static void start_desktop() {
    auto d = std::make_unique<Desktop>();
    d->display = VirtualDisplay::start();
    if (!d->display) return;
    d->env = d->box.env(*d->display);
    d->x = XOpenDisplay(d->display->name().c_str());
    if (!d->x) return;
    XSetErrorHandler(ignore_x_error);
    d->start({"openbox", "--sm-disable"}, "wm.log");
    if (!eventually([&] { return d->selection_owned("WM_S0"); }, 20s)) return;

    // Never reaped while the cases run.
    d->zombie = d->start({GAME_WINDOW, "--exit"}, "zombie.log");
    if (!eventually([&] { return process_state(d->zombie) == 'Z'; }, 10s)) return;

    CountersGraph g;
    full_account(g);
    auto game = start_counters_game(d->game_folder, g.scenario());
    if (!game) return;
    d->game.emplace(std::move(*game));
    d->start({GAME_WINDOW, "80", "60", "1024", "768", std::to_string(d->game->pid())}, "window.log");

    std::vector<std::string> env = d->env;
    env.push_back("QZ_PROBE_PAGE=index.html");
    env.push_back("QZ_PROBE_OVERLAY_PAGE=overlay.html");
    env.push_back("QZ_PROBE_SCRIPT=" + std::string(BOXES_SCRIPT));
    env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(d->game->pid()));
    env.push_back("QZ_PROBE_GAME_BUILD=" + BUILD);
    env.push_back("QZ_PROBE_OTHER_PIDS=" + std::to_string(d->zombie));
    std::swap(env, d->env);
    d->start({PROBE, "--minimized"}, "program.log");
    std::swap(env, d->env);
    eventually([&] { return (d->overlay = d->find_titled(DefaultRootWindow(d->x), "Quorvane Overlay")) != 0; }, 60s);
    shared() = std::move(d);
  }

  // The seal where the page reports it, drawn inside the window's shape;
  // answers the seal's box on the screen.
  Box expect_seal_drawn(const std::string& shot) {
    Box seal, before;
    std::int64_t since = 0;
    bool drawn = false;
    std::vector<Box> shape;
    eventually(
        [&] {
          auto b = d_->boxes();
          if (!b || !d_->viewable(d_->overlay) || (*b)["panel"].is_array()) return false;
          // The window manager puts the game's window in its frame after it
          // maps, and the overlay follows the game's window at its next round
          // (5 a second): until the overlay lies where the game's window is
          // now, the seal on the screen is yet to move.
          if (!d_->game_window) d_->game_window = d_->find_titled(DefaultRootWindow(d_->x), GAME_TITLE);
          if (!d_->game_window || d_->origin(d_->game_window) != d_->origin(d_->overlay)) return false;
          auto [ox, oy] = d_->origin(d_->overlay);
          Box page = box_of((*b)["seal"]);
          seal = {ox + page.x, oy + page.y, page.w, page.h};
          // The page lays the dock out over a few frames after a change (it
          // narrows as the panel closes and is placed again at the next
          // frame): the seal is taken once it has stayed where it is for
          // three rounds of the page.
          const std::int64_t round = b->value("round", std::int64_t{0});
          if (seal != before) {
            before = seal;
            since = round;
            return false;
          }
          if (round - since < 3) return false;
          shape = d_->shape(d_->overlay);
          if (seal.w < 8 || !inside_shape(shape, page)) return false;
          Capture c(d_->x, seal);
          drawn = c.ok() && c.drawn(seal) > 0.6;
          if (drawn) c.save(shot);
          return drawn;
        },
        60s);
    EXPECT_TRUE(drawn) << "seal at " << seal.x << "," << seal.y << " " << seal.w << "x" << seal.h << "\n" << d_->log();
    return seal;
  }

  // Opens the panel with a click on the seal and finds it drawn whole, band
  // by band from its top edge to its bottom edge; closes it again.
  void expect_panel_drawn(Box seal, const std::string& shot) {
    // One click opens it: the overlay over the game in front stays where it
    // is while the focus goes from the game to the overlay. The page tells
    // where each press reached it: a press off the seal is the test's own
    // miss (the seal moved after its place was taken), after which the seal
    // is taken again and clicked again; a press on the seal must open it.
    auto presses = [&] {
      auto b = d_->boxes();
      return b && (*b)["presses"].is_array() ? (*b)["presses"] : core::Json::array();
    };
    std::size_t before = presses().size();
    for (int attempt = 0; attempt < 3; ++attempt) {
      d_->click(seal.x + seal.w / 2, seal.y + seal.h / 2);
      core::Json press;
      eventually(
          [&] {
            auto all = presses();
            if (all.size() <= before) return false;
            press = all[before];
            return true;
          },
          20s);
      ++before;
      if (!press.is_object() || press.value("seal", false)) break;
      std::fprintf(stderr, "the click at %d,%d reached the page off the seal (%s); the seal is taken again\n",
                   seal.x + seal.w / 2, seal.y + seal.h / 2, core::write_compact(press).c_str());
      seal = expect_seal_drawn(shot + "-seal");
    }
    Box panel;
    int first_bare = -1;
    long footer_text = 0;
    bool whole = eventually(
        [&] {
          auto b = d_->boxes();
          if (!b || !(*b)["panel"].is_array() || (*b)["fonts"] != "loaded") return false;
          auto [ox, oy] = d_->origin(d_->overlay);
          Box page = box_of((*b)["panel"]);
          Box at = box_of((*b)["seal"]);
          panel = {ox + page.x, oy + page.y, page.w, page.h};
          seal = {ox + at.x, oy + at.y, at.w, at.h};
          if (!inside_shape(d_->shape(d_->overlay), page)) return false;
          Capture c(d_->x, panel);
          if (!c.ok()) return false;
          first_bare = -1;
          for (int top = panel.y + 2; top + 8 <= panel.y + panel.h - 2 && first_bare < 0; top += 8)
            if (c.drawn({panel.x + 2, top, panel.w - 4, 8}) < 0.6) first_bare = top - panel.y;
          // The footer's buttons carry their words.
          footer_text = c.bright({panel.x, panel.y + panel.h * 7 / 8, panel.w, panel.h / 8});
          if (first_bare >= 0 || footer_text < 20) return false;
          c.save(shot);
          return true;
        },
        60s);
    auto seen = d_->boxes();
    EXPECT_TRUE(whole) << "panel " << panel.w << "x" << panel.h << " bare from " << first_bare
                       << " px below its top, footer text pixels " << footer_text << "; the page's last report "
                       << (seen ? core::write_compact(*seen) : "none") << "\n"
                       << d_->log();
    // The fake game's account fills the panel far past the first fold.
    EXPECT_GT(panel.h, 300);
    d_->click(seal.x + seal.w / 2, seal.y + seal.h / 2);
    EXPECT_TRUE(eventually(
        [&] {
          auto b = d_->boxes();
          return b && !(*b)["panel"].is_array();
        },
        20s));
  }

  Desktop* d_ = nullptr;
};

TEST_F(OverlayPaint, ADeadProcessNamedLikeTheGameHidesItNeitherFromHomeNorFromTheOverlay) {
  ASSERT_EQ(process_state(d_->zombie), 'Z');
  ASSERT_LT(static_cast<std::uint32_t>(d_->zombie), d_->game->pid());
  EXPECT_TRUE(eventually([&] { return d_->viewable(d_->overlay); }, 60s)) << d_->log();
  std::optional<core::Json> home;
  EXPECT_TRUE(eventually(
      [&] {
        home = d_->last("main:home");
        return home && (*home)["game"].is_string() &&
               (*home)["game"].get<std::string>().starts_with("Запущен · 1024×768");
      },
      60s))
      << (home ? core::write_compact(*home) : "no report") << d_->log();
  ASSERT_TRUE(home);
  EXPECT_NE((*home)["title"], "Игра загружается");
}

TEST_F(OverlayPaint, WithoutACompositorTheSealAndTheWholePanelAreDrawnOverTheGame) {
  ASSERT_FALSE(d_->selection_owned("_NET_WM_CM_S0"));
  Box seal = expect_seal_drawn("plain-seal");
  expect_panel_drawn(seal, "plain-panel");
}

TEST_F(OverlayPaint, WithACompositorTheSealAndTheWholePanelAreDrawnAndTheRestShowsTheGame) {
  d_->compositor = d_->start({"xcompmgr"}, "compositor.log");
  ASSERT_TRUE(eventually([&] { return d_->selection_owned("_NET_WM_CM_S0"); }, 20s)) << d_->log();
  Box seal = expect_seal_drawn("composited-seal");
  // Around the round seal, inside its square, the game shows through.
  EXPECT_TRUE(eventually(
      [&] {
        Capture c(d_->x, seal);
        unsigned long p = c.at(seal.x + 1, seal.y + 1);
        if (!c.ok()) return false;
        auto near = [](unsigned long a, unsigned long b) { return a > b ? a - b <= 40 : b - a <= 40; };
        return near((p >> 16) & 255, (GAME_COLOUR >> 16) & 255) && near((p >> 8) & 255, (GAME_COLOUR >> 8) & 255) &&
               near(p & 255, GAME_COLOUR & 255);
      },
      20s));
  expect_panel_drawn(seal, "composited-panel");
}

}  // namespace
}  // namespace qz::test
