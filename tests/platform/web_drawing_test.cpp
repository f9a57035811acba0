// How the web views draw: the rule over its facts, and the facts read from
// a stand-in of the system's device folders.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <vector>

#include "platform/linux/web_shell/drawing.h"
#include "tests/support/temp_dir.h"

namespace qz::platform::gtk {
namespace {

TEST(WebDrawing, SoftwareGlDrawsOnTheCpuAndARealGpuOnTheGpu) {
  struct Case {
    const char* what;
    DrawingFacts facts;
    WebDrawing drawing;
  };
  const Case cases[] = {
      {"no render node at all (Xvfb, a virtual machine)", {}, WebDrawing::Cpu},
      {"a GPU's render node", {.render_node_drivers = {"i915"}}, WebDrawing::Gpu},
      {"a driver that cannot be told is taken as a GPU", {.render_node_drivers = {""}}, WebDrawing::Gpu},
      {"a render node without GL of its own", {.render_node_drivers = {"vgem"}}, WebDrawing::Cpu},
      {"one GPU among others", {.render_node_drivers = {"vgem", "amdgpu"}}, WebDrawing::Gpu},
      {"software GL asked for", {.always_software = "1", .render_node_drivers = {"amdgpu"}}, WebDrawing::Cpu},
      {"software GL asked for, in words",
       {.always_software = "True", .render_node_drivers = {"amdgpu"}},
       WebDrawing::Cpu},
      {"software GL not asked for", {.always_software = "0", .render_node_drivers = {"amdgpu"}}, WebDrawing::Gpu},
      {"a software gallium driver", {.gallium_driver = "llvmpipe", .render_node_drivers = {"amdgpu"}}, WebDrawing::Cpu},
      {"softpipe", {.gallium_driver = "softpipe", .render_node_drivers = {"i915"}}, WebDrawing::Cpu},
      {"a hardware gallium driver", {.gallium_driver = "radeonsi", .render_node_drivers = {"amdgpu"}}, WebDrawing::Gpu},
      {"the override wins", {.override_mode = "gpu"}, WebDrawing::Gpu},
      {"the override wins over a GPU", {.override_mode = "CPU", .render_node_drivers = {"i915"}}, WebDrawing::Cpu},
      {"auto leaves it to the rule", {.override_mode = "auto", .render_node_drivers = {"i915"}}, WebDrawing::Gpu},
      {"an unknown override is passed over", {.override_mode = "fast"}, WebDrawing::Cpu},
      {"the engine's own variable is left as set", {.engine_cpu = "0"}, WebDrawing::Environment},
      {"so is its compositing switch",
       {.engine_no_compositing = "1", .render_node_drivers = {"i915"}},
       WebDrawing::Environment},
  };
  for (const auto& c : cases) {
    const DrawingChoice choice = choose_web_drawing(c.facts);
    EXPECT_EQ(choice.drawing, c.drawing) << c.what << ": " << choice.reason;
    EXPECT_FALSE(choice.reason.empty()) << c.what;
  }
  EXPECT_NE(choose_web_drawing({.override_mode = "fast"}).reason.find("QZ_WEB_DRAWING=fast is not"), std::string::npos);
}

TEST(WebDrawing, FactsComeFromTheEnvironmentAndTheRenderNodes) {
  test::TempDir root;
  namespace fs = std::filesystem;
  const fs::path dri = root.path() / "dri";
  const fs::path drm = root.path() / "drm";
  root.write("dri/card0", "");
  root.write("dri/renderD129", "");
  root.write("dri/renderD128", "");
  root.write("devices/amdgpu/x", "");
  fs::create_directories(drm / "renderD128" / "device");
  fs::create_directory_symlink(root.path() / "devices" / "amdgpu", drm / "renderD128" / "device" / "driver");
  // renderD129 has no driver link: its driver cannot be told.

  const std::map<std::string, std::string> vars{{"QZ_WEB_DRAWING", "auto"}, {"GALLIUM_DRIVER", "llvmpipe"}};
  const core::EnvLookup env = [&](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    return it == vars.end() ? std::nullopt : std::optional(it->second);
  };
  const DrawingFacts facts = gather_drawing_facts(env, dri.string(), drm.string());
  EXPECT_EQ(facts.override_mode, "auto");
  EXPECT_EQ(facts.gallium_driver, "llvmpipe");
  EXPECT_FALSE(facts.always_software);
  EXPECT_FALSE(facts.engine_cpu);
  EXPECT_EQ(facts.render_node_drivers, (std::vector<std::string>{"amdgpu", ""}));

  const DrawingFacts none = gather_drawing_facts(env, (root.path() / "missing").string(), drm.string());
  EXPECT_TRUE(none.render_node_drivers.empty());
}

// A shaped window's view is drawn afresh when its shape changes, not when
// the page's answer to that (a pixel narrower) moves its boxes by a pixel.
TEST(WebDrawing, AShapeMovesWhenAPixelOfOneLiesBeyondTheSlackOfTheOther) {
  using Shape = std::vector<ShapeRect>;
  const Shape dock = {{100, 50, 40, 40}, {60, 56, 30, 20}};
  struct Case {
    const char* what;
    Shape was, now;
    bool moved;
  };
  const Case cases[] = {
      {"the first shape", {}, dock, true},
      {"none before and none now", {}, {}, false},
      {"the same rectangles", dock, dock, false},
      {"the same area cut otherwise", {{0, 0, 10, 20}}, {{0, 0, 10, 10}, {0, 10, 10, 10}}, false},
      {"every box a pixel to the left", dock, {{99, 50, 40, 40}, {59, 56, 30, 20}}, false},
      {"a box a pixel narrower", dock, {{100, 50, 40, 40}, {61, 56, 29, 20}}, false},
      {"a box two pixels narrower", dock, {{100, 50, 40, 40}, {62, 56, 28, 20}}, true},
      {"a cue that folds to its dot", dock, {{100, 50, 40, 40}, {80, 56, 10, 20}}, true},
      {"a cue that unfolds", {{100, 50, 40, 40}, {80, 56, 10, 20}}, dock, true},
      {"a panel opened below", {{100, 50, 40, 40}}, {{100, 50, 40, 40}, {0, 96, 140, 300}}, true},
      {"every box two pixels lower", dock, {{100, 52, 40, 40}, {60, 58, 30, 20}}, true},
      {"a pixel left in a hole of the other",
       {{0, 0, 30, 30}},
       {{0, 0, 30, 10}, {0, 20, 30, 10}, {0, 10, 10, 10}, {20, 10, 10, 10}},
       true},
      {"the same shape in rows of one pixel", {{0, 0, 4, 3}}, {{0, 0, 4, 1}, {0, 1, 4, 1}, {0, 2, 4, 1}}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(shape_moved(c.was, c.now), c.moved) << c.what;
}

}  // namespace
}  // namespace qz::platform::gtk
