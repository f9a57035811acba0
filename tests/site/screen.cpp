#include "tests/site/screen.h"

#include <fstream>

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on

namespace qz::test {

bool ScreenCapture::save_ppm(const std::string& file) const {
  std::ofstream f(file, std::ios::binary);
  f << "P6\n" << width << " " << height << "\n255\n";
  for (unsigned long p : pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
    f.write(rgb, 3);
  }
  return static_cast<bool>(f);
}

std::optional<ScreenCapture> capture_screen(const std::string& display_name, const std::string& title) {
  Display* d = XOpenDisplay(display_name.c_str());
  if (!d) return std::nullopt;
  ScreenCapture out;
  ::Window root = DefaultRootWindow(d);
  ::Window parent = 0, *children = nullptr;
  unsigned int count = 0;
  bool found = title.empty();
  if (!found && XQueryTree(d, root, &root, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count && !found; ++i) {
      XWindowAttributes attrs;
      char* name = nullptr;
      if (!XGetWindowAttributes(d, children[i], &attrs) || attrs.map_state != IsViewable) continue;
      if (XFetchName(d, children[i], &name) && name && title == name) {
        ::Window child = 0;
        found = XTranslateCoordinates(d, children[i], root, 0, 0, &out.x0, &out.y0, &child);
      }
      if (name) XFree(name);
    }
  }
  if (children) XFree(children);
  XWindowAttributes screen;
  XGetWindowAttributes(d, root, &screen);
  XImage* image = found ? XGetImage(d, root, 0, 0, screen.width, screen.height, AllPlanes, ZPixmap) : nullptr;
  if (image) {
    out.width = screen.width;
    out.height = screen.height;
    out.pixels.reserve(static_cast<std::size_t>(out.width) * out.height);
    for (int y = 0; y < out.height; ++y)
      for (int x = 0; x < out.width; ++x) out.pixels.push_back(XGetPixel(image, x, y) & 0xffffff);
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  if (!image) return std::nullopt;
  return out;
}

}  // namespace qz::test
