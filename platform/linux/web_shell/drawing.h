#pragma once
// How the web views draw, chosen once at start before the first web process.
//
// The web engine draws its pages through GL by default. Where the GL driver
// is a software one (Mesa's llvmpipe, softpipe or swrast: a virtual X server
// such as Xvfb, a virtual machine or a desktop without a GPU driver), that
// costs more than drawing on the CPU directly: the driver compiles each of
// the engine's shaders on the CPU, and a first window waits over a second
// for it. Where a real GPU is there, the GPU draws.
//
// The rule is a pure function of facts gathered from the environment and
// the system's graphics devices, so that it is tested without either.
// QZ_WEB_DRAWING=cpu|gpu overrides it (auto or unset: the rule decides).

#include <optional>
#include <string>
#include <vector>

#include "core/folders.h"

namespace qz::platform::gtk {

enum class WebDrawing {
  Gpu,          // the engine's own choice: GL, on the GPU
  Cpu,          // the engine draws on the CPU
  Environment,  // the engine's own variables are set already: left as they are
};

struct DrawingFacts {
  std::optional<std::string> override_mode{};          // QZ_WEB_DRAWING
  std::optional<std::string> engine_cpu{};             // WEBKIT_SKIA_ENABLE_CPU_RENDERING
  std::optional<std::string> engine_no_compositing{};  // WEBKIT_DISABLE_COMPOSITING_MODE
  std::optional<std::string> always_software{};        // LIBGL_ALWAYS_SOFTWARE
  std::optional<std::string> gallium_driver{};         // GALLIUM_DRIVER
  // The kernel driver of each render node (/dev/dri/renderD*), e.g. "i915",
  // "amdgpu", "vgem"; "" where it cannot be told.
  std::vector<std::string> render_node_drivers{};
};

struct DrawingChoice {
  WebDrawing drawing = WebDrawing::Gpu;
  std::string reason;  // for the log, e.g. "no graphics device: GL would be drawn by a software driver"
};

DrawingChoice choose_web_drawing(const DrawingFacts& facts);

// The facts of this system: `env` for the variables, `dri` and `sys_drm`
// for the render nodes and their drivers (/dev/dri, /sys/class/drm).
DrawingFacts gather_drawing_facts(const core::EnvLookup& env, const std::string& dri = "/dev/dri",
                                  const std::string& sys_drm = "/sys/class/drm");

// Chooses for this process and sets the engine's variable for a CPU choice,
// so that the web processes started later inherit it. Call on the main
// thread before the display and the web engine start any thread. Answers the
// line to log.
std::string prepare_web_drawing();

// The choice prepare_web_drawing made (Gpu before it has run).
WebDrawing chosen_web_drawing();

// Whether a window's shape, as the union of `now`, differs from the union of
// `was` by more than SHAPE_SLACK pixels: some pixel of one lies farther than
// that from every pixel of the other. None before counts as a change; a page
// laid out one pixel narrower moves its boxes by a pixel and is no change.
struct ShapeRect {
  int x = 0, y = 0, w = 0, h = 0;
};
constexpr int SHAPE_SLACK = 1;
bool shape_moved(const std::vector<ShapeRect>& was, const std::vector<ShapeRect>& now);

}  // namespace qz::platform::gtk
