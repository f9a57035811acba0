#pragma once
// A frame for the fake recogniser: the top-left pixel of every region the
// screen rules read gets its own colour, so each region is "recognised" as
// the words a test sets for it.

#include "platform/sim/desktop_sim.h"
#include "src/screen/classify.h"

namespace qz::app::screen::testing {

enum RegionColour : std::uint32_t {
  TITLE = 0x010101,    // the title bar (rules 1, 4, 5, 6 and the shop title)
  LEFT = 0x020202,     // the left column (rule 2 and the shop menu share its corner)
  RESULTS = 0x030303,  // the summon results caption
  ROUND = 0x040404,    // the battle's round counter
  BOTTOM = 0x050505,   // the city's bottom bar
  SHARDS = 0x060606,   // the summon portal's shard labels
};

inline void paint_corner(CapturedFrame& f, const Region& r, std::uint32_t rgb) {
  auto x = static_cast<std::int32_t>(fraction_floor(r[0], f.width));
  auto y = static_cast<std::int32_t>(fraction_floor(r[1], f.height));
  platform::sim::fill_rect(f, x, y, 1, 1, rgb);
}

inline CapturedFrame mock_frame(std::int32_t w = 1280, std::int32_t h = 720) {
  auto f = platform::sim::solid_frame(w, h, 0x202020);
  const auto& rules = screen_rules();
  paint_corner(f, rules[0].region, TITLE);
  paint_corner(f, rules[1].region, LEFT);
  paint_corner(f, RESULTS_REGION, RESULTS);
  paint_corner(f, rules[7].region, ROUND);
  paint_corner(f, rules[8].region, BOTTOM);
  paint_corner(f, SHARD_REGION, SHARDS);
  return f;
}

// The size of a region's crop of the frame (the key for the left column's two regions).
inline std::pair<std::int32_t, std::int32_t> crop_size(const CapturedFrame& f, const Region& r) {
  auto c = crop_region(f, r);
  return c ? std::pair(c->width, c->height) : std::pair(0, 0);
}

}  // namespace qz::app::screen::testing
