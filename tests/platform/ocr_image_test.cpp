// The picture given to the text recogniser: text dark on white whatever
// its colours, on small drawn scenes.

#include "platform/ocr_image.h"

#include <gtest/gtest.h>

#include <algorithm>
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
  // The part of the rectangle that lies inside the frame.
  void fill(int x, int y, int w, int h, Rgb c) {
    for (int yy = std::max(0, y); yy < std::min(frame.height, y + h); ++yy)
      for (int xx = std::max(0, x); xx < std::min(frame.width, x + w); ++xx) {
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

// The text picture as its rules say, computed the slow and plain way: every
// window visited value by value. The picture's filters must give exactly
// this on any frame, windows clipped at every edge included.
GrayImage plain_text_image(const CapturedFrame& f, int reference_height = 0) {
  const int w = f.width, h = f.height;
  using Plane = std::vector<int>;
  Plane luma(static_cast<std::size_t>(w * h)), weakest(luma.size());
  for (int i = 0; i < w * h; ++i) {
    const int b = f.pixels[static_cast<std::size_t>(i) * 4], g = f.pixels[static_cast<std::size_t>(i) * 4 + 1],
              r = f.pixels[static_cast<std::size_t>(i) * 4 + 2];
    luma[static_cast<std::size_t>(i)] = (77 * r + 150 * g + 29 * b) >> 8;
    weakest[static_cast<std::size_t>(i)] = std::min({r, g, b});
  }
  const int radius = std::clamp((reference_height > 0 ? reference_height : h) / 120, 3, 12), wide = 4 * radius;
  // The highest (or lowest) value over the square of `rad` around each
  // pixel: over the window across each row, then over those down each column.
  auto square = [&](const Plane& p, int rad, bool highest) {
    auto pick = [highest](int a, int b) { return highest ? std::max(a, b) : std::min(a, b); };
    Plane across(p.size()), out(p.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int v = highest ? 0 : 255;
        for (int xx = std::max(0, x - rad); xx <= std::min(w - 1, x + rad); ++xx)
          v = pick(v, p[static_cast<std::size_t>(y * w + xx)]);
        across[static_cast<std::size_t>(y * w + x)] = v;
      }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int v = highest ? 0 : 255;
        for (int yy = std::max(0, y - rad); yy <= std::min(h - 1, y + rad); ++yy)
          v = pick(v, across[static_cast<std::size_t>(yy * w + x)]);
        out[static_cast<std::size_t>(y * w + x)] = v;
      }
    return out;
  };
  // The sum over the square of `wide` around each pixel, the same way.
  std::vector<long> row_sums(luma.size()), sums(luma.size());
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int xx = std::max(0, x - wide); xx <= std::min(w - 1, x + wide); ++xx)
        row_sums[static_cast<std::size_t>(y * w + x)] += weakest[static_cast<std::size_t>(y * w + xx)];
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int yy = std::max(0, y - wide); yy <= std::min(h - 1, y + wide); ++yy)
        sums[static_cast<std::size_t>(y * w + x)] += row_sums[static_cast<std::size_t>(yy * w + x)];
  const Plane luma_top = square(luma, radius, true), weakest_top = square(weakest, radius, true);
  const Plane luma_bottom = square(luma, radius, false);
  const Plane luma_below = square(luma_bottom, radius, true);
  const Plane weakest_below = square(square(weakest, radius, false), radius, true);
  const Plane luma_above = square(luma_top, radius, false);
  const Plane weakest_max = square(weakest, wide, true), weakest_min = square(weakest, wide, false);
  std::vector<std::uint8_t> mask(luma.size(), 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto i = static_cast<std::size_t>(y * w + x);
      const long sum = sums[i];
      const long count = static_cast<long>(std::min(w - 1, x + wide) - std::max(0, x - wide) + 1) *
                         (std::min(h - 1, y + wide) - std::max(0, y - wide) + 1);
      const long middle = (weakest_max[i] + weakest_min[i]) / 2 + 1;
      const bool whitish = sum >= 190 * count && sum >= middle * count;
      const int l = luma[i];
      bool text = false;
      if (whitish) {
        const int ground = luma_above[i], depth = ground - l;
        text = ground >= 140 && depth >= 40 && 2 * depth >= ground - luma_bottom[i];
      } else if (l >= 110) {
        const int lift = l - luma_below[i], weak_lift = weakest[i] - weakest_below[i];
        text = (lift >= 40 && 4 * (luma_top[i] - l) <= luma_top[i] - luma_below[i]) ||
               (weak_lift >= 40 && 2 * weak_lift >= weakest_top[i] - weakest_below[i]);
      }
      if (text) mask[i] = 0;
    }
  // Runs of text longer than 6 x radius across or down, in the mask as it
  // was before any was taken away, become ground.
  std::vector<std::uint8_t> cleared = mask;
  const int longest = 6 * radius;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int across = 0, down = 0;
      for (int a = x; a >= 0 && mask[static_cast<std::size_t>(y * w + a)] == 0; --a) ++across;
      for (int a = x + 1; a < w && mask[static_cast<std::size_t>(y * w + a)] == 0; ++a) ++across;
      for (int a = y; a >= 0 && mask[static_cast<std::size_t>(a * w + x)] == 0; --a) ++down;
      for (int a = y + 1; a < h && mask[static_cast<std::size_t>(a * w + x)] == 0; ++a) ++down;
      if (mask[static_cast<std::size_t>(y * w + x)] == 0 && (across > longest || down > longest))
        cleared[static_cast<std::size_t>(y * w + x)] = 255;
    }
  return GrayImage{w, h, cleared};
}

