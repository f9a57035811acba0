#pragma once
// Windows a test paints on its private X server. Include it after every C++
// header, beside Xlib's own (its macros None, Bool, Status ... would clash).

#include <cstdint>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
// clang-format on

namespace qz::test {

// Paints `w` with `pixels` (BGRA rows, `width` * 4 bytes each) as its
// background, which the server itself draws on every exposure. The pixels
// stay the caller's.
inline void paint_background(Display* d, Window w, int width, int height, std::uint8_t* pixels) {
  Visual* visual = DefaultVisual(d, DefaultScreen(d));
  XImage* image =
      XCreateImage(d, visual, 24, ZPixmap, 0, reinterpret_cast<char*>(pixels), width, height, 32, width * 4);
  Pixmap pm = XCreatePixmap(d, w, width, height, 24);
  GC gc = XCreateGC(d, pm, 0, nullptr);
  XPutImage(d, pm, gc, image, 0, 0, 0, 0, width, height);
  image->data = nullptr;  // not Xlib's to free
  XDestroyImage(image);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, w, pm);
  XFreePixmap(d, pm);
  XClearWindow(d, w);
  XSync(d, False);
}

// Marks `w` as the game's window as Wine shows it: owned by the process
// `pid` (_NET_WM_PID), of the game's window class.
inline void mark_game_window(Display* d, Window w, std::uint32_t pid) {
  unsigned long p = pid;
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&p), 1);
  XClassHint hint{const_cast<char*>("raid.exe"), const_cast<char*>("UnityWndClass")};
  XSetClassHint(d, w, &hint);
}

}  // namespace qz::test
