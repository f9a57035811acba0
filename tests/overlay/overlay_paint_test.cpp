// The overlay as the player sees it: the real program over the fake game's
// window on a virtual X server with a window manager (openbox), first
// without and then with a compositing manager (xcompmgr). A capture of the
// screen (the root window) must show the seal where the page put it, and the
// opened panel from its top to its bottom edge, each inside the window's
// shape. A dead process named like the game, older than the fake game, lies
// beside it all along and must hide it from nothing. One X server, window
// manager, fake game and program serve every case, in order.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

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
  // Every box the page draws a widget in (each part of the dock, every
  // other window shown), told whenever they change and ten times a second,
  // with the count of the page's frames and the frame of its last change:
  // the boxes of a report that has stayed from one frame count to a later
  // one are what the screen shows in between.
  const drawn = () => {
    const out = [];
    const add = (e) => {
      if (e.hidden || e.closest('[hidden]') || getComputedStyle(e).display === 'none') return;
      const r = e.getBoundingClientRect();
      const kind = e.id === 'seal' ? 1 : e.classList.contains('cue') ? 2 : e.id === 'panel' ? 3 : 0;
      if (r.width >= 1 && r.height >= 1) out.push([r.left, r.top, r.width, r.height, kind]);
    };
    for (const e of document.querySelectorAll('.hit')) {
      if (e.id !== 'dock') add(e);
      else for (const p of e.querySelectorAll('#seal, #seal-badge, .cue, #panel')) add(p);
    }
    return JSON.stringify(out);
  };
  let frame = 0, changed = 0, shown = '', width = window.innerWidth;
  const tell = () => b.invoke('probe_report', { key: 'overlay:drawn', value: { boxes: JSON.parse(shown), frame, changed } });
  const beat = () => {
    ++frame;
    const now = drawn();
    if (now !== shown || window.innerWidth !== width) {
      shown = now;
      width = window.innerWidth;
      changed = frame;
      tell();
    }
    requestAnimationFrame(beat);
  };
  requestAnimationFrame(beat);
  setInterval(() => { if (shown) tell(); }, 100);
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
  // The window's input shape: the boxes the program gave the window (with a
  // compositing manager it shows whole, its clear pixels showing the game).
  std::vector<Box> shape(Window w) {
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(x, w, ShapeInput, &count, &ordering);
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

// A widget the page draws: its box on the screen and what it is.
struct Widget {
  Box box;
  int kind = 0;  // 1 the seal, 2 a cue, 3 the panel, 0 another window
  bool operator==(const Widget&) const = default;
};

// What the page last told it draws: its widgets, the count of its frames
// and the frame at which they last changed.
struct Drawn {
  std::vector<Widget> widgets;
  std::int64_t frame = -1, changed = -1;
  bool has(int kind) const {
    return std::any_of(widgets.begin(), widgets.end(), [&](const Widget& w) { return w.kind == kind; });
  }
  // A cue shows its text (the folded one is its dot alone).
  bool unfolded() const {
    return std::any_of(widgets.begin(), widgets.end(), [](const Widget& w) { return w.kind == 2 && w.box.w >= 40; });
  }
};

// What one look at the screen found outside the widgets the page draws.
struct Look {
  long stale = 0;         // drawn pixels where no widget is: what an earlier shape left
  long black = 0;         // black pixels in the game's client area
  long black_beside = 0;  // of those, outside every widget
  long black_far = 0;     // of those, farther than 8 pixels from every widget
};

// The pixels of the client area `client` (on the screen) outside every
// widget (boxes in the page's pixels from the window's corner `origin`). The
// glow around the round seal is its own; shadows are black, so without a
// compositing manager they show black and with one they darken the game.
Look look_at(const Capture& c, Box client, std::pair<int, int> origin, const std::vector<Widget>& widgets,
             bool composited) {
  Look out;
  auto inside = [&](int sx, int sy, int grow) {
    for (const Widget& w : widgets) {
      const int x0 = origin.first + w.box.x - grow, y0 = origin.second + w.box.y - grow;
      if (sx >= x0 && sx < x0 + w.box.w + 2 * grow && sy >= y0 && sy < y0 + w.box.h + 2 * grow) return true;
      if (w.kind == 1) {
        const double cx = origin.first + w.box.x + w.box.w / 2.0, cy = origin.second + w.box.y + w.box.h / 2.0;
        const double r = w.box.w / 2.0 + 16 + grow;
        if ((sx - cx) * (sx - cx) + (sy - cy) * (sy - cy) <= r * r) return true;
      }
    }
    return false;
  };
  const double g[3] = {(GAME_COLOUR >> 16) & 255, (GAME_COLOUR >> 8) & 255, GAME_COLOUR & 255};
  for (int sy = client.y; sy < client.y + client.h; ++sy) {
    for (int sx = client.x; sx < client.x + client.w; ++sx) {
      const unsigned long p = c.at(sx, sy);
      const double v[3] = {static_cast<double>((p >> 16) & 255), static_cast<double>((p >> 8) & 255),
                           static_cast<double>(p & 255)};
      const bool black = std::max({v[0], v[1], v[2]}) < 10;
      if (black) ++out.black;
      if (p == GAME_COLOUR || inside(sx, sy, 1)) continue;
      if (black) ++out.black_beside;
      if (black && !inside(sx, sy, 8)) ++out.black_far;
      bool background = false;
      if (!composited) {
        background = std::max({v[0], v[1], v[2]}) <= 40;
      } else {
        // The game darkened by a shadow: k times its colour.
        const double k =
            std::clamp((v[0] * g[0] + v[1] * g[1] + v[2] * g[2]) / (g[0] * g[0] + g[1] * g[1] + g[2] * g[2]), 0.0, 1.0);
        background = !black && std::abs(v[0] - k * g[0]) <= 24 && std::abs(v[1] - k * g[1]) <= 24 &&
                     std::abs(v[2] - k * g[2]) <= 24;
      }
      if (!background && !black) ++out.stale;
    }
  }
  return out;
}

class OverlayPaint : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { shared().reset(); }

  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "openbox", "xcompmgr");
    if (!shared()) shared() = start_desktop();
    d_ = shared().get();
    if (!d_ || !d_->overlay) GTEST_FAIL() << "the desktop did not come up" << (d_ ? d_->log() : "");
  }

  static std::unique_ptr<Desktop> start_desktop() {
    auto d = std::make_unique<Desktop>();
    d->display = VirtualDisplay::start();
    if (!d->display) return d;
    d->env = d->box.env(*d->display);
    d->x = XOpenDisplay(d->display->name().c_str());
    if (!d->x) return d;
    XSetErrorHandler(ignore_x_error);
    d->start({"openbox", "--sm-disable"}, "wm.log");
    if (!eventually([&] { return d->selection_owned("WM_S0"); }, 20s)) return d;

    // Never reaped while the cases run.
    d->zombie = d->start({GAME_WINDOW, "--exit"}, "zombie.log");
    if (!eventually([&] { return process_state(d->zombie) == 'Z'; }, 10s)) return d;

    CountersGraph g;
    full_account(g);
    auto game = start_counters_game(d->game_folder, g.scenario());
    if (!game) return d;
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
    return d;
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

  std::optional<Drawn> drawn() {
    auto v = d_->last("overlay:drawn");
    if (!v || !v->is_object() || !(*v)["boxes"].is_array()) return std::nullopt;
    Drawn out;
    for (const auto& b : (*v)["boxes"]) {
      if (!b.is_array() || b.size() != 5) continue;
      auto at = [&](int i) { return static_cast<int>(std::lround(b[i].get<double>())); };
      out.widgets.push_back({{at(0), at(1), at(2), at(3)}, at(4)});
    }
    out.frame = v->value("frame", std::int64_t{-1});
    out.changed = v->value("changed", std::int64_t{-1});
    return out;
  }

  // The shape the program last told it has drawn its page for, as the
  // pixels it covers; none before it told.
  std::optional<std::vector<bool>> drawn_shape(int w, int h) {
    auto v = d_->last("overlay:shape_drawn");
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<Box> rects;
    for (const auto& r : *v)
      if (r.is_array() && r.size() == 4)
        rects.push_back({r[0].get<int>(), r[1].get<int>(), r[2].get<int>(), r[3].get<int>()});
    return cover(rects, w, h);
  }
  static std::vector<bool> cover(const std::vector<Box>& rects, int w, int h) {
    std::vector<bool> out(static_cast<std::size_t>(w) * h, false);
    for (const Box& r : rects)
      for (int y = std::max(0, r.y); y < std::min(h, r.y + r.h); ++y)
        for (int x = std::max(0, r.x); x < std::min(w, r.x + r.w); ++x) out[static_cast<std::size_t>(y) * w + x] = true;
    return out;
  }

  // What the screen showed while the overlay changed its shape: one look
  // every 100 ms until `done` holds of what the page draws (or `limit`
  // passes). A look is judged once the program has told that it drew its
  // page for the window's shape as it stands, at this look and at the three
  // before it (the compositing manager has had those to show it), and the
  // page's widgets stayed the same across it: a busy machine makes the
  // program slower to tell that, never a look judged too early. Every look
  // counts for the figures: how long after the shape changed the screen
  // still showed pixels of an earlier one.
  struct Watch {
    long judged_stale_max = 0, judged_black_far_max = 0, black_far_max = 0;
    int judged = 0, looks = 0, black_looks = 0;
    std::map<std::string, long> black;     // by state: the last count of black pixels
    std::map<std::string, int> judged_in;  // by state: the looks judged
    long late_ms = 0;                      // the latest look after a change of shape that showed stale pixels
    std::string worst;
  };
  void watch(Watch& w, const std::string& shot, const std::function<bool(const Drawn&)>& done,
             std::chrono::milliseconds limit) {
    using clock = std::chrono::steady_clock;
    const bool composited = d_->selection_owned("_NET_WM_CM_S0");
    const auto end = clock::now() + limit;
    std::vector<Box> seen_shape;
    auto shape_since = clock::now();
    int drawn_for = 0;                // looks in a row at which the program had drawn for the shape
    std::vector<bool> counted_cover;  // the shape those looks saw
    while (clock::now() < end) {
      const auto next = clock::now() + 100ms;
      auto before = drawn();
      auto shape = d_->shape(d_->overlay);
      if (shape != seen_shape) seen_shape = shape, shape_since = clock::now();
      auto origin = d_->origin(d_->overlay);
      XWindowAttributes a{};
      XGetWindowAttributes(d_->x, d_->overlay, &a);
      const Box client{origin.first, origin.second, a.width, a.height};
      auto told = drawn_shape(a.width, a.height);
      Capture c(d_->x, client);
      auto after = drawn();
      const bool same = d_->shape(d_->overlay) == shape && d_->origin(d_->overlay) == origin;
      // The looks are counted for the shape as it stands: a look at a new
      // shape starts the count again, even when the program has already
      // told that it drew for it (it tells that at its first drawing after
      // the change, which can come before the page's own new frame).
      auto covered = cover(shape, a.width, a.height);
      if (covered != counted_cover) drawn_for = 0, counted_cover = covered;
      drawn_for = same && told && *told == covered ? drawn_for + 1 : 0;
      const bool steady = before && after && before->widgets == after->widgets && same;
      // Looks at the overlay where it lies over the game's window (it
      // follows that window a moment after it moves).
      if (!d_->game_window) d_->game_window = d_->find_titled(DefaultRootWindow(d_->x), GAME_TITLE);
      bool placed = d_->game_window && d_->origin(d_->game_window) == origin && d_->viewable(d_->overlay);
      // The game's window shows its colour in its lower left corner, where
      // the overlay draws nothing (black there: not drawn yet itself).
      placed = placed && c.ok() && c.at(client.x + 2, client.y + client.h - 3) == GAME_COLOUR;
      if (c.ok() && placed) {
        ++w.looks;
        // Black over the game is never right with a compositing manager,
        // not even for a moment, nor before the page has told what it
        // draws: every look counts, outside the widgets drawn before and
        // after it and their shadows (which darken the game nearly to black
        // at a widget's edge).
        std::vector<Widget> either;
        if (before) either = before->widgets;
        if (after) either.insert(either.end(), after->widgets.begin(), after->widgets.end());
        const Look any = look_at(c, client, origin, either, composited);
        if (composited && any.black_far > 0) ++w.black_looks;
        if (composited && any.black_far > w.black_far_max) {
          w.black_far_max = any.black_far;
          c.save(shot + "-black");
        }
        if (steady) {
          const Look l = look_at(c, client, origin, after->widgets, composited);
          const std::string state = after->has(3) ? "panel open" : after->unfolded() ? "unfolded" : "folded";
          w.black[state] = l.black;
          const long since = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - shape_since).count();
          if (l.stale > 0) w.late_ms = std::max(w.late_ms, since);
          if (drawn_for >= 4) {
            ++w.judged;
            ++w.judged_in[state];
            if (l.stale > w.judged_stale_max || l.black_far > w.judged_black_far_max) {
              w.judged_stale_max = std::max(w.judged_stale_max, l.stale);
              w.judged_black_far_max = std::max(w.judged_black_far_max, l.black_far);
              w.worst = shot + " (" + state + ", " + std::to_string(since) +
                        " ms after the shape changed): " + std::to_string(l.stale) + " stale, " +
                        std::to_string(l.black_far) + " black far from the widgets";
              c.save(shot + "-worst");
            }
          }
        }
        if (steady && drawn_for >= 4 && done(*after)) return;
      }
      c.save(shot + "-" +
             std::to_string(
                 std::chrono::duration_cast<std::chrono::milliseconds>(clock::now().time_since_epoch()).count()));
      std::this_thread::sleep_until(next);
    }
  }

  // Clicks a widget the page draws, found by `pick` in its latest report,
  // until the page's report shows `reached` (a click can land while the
  // dock moves).
  bool click_until(const std::function<std::optional<Box>(const Drawn&)>& pick,
                   const std::function<bool(const Drawn&)>& reached) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      auto now = drawn();
      if (!now) return false;
      auto target = pick(*now);
      if (!target) return false;
      auto origin = d_->origin(d_->overlay);
      d_->click(origin.first + target->x + target->w - target->h / 2, origin.second + target->y + target->h / 2);
      if (eventually(
              [&] {
                auto d = drawn();
                return d && reached(*d);
              },
              20s))
        return true;
    }
    return false;
  }
  void pointer_to_the_game() {
    auto origin = d_->origin(d_->overlay);
    XTestFakeMotionEvent(d_->x, -1, origin.first + 40, origin.second + 40, CurrentTime);
    XSync(d_->x, False);
  }

  // Unfolds the cues with a click on each one's dot in turn, waits while
  // they fold again, then opens and closes the panel, looking at the screen
  // all along.
  void watch_shape_changes(Watch& w, const std::string& shot) {
    // From the program's start the cues unfold for a while and fold again.
    watch(
        w, shot + "-start", [](const Drawn& d) { return d.has(2) && !d.unfolded() && !d.has(3); }, 90s);
    std::optional<Drawn> now = drawn();
    ASSERT_TRUE(now && now->has(2) && !now->unfolded() && !now->has(3))
        << "the cues, folded: " << (now ? now->widgets.size() : 0) << " widgets\n"
        << d_->log();
    pointer_to_the_game();
    auto cues = [](const Drawn& d) {
      std::vector<Box> out;
      for (const Widget& x : d.widgets)
        if (x.kind == 2) out.push_back(x.box);
      std::sort(out.begin(), out.end(), [](const Box& a, const Box& b) { return a.y < b.y; });
      return out;
    };
    const std::size_t count = cues(*now).size();
    for (std::size_t i = 0; i < count; ++i) {
      // A folded cue, the highest first (one that unfolds grows to its
      // left); it unfolds in its row (the others fold again in time).
      Box target;
      const bool opened = click_until(
          [&](const Drawn& d) -> std::optional<Box> {
            for (const Box& b : cues(d))
              if (b.w < 40) return target = b;
            return std::nullopt;
          },
          [&](const Drawn& d) {
            for (const Box& b : cues(d))
              if (b.w >= 40 && std::abs((b.y + b.h / 2) - (target.y + target.h / 2)) <= target.h / 2) return true;
            return false;
          });
      EXPECT_TRUE(opened) << "cue " << i << " did not unfold on a click";
      watch(
          w, shot + "-unfold", [](const Drawn&) { return true; }, 20s);
    }
    pointer_to_the_game();
    bool unfolded = false;
    watch(
        w, shot + "-fold",
        [&](const Drawn& d) {
          unfolded = unfolded || d.unfolded();
          return !d.unfolded();
        },
        90s);
    const bool opened = click_until(
        [](const Drawn& d) -> std::optional<Box> {
          for (const Widget& x : d.widgets)
            if (x.kind == 1) return Box{x.box.x, x.box.y, x.box.h / 2 + x.box.w / 2, x.box.h};
          return std::nullopt;
        },
        [](const Drawn& d) { return d.has(3); });
    EXPECT_TRUE(opened) << "the panel did not open";
    pointer_to_the_game();
    watch(
        w, shot + "-panel", [](const Drawn& d) { return d.has(3); }, 90s);
    const bool closed = click_until(
        [](const Drawn& d) -> std::optional<Box> {
          for (const Widget& x : d.widgets)
            if (x.kind == 1) return Box{x.box.x, x.box.y, x.box.h / 2 + x.box.w / 2, x.box.h};
          return std::nullopt;
        },
        [](const Drawn& d) { return !d.has(3); });
    EXPECT_TRUE(closed) << "the panel did not close";
    pointer_to_the_game();
    watch(
        w, shot + "-closed", [](const Drawn& d) { return !d.has(3); }, 90s);
    for (const char* state : {"folded", "unfolded", "panel open"})
      EXPECT_GE(w.judged_in[state], 1) << "no look judged " << state << "\n" << d_->log();
    std::fprintf(stderr,
                 "%s: %d looks, %d judged; stale pixels seen up to %ld ms after a change of shape; black pixels in the "
                 "client area:",
                 shot.c_str(), w.looks, w.judged, w.late_ms);
    for (const auto& [state, n] : w.black) std::fprintf(stderr, " %s %ld;", state.c_str(), n);
    std::fprintf(stderr, " worst judged look: %s", w.worst.c_str());
    if (d_->selection_owned("_NET_WM_CM_S0"))
      std::fprintf(stderr, "; black over the game in %d looks, at most %ld pixels", w.black_looks, w.black_far_max);
    std::fprintf(stderr, "\n");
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

// Every change of the window's shape (cues unfolding and folding, the panel
// opening and closing) leaves nothing of the earlier one on the screen, and
// black shows only in the few pixels around each widget.
TEST_F(OverlayPaint, WithoutACompositorAShapeChangeLeavesNoOldPixelAndNoBlackBesideTheWidgets) {
  ASSERT_FALSE(d_->selection_owned("_NET_WM_CM_S0"));
  Watch w;
  watch_shape_changes(w, "plain-change");
  EXPECT_EQ(w.judged_stale_max, 0) << w.worst;
  EXPECT_EQ(w.judged_black_far_max, 0) << w.worst;
}

TEST_F(OverlayPaint, WithACompositorTheSealAndTheWholePanelAreDrawnAndTheRestShowsTheGame) {
  if (d_->compositor < 0) d_->compositor = d_->start({"xcompmgr"}, "compositor.log");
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

// With a compositing manager the parts of the window between the widgets
// are clear and show the game: no change of shape shows black over it, not
// for one look, and none leaves pixels of an earlier shape.
TEST_F(OverlayPaint, WithACompositorAShapeChangeShowsNoBlackAndNoOldPixelOverTheGame) {
  if (d_->compositor < 0) d_->compositor = d_->start({"xcompmgr"}, "compositor.log");
  ASSERT_TRUE(eventually([&] { return d_->selection_owned("_NET_WM_CM_S0"); }, 20s)) << d_->log();
  // Twice: a part left unpainted shows at some changes only.
  Watch w;
  for (int round = 0; round < 2; ++round) watch_shape_changes(w, "composited-change");
  EXPECT_EQ(w.black_looks, 0) << "black over the game, at most " << w.black_far_max << " pixels";
  EXPECT_EQ(w.judged_stale_max, 0) << w.worst;
}

// A compositing manager that ends while the overlay is shown: the window is
// shaped to its widgets again, or its clear pixels would show black over the
// whole game.
TEST_F(OverlayPaint, AfterTheCompositorEndsAShapeChangeLeavesNoOldPixelAndNoBlackBesideTheWidgets) {
  if (d_->compositor < 0) d_->compositor = d_->start({"xcompmgr"}, "compositor.log");
  ASSERT_TRUE(eventually([&] { return d_->selection_owned("_NET_WM_CM_S0"); }, 20s)) << d_->log();
  stop(d_->compositor);
  std::erase(d_->started, d_->compositor);
  d_->compositor = -1;
  ASSERT_TRUE(eventually([&] { return !d_->selection_owned("_NET_WM_CM_S0"); }, 20s));
  Watch w;
  watch_shape_changes(w, "after-compositor");
  EXPECT_EQ(w.judged_stale_max, 0) << w.worst;
  EXPECT_EQ(w.judged_black_far_max, 0) << w.worst;
}

}  // namespace
}  // namespace qz::test
