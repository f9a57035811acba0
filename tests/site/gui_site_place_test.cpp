// The site view over the main page's optimizer section, in the program's own
// WebKitGTK view under Xvfb, at each window scale: the view must lie on the
// section's box, whatever the scale and however it came (the view opened at
// a scale, the scale changed while the section is shown, the section shown
// again after the settings dialog changed it). The window scale is a CSS zoom
// of the page, whose client rectangles WebKitGTK and Chromium measure
// differently, so only the real engine can tell.
//
// The test marks the box with a ring of its own colour just outside it (an
// outline, which the view cannot cover when it is placed right) and finds on
// the screen both the ring and the site page's colour: the site's colour must
// fill exactly the ring's inside.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/site/screen.h"
#include "tests/site/site_program.h"
#include "tests/support/files.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The site page's background (tests/site/www/optimizer.html) and the ring's colour.
constexpr unsigned long SITE_COLOUR = 0xeef3fb;
constexpr unsigned long RING_COLOUR = 0xff00ff;
constexpr int RING_CSS_PX = 4;

// Runs in the main window before its scripts: starts at the scale 150 % in
// English, marks the optimizer section's box, shows the section and walks
// through the steps below, each reported as "main:step<n>" with its scale and
// held until the test raises the flag "next<n>".
const char* STEPS_SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  localStorage.setItem('qh:lang', 'en');
  localStorage.setItem('qh:scale', '1.5');
  localStorage.setItem('qh:optscale', '1');
  const pause = (ms) => new Promise((r) => setTimeout(r, ms));
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const until = async (pred) => { while (!pred()) await pause(50); };
  const step = async (n, scale) => {
    await frames();
    await b.invoke('probe_report', { key: 'main:step' + n, value: scale });
    while (!(await b.invoke('probe_flag', { name: 'next' + n }).catch(() => false))) await pause(100);
  };
  const scale = (value) => {
    const s = document.getElementById('sel-scale');
    s.value = value;
    s.dispatchEvent(new Event('change', { bubbles: true }));
  };
  window.addEventListener('load', async () => {
    await until(() => document.body.dataset.ready === '1');
    const box = document.getElementById('sitebox');
    box.style.outline = '4px solid #ff00ff';
    box.style.outlineOffset = '0';
    // Room around the box, so that nothing clips the ring, and a height
    // that the window holds at every scale.
    box.style.margin = '10px';
    box.style.minHeight = '0';
    box.style.height = '300px';
    document.querySelector('.nav [data-tab="optimizer"]').click();
    await step(1, '1.5');
    scale('1.25');
    await step(2, '1.25');
    document.querySelector('.nav [data-settings]').click();
    await until(() => !document.getElementById('dlg-settings').hidden);
    scale('1');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await step(3, '1');
    scale('1.5');
    await step(4, '1.5');
    // A box taller than the window (the section scrolls at a large scale):
    // the view covers the part of it inside the window.
    box.style.height = '2000px';
    await step(5, '1.5');
  });
})();
)JS";

struct Bounds {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;  // inclusive device pixels
  bool empty() const { return right < left; }
  void add(int x, int y) {
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  std::string text() const {
    return empty() ? "none"
                   : std::to_string(left) + ".." + std::to_string(right) + " × " + std::to_string(top) + ".." +
                         std::to_string(bottom);
  }
};

Bounds bounds_of(const ScreenCapture& shot, unsigned long colour) {
  Bounds b;
  for (int y = 0; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x)
      if (shot.pixels[static_cast<std::size_t>(y) * shot.width + x] == colour) b.add(x, y);
  return b;
}

// Empty when the site's colour fills the ring's inside (to a pixel, for
// the edges taken to whole pixels and the ring's own blended edge pixels);
// else what was seen. `past_bottom`: the box runs past the window's bottom
// edge, where the ring's sides and the view both end.
std::string placement_problem(const ScreenCapture& shot, double scale, bool past_bottom = false) {
  const Bounds ring = bounds_of(shot, RING_COLOUR);
  const Bounds site = bounds_of(shot, SITE_COLOUR);
  if (ring.empty() || site.empty()) return "ring " + ring.text() + ", site " + site.text();
  const int width = static_cast<int>(std::lround(RING_CSS_PX * scale));
  const Bounds want{ring.left + width, ring.top + width, ring.right - width, ring.bottom - (past_bottom ? 0 : width)};
  const bool near = std::abs(site.left - want.left) <= 1 && std::abs(site.top - want.top) <= 1 &&
                    std::abs(site.right - want.right) <= 1 && std::abs(site.bottom - want.bottom) <= 1;
  if (near) return "";
  return "the box (inside the ring) " + want.text() + ", the site view " + site.text();
}

TEST(SiteViewPlace, TheViewLiesOnTheSectionsBoxAtEveryScale) {
  QZ_REQUIRE_TOOLS("Xvfb", "openssl", "python3");
  SiteProgram program = SiteProgram::prepare();
  if (!program.skip.empty()) QZ_CANNOT_RUN(program.skip);
  Sandbox& box = *program.box;
  // A window that holds the section at 150 %.
  write_file(program.config() / "window.json", R"({"x":40,"y":40,"w":1180,"h":900,"max":false})");
  const fs::path flags = box.root / "flags";
  fs::create_directories(flags);
  program.launch(
      {"QZ_PROBE_PAGE=index.html", "QZ_PROBE_SCRIPT=" + std::string(STEPS_SCRIPT), "QZ_PROBE_FLAGS=" + flags.string()});
  const VirtualDisplay& display = *program.display;

  struct Step {
    int n;
    double scale;
    const char* how;
    bool past_bottom = false;
  };
  const Step steps[] = {
      {1, 1.5, "opened at 150 %"},
      {2, 1.25, "150 % changed to 125 % while shown"},
      {3, 1.0, "changed to 100 % in the settings dialog, shown again"},
      {4, 1.5, "100 % changed to 150 % while shown"},
      {5, 1.5, "a box that runs past the window's bottom edge", true},
  };
  for (const auto& s : steps) {
    auto reached = wait_report(box.reports, "main:step" + std::to_string(s.n));
    ASSERT_TRUE(reached) << s.how << "\n" << program.log();
    std::string problem = "no capture";
    // The view paints a little after it moved: the capture is taken again
    // until it matches or the time is up.
    const bool placed = eventually(
        [&] {
          auto shot = capture_screen(display.name(), "");
          problem = shot ? placement_problem(*shot, s.scale, s.past_bottom) : "no capture";
          return problem.empty();
        },
        30s);
    EXPECT_TRUE(placed) << s.how << ": " << problem;
    if (const char* keep = std::getenv("QZ_TEST_SHOTS")) {
      if (auto shot = capture_screen(display.name(), ""))
        shot->save_ppm((fs::path(keep) / ("site-place-" + std::to_string(s.n) + ".ppm")).string());
    }
    write_file(flags / ("next" + std::to_string(s.n)), "");
  }
}

}  // namespace
}  // namespace qz::test
