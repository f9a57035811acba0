// The real input device on a private X server: a fake game client logs what
// its window receives, a stand-in window manager answers activation
// requests, and an overlay window lets clicks through only while a tap says so.

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <thread>

#include "core/flags.h"
#include "platform/input.h"
#include "src/automation/window_input.h"
#include "src/screen/ports.h"
#include "tests/support/x_server.h"

namespace qz::app::automation {
// What an action answered: "" for success, else its text (before Xlib's
// macros, one of which is named Status).
inline std::string text_of(const Status& s) { return s ? std::string() : s.error(); }
}  // namespace qz::app::automation

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
// clang-format on

namespace qz::app::automation {
namespace {

struct Logged {
  int type = 0;  // ButtonPress, ButtonRelease, MotionNotify, KeyPress, KeyRelease
  Window window = 0;
  int x = 0, y = 0;
  unsigned int detail = 0;  // button or keycode
  unsigned int state = 0;
};

// The game's window, an overlay above part of it, another program's window,
// and the window manager's part of _NET_ACTIVE_WINDOW; one connection and
// one thread that logs every event.
class FakeDesktop {
 public:
  static constexpr int GX = 100, GY = 50, GW = 640, GH = 400;

  explicit FakeDesktop(const std::string& display) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    const long mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask;
    game = make(GX, GY, GW, GH, mask, false);
    other = make(900, 600, 200, 200, 0, false);
    // The overlay covers the game's top-left quarter.
    overlay = make(GX, GY, GW / 2, GH / 2, ButtonPressMask | ButtonReleaseMask, true);
    XSelectInput(d_, DefaultRootWindow(d_), SubstructureNotifyMask);
    XSetInputFocus(d_, game, RevertToParent, CurrentTime);
    set_active(game);
    XSync(d_, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~FakeDesktop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  bool ok() const { return d_ != nullptr; }

  void set_active(Window w) {
    std::lock_guard lock(mu_);
    unsigned long v = w;
    XChangeProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    XSync(d_, False);
  }
  void move_game(int x, int y) {
    std::lock_guard lock(mu_);
    XMoveWindow(d_, game, x, y);
    XSync(d_, False);
  }
  void warp_pointer(int x, int y) {
    std::lock_guard lock(mu_);
    XWarpPointer(d_, 0, DefaultRootWindow(d_), 0, 0, 0, 0, x, y);
    XSync(d_, False);
  }
  // The overlay's input region: nothing (click-through) or its whole area.
  void overlay_click_through(bool through) {
    std::lock_guard lock(mu_);
    if (through)
      XShapeCombineRectangles(d_, overlay, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    else
      XShapeCombineMask(d_, overlay, ShapeInput, 0, 0, 0, ShapeSet);
    XSync(d_, False);
  }
  KeyCode escape_code() {
    std::lock_guard lock(mu_);
    return XKeysymToKeycode(d_, XK_Escape);
  }

  // Waits (boundedly, long enough for a busy machine's X server) until `n`
  // events of the type were logged; answers the log.
  std::vector<Logged> wait_for(int type, std::size_t n) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < limit) {
      {
        std::lock_guard lock(log_mu_);
        std::size_t have = 0;
        for (const auto& e : log_) have += e.type == type;
        if (have >= n) return log_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::lock_guard lock(log_mu_);
    return log_;
  }
  std::vector<Logged> take() {
    std::lock_guard lock(log_mu_);
    auto out = std::move(log_);
    log_.clear();
    return out;
  }
  // The activation requests the window manager has seen.
  int activations() const { return activations_.load(); }
  bool grant_activation = true;

  Window game = 0, other = 0, overlay = 0;

 private:
  Window make(int x, int y, int w, int h, long mask, bool override_redirect) {
    XSetWindowAttributes a{};
    a.override_redirect = override_redirect;
    a.background_pixel = 0x203040;
    a.event_mask = mask;
    Window win = XCreateWindow(d_, DefaultRootWindow(d_), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &a);
    XMapRaised(d_, win);
    XSync(d_, False);
    return win;
  }

  void loop() {
    const Atom active = XInternAtom(d_, "_NET_ACTIVE_WINDOW", False);
    while (!stop_) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 10);
      std::unique_lock lock(mu_);
      while (XPending(d_)) {
        XEvent e;
        XNextEvent(d_, &e);
        Logged l;
        l.type = e.type;
        switch (e.type) {
          case ButtonPress:
          case ButtonRelease:
            l = {e.type, e.xbutton.window, e.xbutton.x, e.xbutton.y, e.xbutton.button, e.xbutton.state};
            break;
          case MotionNotify: l = {e.type, e.xmotion.window, e.xmotion.x, e.xmotion.y, 0, e.xmotion.state}; break;
          case KeyPress:
          case KeyRelease: l = {e.type, e.xkey.window, 0, 0, e.xkey.keycode, e.xkey.state}; break;
          case ClientMessage:
            if (e.xclient.message_type == active) {
              ++activations_;
              if (grant_activation) {
                unsigned long v = e.xclient.window;
                XChangeProperty(d_, DefaultRootWindow(d_), active, XA_WINDOW, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&v), 1);
                XFlush(d_);
              }
            }
            continue;
          default: continue;
        }
        std::lock_guard g(log_mu_);
        log_.push_back(l);
      }
    }
  }

