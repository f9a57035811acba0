// Window capture on X11: the window is redirected off screen (XComposite,
// automatic updates, so the server keeps painting it on screen too) and its
// pixmap is read with XGetImage, which gives the window's own pixels even
// where another window covers it. The server's Damage extension tells
// whether anything was drawn on a captured window since, so that a reader
// can keep what it read of a window nobody drew on.

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <cstring>

#include "platform/capture.h"
#include "platform/linux/x11_connection.h"

namespace qz::platform {

namespace {

// The windows kept redirected; past this many the list starts again (a
// second redirection of the same window by this connection is harmless).
constexpr std::size_t MAX_REDIRECTED = 64;

std::expected<CapturedFrame, std::string> image_to_frame(XImage* image, int depth) {
  CapturedFrame frame;
  frame.width = image->width;
  frame.height = image->height;
  frame.pixels.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4, 0);
  bool opaque = depth < 32;
  bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && image->red_mask == 0xFF0000 &&
                image->green_mask == 0xFF00 && image->blue_mask == 0xFF;
  for (int y = 0; y < frame.height; ++y) {
    std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width * 4;
    if (direct) {
      std::memcpy(out, image->data + static_cast<std::size_t>(y) * image->bytes_per_line,
                  static_cast<std::size_t>(frame.width) * 4);
      if (opaque)
        for (int x = 0; x < frame.width; ++x) out[x * 4 + 3] = 255;
      continue;
    }
    // Any other visual: one pixel at a time through its colour masks.
    auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
      if (mask == 0) return 0;
      int shift = __builtin_ctzl(mask);
      unsigned long max = mask >> shift;
      return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    };
    for (int x = 0; x < frame.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      out[x * 4 + 0] = channel(p, image->blue_mask);
      out[x * 4 + 1] = channel(p, image->green_mask);
      out[x * 4 + 2] = channel(p, image->red_mask);
      out[x * 4 + 3] = 255;
    }
  }
  return frame;
}

using Drawn = x11::Connection::Session::Drawn;

Drawn* find_drawn(x11::Connection::Session& s, Window window) {
  for (auto& w : s.drawing().windows)
    if (w.window == window) return &w;
  return nullptr;
}

// The drawing record of a window, made at its first capture; none when the
// server has no Damage extension or refuses the window.
Drawn* watch_drawing(x11::Connection::Session& s, Window window) {
  auto& drawing = s.drawing();
  Display* d = s.display();
  if (!drawing.checked) {
    drawing.checked = true;
    int event_base = 0, error_base = 0, major = 1, minor = 1;
    if (XDamageQueryExtension(d, &event_base, &error_base) && XDamageQueryVersion(d, &major, &minor))
      drawing.event_base = event_base;
  }
  if (drawing.event_base < 0) return nullptr;
  if (Drawn* known = find_drawn(s, window)) return known;
  if (drawing.windows.size() >= MAX_REDIRECTED) {
    // Windows gone since took their records with them: errors are expected.
    s.clear_error();
    for (auto& w : drawing.windows) XDamageDestroy(d, w.damage);
    s.sync();
    drawing.windows.clear();
  }
  s.clear_error();
  // One notice each time the window goes from nothing drawn to something
  // drawn since the last subtraction (a capture); and a notice when the
  // window is destroyed, whose number a later window may get.
  Damage damage = XDamageCreate(d, window, XDamageReportNonEmpty);
  XSelectInput(d, window, StructureNotifyMask);
  if (s.sync()) return nullptr;
  drawing.windows.push_back(Drawn{window, damage, ++drawing.last_mark});
  return &drawing.windows.back();
}

// Takes the notices that have arrived (this connection asks for no other
// events): a drawing moves its window's mark on; a destroyed window is
// forgotten, with its redirection.
void take_notices(x11::Connection::Session& s) {
  auto& drawing = s.drawing();
  if (drawing.event_base < 0) return;
  Display* d = s.display();
  XEvent event;
  while (XPending(d) > 0) {
    XNextEvent(d, &event);
    if (event.type == drawing.event_base + XDamageNotify) {
      const auto* notice = reinterpret_cast<const XDamageNotifyEvent*>(&event);
      for (auto& w : drawing.windows)
        if (w.damage == notice->damage) w.mark = ++drawing.last_mark;
    } else if (event.type == DestroyNotify) {
      const Window gone = event.xdestroywindow.window;
      std::erase_if(drawing.windows, [&](const Drawn& w) { return w.window == gone; });
      std::erase(s.redirected(), gone);
    }
  }
}

