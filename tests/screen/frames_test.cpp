#include "src/screen/frames.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/sim/desktop_sim.h"

namespace qz::app::screen {
namespace {

using platform::sim::fill_rect;
using platform::sim::solid_frame;

// A frame whose every pixel tells its own position.
CapturedFrame numbered(std::int32_t w, std::int32_t h) {
  CapturedFrame f{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) {
      auto* p = f.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
      p[0] = static_cast<std::uint8_t>(x);
      p[1] = static_cast<std::uint8_t>(x >> 8);
      p[2] = static_cast<std::uint8_t>(y);
      p[3] = static_cast<std::uint8_t>(y >> 8);
    }
  return f;
}

std::pair<int, int> origin_of(const CapturedFrame& crop) {
  const auto* p = crop.pixels.data();
  return {p[0] | (p[1] << 8), p[2] | (p[3] << 8)};
}

TEST(CropRegion, EdgesTruncatedNearAndRoundedUpFar) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    Region region;
    std::optional<std::array<int, 4>> want;  // left, top, width, height
  } cases[] = {
      {{0, 0, 1, 1}, std::array{0, 0, 1000, 500}},
      {{0.1999f, 0, 0.4321f, 0.5f}, std::array{199, 0, 234, 250}},  // right edge 433
      {{0.5f, 0.5f, 0.5f, 0.6f}, std::nullopt},                     // width 0
      {{0, 0, 1, 0.03f}, std::nullopt},                             // 15 pixels high
      {{0, 0, 1, 0.032f}, std::array{0, 0, 1000, 16}},              // 16 pixels high
      {{0, 0, 0.015f, 1}, std::nullopt},                            // 15 pixels wide
      {{-0.5f, -1, 2, 3}, std::array{0, 0, 1000, 500}},             // clamped to the frame
      {{nan, nan, 0.1f, 0.1f}, std::array{0, 0, 100, 50}},          // NaN counts as 0
      {{0, 0, nan, 1}, std::nullopt},
      {{0, 0, inf, inf}, std::array{0, 0, 1000, 500}},  // saturates, then clamps
      {{0.9f, 0, 0.1f, 1}, std::nullopt},               // right before left
      {{0, 0.5f, 1, 0.2f}, std::nullopt},               // bottom before top
  };
  auto frame = numbered(1000, 500);
  for (const auto& c : cases) {
    auto crop = crop_region(frame, c.region);
    ASSERT_EQ(crop.has_value(), c.want.has_value())
        << c.region[0] << "," << c.region[1] << "," << c.region[2] << "," << c.region[3];
    if (!crop) continue;
    auto [l, t, w, h] = *c.want;
    EXPECT_EQ(origin_of(*crop), std::pair(l, t));
    EXPECT_EQ(crop->width, w);
    EXPECT_EQ(crop->height, h);
    // The last pixel is the frame's pixel at the far corner.
    const auto* last = crop->pixels.data() + crop->pixels.size() - 4;
    EXPECT_EQ((last[0] | (last[1] << 8)), l + w - 1);
    EXPECT_EQ((last[2] | (last[3] << 8)), t + h - 1);
  }
}

TEST(CaptureWindow, SmallOrFailedCapturesAreNoneAndTheirCauseIsKept) {
  platform::sim::SimDesktop desktop;
  platform::sim::SimCapture capture;
  std::vector<std::string> logged;
  CaptureProblems problems([&](const std::string& line) { logged.push_back(line); });
  platform::sim::SimWindow w;
  w.top = {9, 1, true, "UnityWndClass"};
  w.client = {0, 0, 63, 1000};
  desktop.set_windows({w});
  capture.set(9, solid_frame(63, 1000, 0x204060));
  std::uint64_t now = 1'000'000;

  EXPECT_FALSE(capture_window(desktop, capture, 9, problems, now));
  EXPECT_EQ(capture.calls(), 0);  // too small: never captured
  ASSERT_TRUE(problems.last());
  EXPECT_EQ(problems.last()->cause, "the game window is smaller than 64 pixels");

  w.client = {0, 0, 640, 400};
  desktop.set_windows({w});
  capture.set(9, std::unexpected(std::string("no X display")));
  EXPECT_FALSE(capture_window(desktop, capture, 9, problems, now + 1500));
  EXPECT_EQ(problems.last()->cause, "no X display");
  // At most one log line a minute, whatever the cause.
  EXPECT_FALSE(capture_window(desktop, capture, 9, problems, now + 59'999));
  EXPECT_EQ(logged.size(), 1u);
  EXPECT_FALSE(capture_window(desktop, capture, 9, problems, now + 60'000));
  EXPECT_EQ(logged,
            (std::vector<std::string>{"capture: the game window is smaller than 64 pixels", "capture: no X display"}));

  // A frame that reads black is answered, and noted.
  capture.set(9, solid_frame(640, 400, 0x000000));
  auto black = capture_window(desktop, capture, 9, problems, now + 70'000);
  ASSERT_TRUE(black);
  EXPECT_EQ(problems.last()->cause, "the game window reads black");
  auto frame = solid_frame(640, 400, 0x000000);
  fill_rect(frame, 560, 340, 40, 40, 0x102030);
  capture.set(9, frame);
  auto good = capture_window(desktop, capture, 9, problems, now + 71'000);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->pixels, frame.pixels);
  EXPECT_FALSE(problems.last());
}

}  // namespace
}  // namespace qz::app::screen