TEST(OcrImage, FiltersGiveExactlyThePlainWindowsAtAnySize) {
  std::uint32_t seed = 7;
  auto next = [&seed](int below) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(below));
  };
  // Sizes around the clipped windows (smaller than one window, odd, a
  // window's size exactly) and tall enough for the wider windows of larger
  // pictures (radius 4 from 480 rows on).
  const std::pair<int, int> sizes[] = {{1, 1}, {2, 3}, {7, 7}, {9, 5}, {23, 61}, {61, 23}, {97, 130}, {90, 500}};
  for (auto [w, h] : sizes) {
    for (int scene = 0; scene < 3; ++scene) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " scene " + std::to_string(scene));
      auto colour = [&] {
        return scene == 0 ? Rgb{next(256), next(256), next(256)}
                          : (next(3) == 0 ? Rgb{250, 250, 245} : Rgb{next(120), next(200), next(256)});
      };
      Scene s(w, h, colour());
      // Panels, long borders and short strokes of either brightness.
      for (int k = 0; k < 12; ++k)
        s.fill(next(w), next(h), 1 + next(std::max(1, w / 2)), 1 + next(std::max(1, h / 2)), colour());
      for (int k = 0; k < 40; ++k) {
        const bool down = next(2) == 0;
        const int length = 2 + next(std::max(2, (down ? h : w) / 3));
        const Rgb ink = next(2) == 0 ? WHITE : Rgb{15, 15, 20};
        if (down)
          s.fill(next(w), next(h), 1 + next(3), std::min(length, h), ink);
        else
          s.fill(next(w), next(h), std::min(length, w), 1 + next(3), ink);
      }
      GrayImage fast = text_image(s.frame);
      GrayImage plain = plain_text_image(s.frame);
      ASSERT_EQ(fast.width, plain.width);
      ASSERT_EQ(fast.height, plain.height);
      EXPECT_EQ(fast.pixels, plain.pixels);
      // A part of a picture 1100 rows high (radius 9) read alone.
      EXPECT_EQ(text_image(s.frame, 1100).pixels, plain_text_image(s.frame, 1100).pixels);
    }
  }
}

// A text picture of ground with the rectangles given as text.
GrayImage ink(int w, int h, std::initializer_list<PixelBox> strokes) {
  GrayImage g{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w * h), 255)};
  for (const PixelBox& b : strokes)
    for (int y = b.y; y < b.y + b.h; ++y)
      for (int x = b.x; x < b.x + b.w; ++x) g.pixels[static_cast<std::size_t>(y * w + x)] = 0;
  return g;
}