class X11Capture final : public WindowCapture {
 public:
  std::expected<CapturedFrame, std::string> capture(WindowHandle handle) override {
    auto marked = capture_marked(handle);
    if (!marked) return std::unexpected(std::move(marked.error()));
    return std::move(marked->frame);
  }

  std::expected<Marked, std::string> capture_marked(WindowHandle handle) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return std::unexpected(s.open_error());
    Display* d = s.display();
    auto window = static_cast<Window>(handle);
    s.clear_error();
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d, window, &a)) return std::unexpected(s.sync().value_or("the window is gone"));
    if (a.map_state != IsViewable) return std::unexpected("the window is not shown (minimised or hidden)");
    if (a.width <= 0 || a.height <= 0) return std::unexpected("the window has no area");
    // After that round trip every notice sent before it is here: a window
    // destroyed since its capture is forgotten before this one's number is
    // looked up.
    take_notices(s);

    int event_base = 0, error_base = 0;
    // The server speaks the extension's newer requests (the named pixmap)
    // only to clients that announced their version.
    int major = 0, minor = 4;
    bool composite = XCompositeQueryExtension(d, &event_base, &error_base) &&
                     XCompositeQueryVersion(d, &major, &minor) && (major > 0 || minor >= 2);
    Drawable source = window;
    Pixmap pixmap = None;
    if (composite) {
      auto& kept = s.redirected();
      if (std::find(kept.begin(), kept.end(), window) == kept.end()) {
        if (kept.size() >= MAX_REDIRECTED) kept.clear();
        XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
        if (auto error = s.sync()) return std::unexpected("XCompositeRedirectWindow: " + *error);
        kept.push_back(window);
      }
      pixmap = XCompositeNameWindowPixmap(d, window);
      if (auto error = s.sync()) return std::unexpected("XCompositeNameWindowPixmap: " + *error);
      source = pixmap;
    }
    // What is drawn from here on moves the mark past this capture's: a
    // drawing reported late (sent before the subtraction) only costs a
    // capture that was not needed.
    std::optional<std::uint64_t> mark;
    // A new record's first notice (the whole window, at its making) is here
    // after watch_drawing's round trip, and taken before the subtraction.
    Drawn* drawn = nullptr;
    if (watch_drawing(s, window)) {
      take_notices(s);
      drawn = find_drawn(s, window);
    }
    if (drawn) {
      XDamageSubtract(d, drawn->damage, None, None);
      drawn->mark = ++s.drawing().last_mark;
      mark = drawn->mark;
    }
    // Without the Composite extension only the visible part is right.
    XImage* image =
        XGetImage(d, source, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    auto error = s.sync();
    if (pixmap != None) XFreePixmap(d, pixmap);
    if (image == nullptr) return std::unexpected("XGetImage: " + error.value_or("no image"));
    // An image of a pixmap carries no colour masks; the window's visual has them.
    if (image->red_mask == 0 && image->green_mask == 0 && image->blue_mask == 0 && a.visual != nullptr) {
      image->red_mask = a.visual->red_mask;
      image->green_mask = a.visual->green_mask;
      image->blue_mask = a.visual->blue_mask;
    }
    auto frame = image_to_frame(image, a.depth);
    XDestroyImage(image);
    if (!frame) return std::unexpected(std::move(frame.error()));
    return Marked{std::move(*frame), mark};
  }

  bool drawn_since(WindowHandle handle, std::uint64_t mark) override {
    x11::Connection::Session s(x11::Connection::shared());
    if (!s.display()) return true;
    const auto window = static_cast<Window>(handle);
    if (!find_drawn(s, window)) return true;
    // One round trip: every notice the server sent before it has arrived.
    s.clear_error();
    s.sync();
    take_notices(s);
    // Destroyed meanwhile: forgotten, and drawn on for whoever asks.
    const Drawn* known = find_drawn(s, window);
    return !known || known->mark != mark;
  }
};

}  // namespace

std::shared_ptr<WindowCapture> x11_window_capture() {
  static auto capture = std::make_shared<X11Capture>();
  return capture;
}

}  // namespace qz::platform
