// The seek step on the simulated game: a map wider than the window that a
// swipe moves by the swipe's travel, between its two ends.
#include <gtest/gtest.h>

#include "tests/automation/flow_run.h"

namespace qz::app::automation {
namespace {

class Seek : public FlowRun {
 protected:
  void SetUp() override {
    FlowRun::SetUp();
    g.on_drag = [this](int dx, int) {
      offset = std::clamp(offset - dx, 0, width - 1280);
      draw();
    };
    g.on_tap_do[{"map", "*"}] = [this] { tapped_at = offset + g.taps.back().second.x; };
    g.show("map");
  }
  // The places on the map (x of the caption's left edge), drawn where the window shows them.
  void place(std::vector<std::pair<std::string, int>> captions, int map_width, int start) {
    places = std::move(captions);
    width = map_width;
    offset = start;
    draw();
  }
  // Trees every 300 px besides the places, so that every view has something to read.
  void draw() {
    std::vector<platform::OcrWord> words;
    auto put = [&](const std::string& text, int x) {
      auto ws = test::words_at(text, static_cast<float>(x - offset), 300);
      if (x - offset >= 0 && ws.back().x + ws.back().w <= 1280)
        for (auto& w : ws) words.push_back(w);
    };
    for (int x = 100; x < width; x += 300) put("Лес", x);
    for (const auto& [text, x] : places) put(text, x);
    g.screen->screens["map"] = words;
  }

  std::vector<std::pair<std::string, int>> places;
  int width = 1280, offset = 0, tapped_at = -1;
};

TEST_F(Seek, FindsTheCaptionWhereverTheMapHasIt) {
  // A swipe moves the map by 576 px; the window shows 1280 of its 4000.
  const std::vector<std::pair<std::string, int>> map = {
      {"Кампания", 500}, {"Подземелья", 1700}, {"Фракции", 3300}, {"Роковая башня", 3700}};
  auto misses = [&](const std::string& caption, int n) {
    std::vector<std::string> out(n, "info «" + caption + "» не видно — сдвигаю карту");
    return out;
  };
  auto then = [](std::vector<std::string> a, std::vector<std::string> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    std::string step;
    int start;
    std::optional<std::string> error;  // none: the caption was tapped
    std::vector<std::string> reports;  // before the tap or the stop
  };
  const Case cases[] = {
      {"in view in the middle", R"({"do":"seek","any":["Кампания"]})", 0, std::nullopt, {}},
      {"in view at the edge: to the middle first",
       R"({"do":"seek","any":["Подземелья"]})",
       560,
       std::nullopt,
       {"info «Подземелья» у края — сдвигаю к середине"}},
      {"two swipes on", R"({"do":"seek","any":["Фракции"]})", 1200, std::nullopt, misses("Фракции", 2)},
      {"misread letters", R"({"do":"seek","any":["Подзимелья"]})", 1200, std::nullopt, {}},
      {"behind the start: back the other way once the map stops", R"({"do":"seek","any":["Кампания"]})", 2720,
       std::nullopt, then(misses("Кампания", 5), {"info «Кампания» у края — сдвигаю к середине"})},
      {"not within max swipes", R"({"do":"seek","any":["Роковая башня"],"max":1})", 0,
       "не нашёл на карте «Роковая башня»", misses("Роковая башня", 1)},
      {"max 0 ends at the first miss",
       R"({"do":"seek","any":["Фракции"],"max":0})",
       0,
       "не нашёл на карте «Фракции»",
       {}},
      {"not on the map: both ends met", R"({"do":"seek","any":["Арена"],"max":20})", 1200, "не нашёл на карте «Арена»",
       misses("Арена", 10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    place(map, 4000, c.start);
    tapped_at = -1;
    auto r = run(program_of("[" + c.step + "]"));
    EXPECT_EQ(r.error, c.error);
    if (c.error) {
      EXPECT_EQ(reports, then(c.reports, {"stop " + *c.error}));
      EXPECT_EQ(tapped_at, -1);
      continue;
    }
    // The tap landed on the caption's place on the map.
    const std::string shown = reports.back().substr(reports.back().find("«"));
    EXPECT_EQ(reports, then(c.reports, {"tap нажимаю " + shown}));
    for (const auto& [text, x] : map)
      if (shown == "«" + text + "»") {
        EXPECT_GE(tapped_at, x);
        EXPECT_LE(tapped_at, x + 14 * 10);
      }
  }
}

}  // namespace
}  // namespace qz::app::automation