  Display* d_ = nullptr;
  std::mutex mu_;
  std::mutex log_mu_;
  std::vector<Logged> log_;
  std::atomic<bool> stop_{false};
  std::atomic<int> activations_{0};
  std::thread thread_;
};

class X11Input : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::missing_tools({"Xvfb"}).empty()) return;
    server_ = new test::XServer("1280x1024x24");
    if (!server_->display().empty()) setenv("DISPLAY", server_->display().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb");
    ASSERT_FALSE(server_->display().empty()) << "Xvfb did not start";
    core::CLICKER_STOP = false;
    core::CLICKER_PAUSED = false;
    core::OVERLAY_TAP = false;
    desk_ = std::make_unique<FakeDesktop>(server_->display());
    ASSERT_TRUE(desk_->ok());
  }

  DevicePorts ports() {
    DevicePorts p;
    p.screen.windows = platform::x11_window_system();
    p.input = platform::x11_input_system();
    p.uniform = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); };
    const auto ov = desk_->overlay;
    p.overlay.hit_test = [ov](std::int32_t x, std::int32_t y) {
      return !core::OVERLAY_TAP.load() && x >= FakeDesktop::GX && x < FakeDesktop::GX + FakeDesktop::GW / 2 &&
             y >= FakeDesktop::GY && y < FakeDesktop::GY + FakeDesktop::GH / 2 && ov != 0;
    };
    p.overlay.begin_tap = [this] {
      desk_->overlay_click_through(true);
      return true;
    };
    p.overlay.end_tap = [this] { desk_->overlay_click_through(false); };
    return p;
  }

  std::unique_ptr<WindowInput> device() {
    auto rect = platform::x11_window_system()->client_rect(desk_->game);
    return std::make_unique<WindowInput>(ports(), desk_->game, rect);
  }

  static std::vector<Logged> of_type(const std::vector<Logged>& log, int type) {
    std::vector<Logged> out;
    for (const auto& e : log)
      if (e.type == type) out.push_back(e);
    return out;
  }

  static inline test::XServer* server_ = nullptr;
  std::unique_ptr<FakeDesktop> desk_;
  std::mt19937_64 rng_{33};
};

TEST_F(X11Input, TapsLandInsideTheJitterBoundsOfTheBox) {
  auto dev = device();
  const Box box{400, 300, 100, 20};  // right of the overlay
  for (int i = 0; i < 6; ++i) ASSERT_EQ(text_of(dev->tap(box)), "");
  auto log = desk_->wait_for(ButtonRelease, 6);
  auto presses = of_type(log, ButtonPress);
  ASSERT_EQ(presses.size(), 6u);
  for (const auto& e : presses) {
    EXPECT_EQ(e.window, desk_->game);
    EXPECT_EQ(e.detail, 1u);
    EXPECT_LE(std::abs(e.x - 450), 28 + 1) << e.x;
    EXPECT_LE(std::abs(e.y - 310), 6) << e.y;
  }
  EXPECT_EQ(of_type(log, ButtonRelease).size(), 6u);
  // The mouse travelled there along a path, not in one jump.
  EXPECT_GT(of_type(log, MotionNotify).size(), 8u);
  // A tap at a fraction: within 0.28 of the 2 x 3.5 % box around the point.
  desk_->take();
  ASSERT_EQ(text_of(dev->tap_at(0.75f, 0.75f)), "");
  auto release = of_type(desk_->wait_for(ButtonRelease, 1), ButtonRelease);
  ASSERT_EQ(release.size(), 1u);
  const double half = 0.28 * 2 * 0.035 * FakeDesktop::GH;
  EXPECT_LE(std::abs(release[0].x - 0.75 * FakeDesktop::GW), half + 1);
  EXPECT_LE(std::abs(release[0].y - 0.75 * FakeDesktop::GH), half + 1);
}

