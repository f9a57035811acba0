#pragma once
// What the X server shows: the root window's pixels, for the tests that
// check where the program's windows and views lie on the screen.

#include <optional>
#include <string>
#include <vector>

namespace qz::test {

struct ScreenCapture {
  int x0 = 0, y0 = 0;                 // the named window's top-left corner on the screen (0, 0 without one)
  std::vector<unsigned long> pixels;  // 0xRRGGBB, rows top-down
  int width = 0, height = 0;
  // The pixel at a point of the named window (-1 outside the screen).
  long at(int x, int y) const {
    x += x0;
    y += y0;
    if (x < 0 || y < 0 || x >= width || y >= height) return -1;
    return static_cast<long>(pixels[static_cast<std::size_t>(y) * width + x]);
  }
  // Writes the capture as a plain PPM picture.
  bool save_ppm(const std::string& file) const;
};

// The whole screen, with the origin at the top-level window titled `title`
// (none when no such window is viewable); with an empty title, the screen's.
std::optional<ScreenCapture> capture_screen(const std::string& display_name, const std::string& title);

}  // namespace qz::test