bool inside(const PixelBox& inner, const PixelBox& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

TEST(TextAreas, LinesOfTextAreFoundApartWithTheirGroundInReadingOrder) {
  // Glyphs 20 rows high, 12 wide; the words of a line 10 apart.
  const PixelBox a1{40, 40, 12, 20}, a2{56, 40, 12, 20}, a3{78, 40, 12, 20};  // one line, a word gap
  const PixelBox b1{300, 36, 12, 20};                       // far to the right, a little higher: the same row, after it
  const PixelBox c1{40, 200, 12, 10}, c2{56, 200, 12, 10};  // a small line far below
  const GrayImage g = ink(400, 260, {a1, a2, a3, b1, c1, c2, PixelBox{200, 120, 2, 2}});  // and a speck
  const std::vector<TextArea> found = text_areas(g);
  std::vector<PixelBox> areas;
  for (const TextArea& a : found) areas.push_back(a.box);
  ASSERT_EQ(areas.size(), 3u);
  // Each knows how small its text is: enough to tell the small line from
  // the tall ones.
  EXPECT_GE(found[0].smallest_line, 20);
  EXPECT_GE(found[1].smallest_line, 20);
  EXPECT_GE(found[2].smallest_line, 10);
  EXPECT_LT(found[2].smallest_line, 20);
  // The tall line in one area with half its height of ground around it.
  EXPECT_TRUE(inside(PixelBox{30, 30, 70, 40}, areas[0])) << areas[0].x << "," << areas[0].y;
  EXPECT_FALSE(inside(b1, areas[0]));
  EXPECT_TRUE(inside(b1, areas[1]));
  // The small line's ground is at least 6 pixels.
  EXPECT_TRUE(inside(PixelBox{34, 194, 40, 22}, areas[2]));
  for (std::size_t i = 0; i < areas.size(); ++i)
    for (std::size_t j = i + 1; j < areas.size(); ++j) {
      const PixelBox& p = areas[i];
      const PixelBox& q = areas[j];
      EXPECT_FALSE(p.x < q.x + q.w && q.x < p.x + p.w && p.y < q.y + q.h && q.y < p.y + p.h) << i << " " << j;
    }
}

TEST(TextAreas, GroundThatWouldBeReadTwiceMakesOneAreaAndEdgesClipIt) {
  struct Case {
    const char* name;
    std::vector<PixelBox> strokes;
    std::size_t areas;
  } cases[] = {
      {"nothing", {}, 0},
      {"a speck", {{50, 50, 3, 3}}, 0},
      // Two lines 8 rows apart: their margins meet, so one area holds both.
      {"lines close above each other", {{40, 40, 40, 20}, {40, 68, 40, 20}}, 1},
      {"lines far above each other", {{40, 10, 40, 20}, {40, 90, 40, 20}}, 2},
      // A word at the corner: its ground stops at the picture's edge.
      {"at the corner", {{0, 0, 30, 20}}, 1},
      {"at the far corner", {{170, 100, 30, 20}}, 1},
  };
  const PixelBox picture{0, 0, 200, 120};
  for (const auto& c : cases) {
    GrayImage g{200, 120, std::vector<std::uint8_t>(200 * 120, 255)};
    for (const PixelBox& b : c.strokes)
      for (int y = b.y; y < b.y + b.h; ++y)
        for (int x = b.x; x < b.x + b.w; ++x) g.pixels[static_cast<std::size_t>(y * 200 + x)] = 0;
    std::vector<PixelBox> areas;
    for (const TextArea& a : text_areas(g)) areas.push_back(a.box);
    ASSERT_EQ(areas.size(), c.areas) << c.name;
    for (const PixelBox& a : areas) EXPECT_TRUE(inside(a, picture)) << c.name;
    for (const PixelBox& b : areas.empty() ? std::vector<PixelBox>{} : c.strokes) {
      // The stroke with half its height of ground, as far as the picture goes.
      const int m = b.h / 2;
      const int x0 = std::max(0, b.x - m), y0 = std::max(0, b.y - m);
      const PixelBox grounded{x0, y0, std::min(200, b.x + b.w + m) - x0, std::min(120, b.y + b.h + m) - y0};
      EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const PixelBox& a) { return inside(grounded, a); }))
          << c.name;
    }
  }
  EXPECT_TRUE(text_areas(GrayImage{}).empty());
  EXPECT_TRUE(text_areas(GrayImage{10, 10, std::vector<std::uint8_t>(5, 0)}).empty()) << "malformed";
}

TEST(TextAreas, APictureOfSpecksEverywhereIsReadWhole) {
  GrayImage g{800, 800, std::vector<std::uint8_t>(800 * 800, 255)};
  for (int y = 2; y < 800; y += 12)
    for (int x = 2; x < 800; x += 12)
      g.pixels[static_cast<std::size_t>(y * 800 + x)] = g.pixels[static_cast<std::size_t>(y * 800 + x + 1)] = 0;
  EXPECT_EQ(text_areas(g), (std::vector<TextArea>{{{0, 0, 800, 800}, 0}}));
}

}  // namespace
}  // namespace qz::platform
