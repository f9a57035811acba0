#include "tests/support/x_drawn_input.h"

#include <poll.h>

#include <mutex>
#include <optional>
#include <utility>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on

namespace qz::test {

namespace {

class DrawnInput final : public platform::InputSystem {
 public:
  DrawnInput(std::shared_ptr<platform::InputSystem> inner, Display* d, Window game, std::chrono::milliseconds limit)
      : inner_(std::move(inner)), d_(d), game_(game), limit_(limit) {
    ask_ = XInternAtom(d_, DRAWN_ASK, False);
    word_ = XInternAtom(d_, DRAWN_WORD, False);
    XSelectInput(d_, game_, PropertyChangeMask);
    XSync(d_, False);
    // An earlier input's asks were answered on the same window: the numbers go on from there.
    asked_ = drawn();
  }
  ~DrawnInput() override { XCloseDisplay(d_); }
  DrawnInput(const DrawnInput&) = delete;
  DrawnInput& operator=(const DrawnInput&) = delete;

  std::optional<platform::ScreenPoint> pointer() override { return inner_->pointer(); }
  bool escape_down() override { return inner_->escape_down(); }
  void move_pointer(platform::ScreenPoint p) override {
    inner_->move_pointer(p);
    wait_drawn();
  }
  void left_button(bool down) override {
    inner_->left_button(down);
    wait_drawn();
  }
  void wheel_notch(bool toward_user) override {
    inner_->wheel_notch(toward_user);
    wait_drawn();
  }
  void escape_key(bool down) override {
    inner_->escape_key(down);
    wait_drawn();
  }
  void request_activation(platform::WindowHandle window) override {
    inner_->request_activation(window);
    wait_drawn();
  }
  std::optional<std::uint64_t> idle_ms() override { return inner_->idle_ms(); }
  std::uint64_t now_us() override { return inner_->now_us(); }
  void sleep_us(std::uint64_t us) override { inner_->sleep_us(us); }

 private:
  // The number the client last wrote on its window (0: none yet).
  unsigned long drawn() {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0, n = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d_, game_, word_, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
      if (format == 32 && count == 1) n = *reinterpret_cast<unsigned long*>(data);
      XFree(data);
    }
    return n;
  }

  void wait_drawn() {
    std::lock_guard lock(mu_);
    const unsigned long asked = ++asked_;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = game_;
    e.xclient.message_type = ask_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(asked);
    // No event mask: the event goes to the client that made the window.
    XSendEvent(d_, game_, False, NoEventMask, &e);
    XFlush(d_);
    const auto end = std::chrono::steady_clock::now() + limit_;
    // Every change of the number is a PropertyNotify on this connection:
    // woken by each, the number is read again.
    while (drawn() < asked) {
      if (XPending(d_) > 0) {
        while (XPending(d_) > 0) XNextEvent(d_, &e);
        continue;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd p{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  std::shared_ptr<platform::InputSystem> inner_;
  Display* d_;
  Window game_;
  std::chrono::milliseconds limit_;
  Atom ask_ = None, word_ = None;
  std::mutex mu_;
  unsigned long asked_ = 0;
};

}  // namespace

std::shared_ptr<platform::InputSystem> drawn_input(std::shared_ptr<platform::InputSystem> inner, std::uint64_t game,
                                                   std::chrono::milliseconds limit) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return inner;
  return std::make_shared<DrawnInput>(std::move(inner), d, static_cast<Window>(game), limit);
}

}  // namespace qz::test
