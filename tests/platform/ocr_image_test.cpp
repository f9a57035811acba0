// The picture given to the text recogniser: text dark on white whatever
// its colours, on small drawn scenes.

#include "platform/ocr_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qz::platform {
namespace {

struct Rgb {
  int r, g, b;
};

// A frame of one colour with rectangles painted over it in order.
struct Scene {
  CapturedFrame frame;
  Scene(int w, int h, Rgb ground) : frame{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h * 4), 255)} {
    fill(0, 0, w, h, ground);
  }
  void fill(int x, int y, int w, int h, Rgb c) {
    for (int yy = y; yy < y + h; ++yy)
      for (int xx = x; xx < x + w; ++xx) {
        std::uint8_t* p = &frame.pixels[static_cast<std::size_t>(yy * frame.width + xx) * 4];
        p[0] = static_cast<std::uint8_t>(c.b);
        p[1] = static_cast<std::uint8_t>(c.g);
        p[2] = static_cast<std::uint8_t>(c.r);
      }
  }
  // A button whose colour runs from `top` to `bottom` row by row.
  void gradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
    for (int row = 0; row < h; ++row) {
      auto mix = [&](int a, int b) { return a + (b - a) * row / (h - 1); };
      fill(x, y + row, w, 1, Rgb{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)});
    }
  }
};

// The text pixels of the rectangle, counted.
int text_in(const GrayImage& g, int x, int y, int w, int h) {
  int n = 0;
  for (int yy = y; yy < y + h; ++yy)
    for (int xx = x; xx < x + w; ++xx) n += g.pixels[static_cast<std::size_t>(yy * g.width + xx)] == 0 ? 1 : 0;
  return n;
}

constexpr Rgb WHITE{255, 255, 255}, NAVY{27, 39, 64}, BLACK{0, 0, 0};

TEST(OcrImage, WhiteStrokesOnBrightButtonsAreTextTheirEdgesAndButtonsAreNot) {
  struct Case {
    const char* name;
    Rgb top, bottom;  // the button's gradient
  } cases[] = {
      {"green", {180, 245, 138}, {47, 154, 53}},
      {"gold", {255, 224, 138}, {196, 106, 30}},
      {"light blue", {165, 225, 255}, {47, 131, 220}},
      {"lilac", {212, 156, 255}, {74, 47, 156}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scene s(400, 720, NAVY);
    s.gradient(100, 60, 200, 60, c.top, c.bottom);
    // Three white strokes with a dark edge below each, as captions are drawn.
    for (int k = 0; k < 3; ++k) {
      s.fill(140 + 30 * k, 76, 4, 22, WHITE);
      s.fill(140 + 30 * k, 98, 4, 2, BLACK);
    }
    GrayImage g = text_image(s.frame);
    ASSERT_EQ(g.width, 400);
    ASSERT_EQ(g.height, 720);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(text_in(g, 140 + 30 * k, 76, 4, 22), 4 * 22) << k;
      EXPECT_EQ(text_in(g, 140 + 30 * k, 98, 4, 2), 0) << k;  // the edge
    }
    // The button around them and the ground are not text.
    EXPECT_EQ(text_in(g, 0, 0, 400, 60), 0);
    EXPECT_EQ(text_in(g, 100, 60, 36, 60), 0);
    EXPECT_EQ(text_in(g, 240, 60, 60, 60), 0);
  }
}

TEST(OcrImage, LightTextOnDarkAndDarkTextOnWhite) {
  Scene s(400, 720, NAVY);
  s.fill(40, 40, 3, 20, {243, 234, 210});  // cream on navy
  s.fill(200, 0, 200, 720, {250, 250, 250});
  s.fill(260, 40, 3, 20, {20, 20, 20});  // black on white
  GrayImage g = text_image(s.frame);
  EXPECT_EQ(text_in(g, 40, 40, 3, 20), 60);
  EXPECT_EQ(text_in(g, 260, 40, 3, 20), 60);
  EXPECT_EQ(text_in(g, 0, 0, 30, 720), 0);
  EXPECT_EQ(text_in(g, 300, 0, 100, 720), 0);
}

TEST(OcrImage, LongBordersAreNotTextAndSmallTextIsReadLarger) {
  Scene s(400, 720, NAVY);
  s.fill(20, 150, 360, 2, WHITE);  // a panel's border
  s.fill(100, 40, 3, 20, WHITE);
  GrayImage g = text_image(s.frame);
  EXPECT_EQ(text_in(g, 20, 150, 360, 2), 0);
  EXPECT_EQ(text_in(g, 100, 40, 3, 20), 60);

  // Read at twice the size, the stroke is twice as large.
  CapturedFrame larger = enlarged_twice(s.frame);
  ASSERT_EQ(larger.width, 800);
  ASSERT_EQ(larger.height, 1440);
  GrayImage twice = text_image(larger);
  EXPECT_GE(text_in(twice, 200, 80, 6, 40), 5 * 38);
  EXPECT_EQ(text_in(twice, 0, 0, 150, 1440), 0);
  EXPECT_TRUE(enlarged_twice(CapturedFrame{}).pixels.empty());

  EXPECT_TRUE(text_image(CapturedFrame{}).pixels.empty());
  EXPECT_TRUE(text_image(CapturedFrame{10, 10, std::vector<std::uint8_t>(12)}).pixels.empty());
}

}  // namespace
}  // namespace qz::platform