TEST_F(X11Input, DragHoldsTheButtonWheelSendsNotchesAndEscIsAKey) {
  auto dev = device();
  ASSERT_EQ(text_of(dev->drag(0.75f, 0.55f, 0.9f, 0.55f)), "");
  auto log = desk_->wait_for(ButtonRelease, 1);
  auto press = of_type(log, ButtonPress), release = of_type(log, ButtonRelease);
  ASSERT_EQ(press.size(), 1u);
  ASSERT_EQ(release.size(), 1u);
  EXPECT_EQ(press[0].x, 480);
  EXPECT_EQ(press[0].y, 220);
  EXPECT_EQ(release[0].x, 576);
  EXPECT_EQ(release[0].y, 220);
  // Between them every motion carries the held button.
  int held = 0;
  bool between = false;
  for (const auto& e : log) {
    if (e.type == ButtonPress) between = true;
    if (e.type == ButtonRelease) between = false;
    if (between && e.type == MotionNotify) {
      EXPECT_TRUE(e.state & Button1Mask);
      ++held;
    }
  }
  EXPECT_GE(held, 20);

  desk_->take();
  ASSERT_EQ(text_of(dev->scroll(0.8f, 0.5f, 3)), "");
  ASSERT_EQ(text_of(dev->scroll(0.8f, 0.5f, -2)), "");
  ASSERT_EQ(text_of(dev->scroll(0.8f, 0.5f, 0)), "");
  log = desk_->wait_for(ButtonRelease, 5);
  std::vector<unsigned int> notches;
  for (const auto& e : of_type(log, ButtonPress)) notches.push_back(e.detail);
  EXPECT_EQ(notches, (std::vector<unsigned int>{5, 5, 5, 4, 4}));

  desk_->take();
  ASSERT_EQ(text_of(dev->press_esc()), "");
  log = desk_->wait_for(KeyRelease, 1);
  auto keys = of_type(log, KeyPress);
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(keys[0].detail, desk_->escape_code());
  EXPECT_EQ(of_type(log, KeyRelease).size(), 1u);
}

TEST_F(X11Input, EachGuardStopsWithItsText) {
  // The pointer moved by the user.
  auto dev = device();
  ASSERT_EQ(text_of(dev->tap(Box{400, 300, 100, 20})), "");
  auto at = *dev->last_cursor();
  desk_->warp_pointer(at.x + 30, at.y);
  EXPECT_EQ(text_of(dev->guard()), "остановлено: мышь сдвинута");

  // Another program's window in front; the game back in front passes again.
  dev = device();
  desk_->set_active(desk_->other);
  EXPECT_EQ(text_of(dev->guard()), "остановлено: игра не на переднем плане");
  desk_->set_active(desk_->game);
  EXPECT_EQ(text_of(dev->guard()), "");

  // The game window moved.
  desk_->move_game(FakeDesktop::GX + 5, FakeDesktop::GY);
  EXPECT_EQ(text_of(dev->guard()),
            "остановлено: окно игры сдвинули или изменили размер (другая программа управляет игрой?)");
  desk_->move_game(FakeDesktop::GX, FakeDesktop::GY);
  EXPECT_EQ(text_of(dev->guard()), "");

  // A stop request.
  core::CLICKER_STOP = true;
  EXPECT_EQ(text_of(dev->guard()), "остановлено");
  core::CLICKER_STOP = false;

  // Bringing the game to the front goes through the window manager's request.
  desk_->set_active(desk_->other);
  EXPECT_TRUE(bring_game_to_front(ports(), desk_->game));
  EXPECT_GE(desk_->activations(), 1);
  desk_->grant_activation = false;
  desk_->set_active(desk_->other);
  EXPECT_FALSE(bring_game_to_front(ports(), desk_->game));
  // The user's idle time reads from the X server.
  EXPECT_TRUE(platform::x11_input_system()->idle_ms().has_value());
}

TEST_F(X11Input, TheOverlayLetsClicksThroughOnlyForTheTap) {
  auto dev = device();
  // A tap under the overlay's widget reaches the game.
  ASSERT_EQ(text_of(dev->tap(Box{150, 100, 80, 20})), "");
  auto log = desk_->wait_for(ButtonRelease, 1);
  auto presses = of_type(log, ButtonPress);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].window, desk_->game);
  EXPECT_FALSE(core::OVERLAY_TAP.load());
  // Afterwards the overlay catches clicks again.
  desk_->take();
  auto input = platform::x11_input_system();
  input->left_button(true);
  input->left_button(false);
  log = desk_->wait_for(ButtonRelease, 1);
  presses = of_type(log, ButtonPress);
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].window, desk_->overlay);
}

}  // namespace
}  // namespace qz::app::automation
