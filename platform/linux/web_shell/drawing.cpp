#include "platform/linux/web_shell/drawing.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace qz::platform::gtk {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The GL library's reading of a yes/no variable: only these mean yes.
bool says_yes(const std::optional<std::string>& value) {
  if (!value) return false;
  const std::string v = lower(*value);
  return v == "1" || v == "true" || v == "yes" || v == "y";
}

bool is_software_driver(std::string_view name) {
  const std::string n = lower(name);
  return n == "llvmpipe" || n == "softpipe" || n == "swrast";
}

// Kernel drivers of render nodes that give no GL of their own (a GL library
// on them falls back to its software driver).
bool gives_no_gl(std::string_view driver) { return driver == "vgem"; }

}  // namespace

DrawingChoice choose_web_drawing(const DrawingFacts& facts) {
  std::string ignored;
  if (facts.override_mode) {
    const std::string mode = lower(*facts.override_mode);
    if (mode == "cpu") return {WebDrawing::Cpu, "QZ_WEB_DRAWING=cpu"};
    if (mode == "gpu") return {WebDrawing::Gpu, "QZ_WEB_DRAWING=gpu"};
    if (mode != "auto" && !mode.empty())
      ignored = " (QZ_WEB_DRAWING=" + *facts.override_mode + " is not cpu, gpu or auto)";
  }
  if (facts.engine_cpu || facts.engine_no_compositing)
    return {WebDrawing::Environment, "the web engine's drawing variables are set in the environment" + ignored};
  if (says_yes(facts.always_software)) return {WebDrawing::Cpu, "LIBGL_ALWAYS_SOFTWARE is set" + ignored};
  if (facts.gallium_driver && is_software_driver(*facts.gallium_driver))
    return {WebDrawing::Cpu, "GALLIUM_DRIVER=" + *facts.gallium_driver + " is a software driver" + ignored};
  for (const auto& driver : facts.render_node_drivers) {
    if (!gives_no_gl(driver))
      return {WebDrawing::Gpu, "graphics device" + (driver.empty() ? std::string() : " " + driver) + ignored};
  }
  return {WebDrawing::Cpu, "no graphics device: GL would be drawn by a software driver" + ignored};
}

DrawingFacts gather_drawing_facts(const core::EnvLookup& env, const std::string& dri, const std::string& sys_drm) {
  DrawingFacts facts;
  facts.override_mode = env("QZ_WEB_DRAWING");
  facts.engine_cpu = env("WEBKIT_SKIA_ENABLE_CPU_RENDERING");
  facts.engine_no_compositing = env("WEBKIT_DISABLE_COMPOSITING_MODE");
  facts.always_software = env("LIBGL_ALWAYS_SOFTWARE");
  facts.gallium_driver = env("GALLIUM_DRIVER");
  std::error_code ec;
  std::vector<std::string> nodes;
  for (fs::directory_iterator it(dri, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with("renderD")) nodes.push_back(name);
  }
  std::sort(nodes.begin(), nodes.end());
  for (const auto& node : nodes) {
    std::error_code lec;
    const fs::path driver = fs::read_symlink(fs::path(sys_drm) / node / "device" / "driver", lec);
    facts.render_node_drivers.push_back(lec ? std::string() : driver.filename().string());
  }
  return facts;
}

namespace {
// Written once on the main thread before any other thread starts.
WebDrawing chosen = WebDrawing::Gpu;
}  // namespace

WebDrawing chosen_web_drawing() { return chosen; }

std::string prepare_web_drawing() {
  const DrawingChoice choice = choose_web_drawing(gather_drawing_facts(core::process_env()));
  chosen = choice.drawing;
  switch (choice.drawing) {
    case WebDrawing::Cpu:
      // Read by the web processes, which inherit this process's environment.
      ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 1);
      return "web views draw on the CPU: " + choice.reason;
    case WebDrawing::Gpu: return "web views draw on the GPU: " + choice.reason;
    case WebDrawing::Environment: break;
  }
  return "web views draw as the environment sets: " + choice.reason;
}

namespace {

// Whether some pixel of `a` lies farther than the slack from all of `b`:
// what is left of `a`'s rectangles once every rectangle of `b`, grown by the
// slack, is cut out of them.
bool reaches_beyond(const std::vector<ShapeRect>& a, const std::vector<ShapeRect>& b) {
  std::vector<ShapeRect> rest;
  for (const ShapeRect& r : a)
    if (r.w > 0 && r.h > 0) rest.push_back(r);
  for (const ShapeRect& cut : b) {
    const int cx0 = cut.x - SHAPE_SLACK, cy0 = cut.y - SHAPE_SLACK;
    const int cx1 = cut.x + cut.w + SHAPE_SLACK, cy1 = cut.y + cut.h + SHAPE_SLACK;
    if (cut.w <= 0 || cut.h <= 0) continue;
    std::vector<ShapeRect> next;
    for (const ShapeRect& r : rest) {
      const int x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
      if (cx1 <= x0 || x1 <= cx0 || cy1 <= y0 || y1 <= cy0) {
        next.push_back(r);
        continue;
      }
      // Above, below, then left and right of the cut within its rows.
      const int my0 = std::max(y0, cy0), my1 = std::min(y1, cy1);
      if (y0 < cy0) next.push_back({x0, y0, r.w, cy0 - y0});
      if (cy1 < y1) next.push_back({x0, cy1, r.w, y1 - cy1});
      if (x0 < cx0) next.push_back({x0, my0, cx0 - x0, my1 - my0});
      if (cx1 < x1) next.push_back({cx1, my0, x1 - cx1, my1 - my0});
    }
    rest = std::move(next);
    if (rest.empty()) return false;
  }
  return !rest.empty();
}

}  // namespace

bool shape_moved(const std::vector<ShapeRect>& was, const std::vector<ShapeRect>& now) {
  if (was.empty()) return !now.empty();
  return reaches_beyond(was, now) || reaches_beyond(now, was);
}

}  // namespace qz::platform::gtk
