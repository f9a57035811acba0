#include "src/app/window_config.h"

namespace qz::app::program {

platform::WindowConfig main_window_config(std::string page) {
  platform::WindowConfig c;
  c.label = "main";
  c.page = std::move(page);
  c.title = MAIN_TITLE;
  c.width = 1040;
  c.height = 720;
  c.min_width = 860;
  c.min_height = 600;
  c.centered = true;
  c.decorations = false;  // the page draws its own title bar
  c.background_rgb = 0x0b0f15;
  // The page's frame before its first frame: the title bar (44 px) and the
  // navigation column (200 px) in the page's colours, each with its edge.
  constexpr std::uint32_t BARS = 0x10151d, EDGE = 0x222c38;
  c.background_bands = {{0, 0, 0, 44, BARS}, {0, 43, 0, 1, EDGE}, {0, 44, 200, 0, BARS}, {199, 44, 1, 0, EDGE}};
  return c;
}

platform::WindowConfig overlay_window_config(std::string page) {
  platform::WindowConfig c;
  c.label = "overlay";
  c.page = std::move(page);
  c.title = OVERLAY_TITLE;
  c.width = 800;
  c.height = 600;
  c.transparent = true;
  c.always_on_top = true;
  c.skip_taskbar = true;
  c.resizable = false;
  c.focusable = false;
  c.shadow = false;
  c.decorations = false;
  return c;
}

}  // namespace qz::app::program
