// Synthetic input through the XTest extension, the user's idle time from the
// screen-saver extension and the window manager's activation request, all
// over the program's shared X connection.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/scrnsaver.h>
#include <X11/keysym.h>

#include <chrono>
#include <thread>

#include "platform/input.h"
#include "platform/linux/x11_connection.h"

namespace qz::platform {

namespace {

class X11Input final : public InputSystem {
 public:
  std::optional<ScreenPoint> pointer() override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::nullopt;
    Window root_ret = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(s.display(), s.root(), &root_ret, &child, &rx, &ry, &wx, &wy, &mask)) return std::nullopt;
    return ScreenPoint{rx, ry};
  }

  bool escape_down() override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return false;
    const KeyCode code = XKeysymToKeycode(s.display(), XK_Escape);
    if (code == 0) return false;
    char keys[32] = {};
    XQueryKeymap(s.display(), keys);
    return (keys[code / 8] >> (code % 8)) & 1;
  }

  void move_pointer(ScreenPoint p) override {
    with_xtest([&](Display* d) { XTestFakeMotionEvent(d, -1, p.x, p.y, CurrentTime); });
  }

  void left_button(bool down) override {
    with_xtest([&](Display* d) { XTestFakeButtonEvent(d, 1, down ? True : False, CurrentTime); });
  }

  void wheel_notch(bool toward_user) override {
    // Buttons 4 and 5 are the wheel's notches away from and toward the user.
    const unsigned int button = toward_user ? 5 : 4;
    with_xtest([&](Display* d) {
      XTestFakeButtonEvent(d, button, True, CurrentTime);
      XTestFakeButtonEvent(d, button, False, CurrentTime);
    });
  }

  void escape_key(bool down) override {
    with_xtest([&](Display* d) {
      const KeyCode code = XKeysymToKeycode(d, XK_Escape);
      if (code != 0) XTestFakeKeyEvent(d, code, down ? True : False, CurrentTime);
    });
  }

  void request_activation(WindowHandle window) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display() || window == 0) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = static_cast<Window>(window);
    e.xclient.message_type = s.atom("_NET_ACTIVE_WINDOW");
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // on the user's behalf
    e.xclient.data.l[1] = CurrentTime;
    e.xclient.data.l[2] = 0;
    s.clear_error();
    XSendEvent(s.display(), s.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(s.display(), static_cast<Window>(window));
    s.sync();
  }

  std::optional<std::uint64_t> idle_ms() override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::nullopt;
    int event_base = 0, error_base = 0;
    if (!XScreenSaverQueryExtension(s.display(), &event_base, &error_base)) return std::nullopt;
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    if (!info) return std::nullopt;
    std::optional<std::uint64_t> idle;
    if (XScreenSaverQueryInfo(s.display(), s.root(), info)) idle = info->idle;
    XFree(info);
    return idle;
  }

  std::uint64_t now_us() override {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
  }

  void sleep_us(std::uint64_t us) override { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

 private:
  // Sends through XTest and flushes at once, so the caller's timing holds.
  template <typename Send>
  void with_xtest(Send send) {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(s.display(), &event_base, &error_base, &major, &minor)) return;
    s.clear_error();
    send(s.display());
    s.sync();
  }
};

}  // namespace

std::shared_ptr<InputSystem> x11_input_system() {
  static const auto input = std::make_shared<X11Input>();
  return input;
}

}  // namespace qz::platform
