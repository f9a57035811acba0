#pragma once
// A fake game's X client for the end-to-end runs: the game's window, owned by
// a stand-in game process (_NET_WM_PID) with the class hint the window lookup
// knows, made the active window; its screens are frames from PNG files, drawn
// again every 100 ms as a game draws all the time; a click on a button of the
// screen shown, or a key, changes the screen. It answers an input's ask for
// its word that it drew what the input led to (tests/support/x_drawn_input.h):
// a run's taps through drawn_input on its window never look at a screen the
// tap has already left. It brings in Xlib: include it after every C++ header.

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/capture.h"
#include "tests/support/x_drawn_input.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include "tests/support/x_window.h"
// clang-format on

namespace qz::test {

// A place on a screen that a click acts on, in fractions of the window, and
// the screen it opens.
struct GameButton {
  std::string screen;
  double x0, y0, x1, y1;
  std::string next;
};

// A key released on a screen, and the screen it opens.
struct GameKey {
  std::string screen;
  KeySym key;
  std::string next;
};

class XGameClient {
 public:
  // The window at (0, 0) of `width` x `height`; `screens` name the PNG files
  // of the screens; `first` is shown at once.
  XGameClient(const std::string& display, std::uint32_t pid, int width, int height,
              const std::map<std::string, std::string>& screens, const std::string& first)
      : w_(width), h_(height) {
    d_ = XOpenDisplay(display.c_str());
    if (!d_) return;
    for (const auto& [name, file] : screens) {
      auto frame = platform::load_image_file(file);
      if (!frame) return;
      screens_[name] = std::move(*frame);
    }
    drawn_ask_ = XInternAtom(d_, DRAWN_ASK, False);
    drawn_word_ = XInternAtom(d_, DRAWN_WORD, False);
    XSetWindowAttributes a{};
    a.event_mask = ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask;
    win = XCreateWindow(d_, DefaultRootWindow(d_), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                        CopyFromParent, InputOutput, CopyFromParent, CWEventMask, &a);
    test::mark_game_window(d_, win, pid);
    XMapRaised(d_, win);
    XSync(d_, False);
    activate();
    ok_ = screens_.size() == screens.size();
    show(first);
    thread_ = std::thread([this] { loop(); });
  }
  ~XGameClient() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (d_) XCloseDisplay(d_);
  }
  XGameClient(const XGameClient&) = delete;
  XGameClient& operator=(const XGameClient&) = delete;

  bool ok() const { return d_ && ok_; }

  // What clicks and keys do from now on.
  void set_actions(std::vector<GameButton> buttons, std::vector<GameKey> keys = {}) {
    std::lock_guard lock(mu_);
    buttons_ = std::move(buttons);
    keys_ = std::move(keys);
  }
  // Called on the client's thread when a click or a key changes the screen,
  // before the new screen is drawn (so that what the game keeps in memory
  // changes first); it must not call the client.
  void on_change(std::function<void(const std::string& next)> fn) {
    std::lock_guard lock(mu_);
    on_change_ = std::move(fn);
  }
  // Called on the client's thread at every turn of its loop (about every 10 ms).
  void on_turn(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    on_turn_ = std::move(fn);
  }

  // The player brings the game to the front: its window takes the input
  // focus and, as a window manager would mark it, becomes the active window.
  void activate() {
    std::lock_guard lock(mu_);
    if (!d_) return;
    XSetInputFocus(d_, win, RevertToParent, CurrentTime);
    unsigned long v = win;
    XChangeProperty(d_, DefaultRootWindow(d_), XInternAtom(d_, "_NET_ACTIVE_WINDOW", False), XA_WINDOW, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&v), 1);
    XSync(d_, False);
  }

  void show(const std::string& name) {
    std::lock_guard lock(mu_);
    current_ = name;
    auto& f = screens_[name];
    if (d_ && !f.pixels.empty()) test::paint_background(d_, win, f.width, f.height, f.pixels.data());
  }
  std::string showing() {
    std::lock_guard lock(mu_);
    return current_;
  }
  // Pointer buttons and keys pressed and released on the window.
  int events() const { return events_.load(); }
  void clear_events() { events_ = 0; }

  Window win = 0;

 private:
  void loop() {
    auto drawn = std::chrono::steady_clock::now();
    while (!stop_) {
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, 10);
      std::function<void()> turn;
      {
        std::lock_guard lock(mu_);
        turn = on_turn_;
      }
      if (turn) turn();
      {
        std::lock_guard lock(mu_);
        const auto now = std::chrono::steady_clock::now();
        if (now - drawn > std::chrono::milliseconds(100)) {
          XClearWindow(d_, win);
          XFlush(d_);
          drawn = now;
        }
        while (XPending(d_)) {
          XEvent e;
          XNextEvent(d_, &e);
          if (e.type == ClientMessage && e.xclient.message_type == drawn_ask_) {
            // Every event before the ask is handled and its screen drawn
            // (each drawing ends with a round trip): the word goes out.
            unsigned long asked = static_cast<unsigned long>(e.xclient.data.l[0]);
            XChangeProperty(d_, win, drawn_word_, XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&asked), 1);
            XFlush(d_);
            continue;
          }
          if (e.type == ButtonPress || e.type == KeyPress) ++events_;
          std::string next;
          if (e.type == ButtonRelease) {
            ++events_;
            const double fx = e.xbutton.x / double(w_), fy = e.xbutton.y / double(h_);
            for (const auto& b : buttons_)
              if (b.screen == current_ && fx >= b.x0 && fx <= b.x1 && fy >= b.y0 && fy <= b.y1) {
                next = b.next;
                break;
              }
          } else if (e.type == KeyRelease) {
            ++events_;
            for (const auto& k : keys_)
              if (k.screen == current_ && e.xkey.keycode == XKeysymToKeycode(d_, k.key)) {
                next = k.next;
                break;
              }
          }
          if (next.empty()) continue;
          if (on_change_) on_change_(next);
          current_ = next;
          auto& f = screens_[next];
          test::paint_background(d_, win, f.width, f.height, f.pixels.data());
        }
      }
    }
  }

  Display* d_ = nullptr;
  Atom drawn_ask_ = None, drawn_word_ = None;
  int w_, h_;
  bool ok_ = false;
  std::map<std::string, platform::CapturedFrame> screens_;
  std::mutex mu_;
  std::string current_;
  std::vector<GameButton> buttons_;
  std::vector<GameKey> keys_;
  std::function<void(const std::string&)> on_change_;
  std::function<void()> on_turn_;
  std::atomic<int> events_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace qz::test
