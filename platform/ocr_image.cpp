#include "platform/ocr_image.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace qz::platform {

namespace {

using Plane = std::vector<std::uint8_t>;

// How much lighter (or darker) than the ground around it a thin stroke must
// be to be text (0..255).
constexpr int CONTRAST = 40;
// Light text is light in itself; dark text stands on a light ground.
constexpr int LIGHT_TEXT_MIN = 110;
constexpr int LIGHT_GROUND_MIN = 140;
// A ground whose weakest channel averages less is coloured or dark: the
// text on it is light.
constexpr std::uint32_t WHITISH_GROUND_MIN = 190;

// The minimum (or maximum) over the window of `radius` around each value of
// a row, the window clipped at the row's ends. The row is laid into `work`
// between runs of the pick's neutral value (so a clipped window picks from
// the row's values alone), and each value becomes the pick over 2, 4, 8 ...
// values from it by whole-row passes that the compiler turns into vector
// instructions; a window is then the pick of two overlapping runs whose
// length is the largest power of two within it.
template <typename Pick>
void filter_row(const std::uint8_t* in, std::size_t n, std::size_t radius, std::uint8_t* out, Plane& work, Pick pick) {
  if (n == 0) return;
  const std::size_t k = 2 * radius + 1;
  work.resize(n + 2 * radius);
  std::uint8_t* w = work.data();
  std::fill_n(w, radius, Pick::NEUTRAL);
  std::copy_n(in, n, w + radius);
  std::fill_n(w + radius + n, radius, Pick::NEUTRAL);
  std::size_t run = 1, valid = n + 2 * radius;  // each w[i], i < valid, picks over `run` values
  while (2 * run <= k) {
    valid -= run;
    for (std::size_t i = 0; i < valid; ++i) w[i] = pick(w[i], w[i + run]);
    run *= 2;
  }
  const std::size_t second = k - run;
  for (std::size_t i = 0; i < n; ++i) out[i] = pick(w[i], w[i + second]);
}

// The same filter down the columns of a plane, a whole row at a time (a
// column at a time would touch a new cache line at every value), in
// constant time per value (van Herk / Gil-Werman): running picks from the
// start of each block of 2 x radius + 1 rows and from its end, of which
// every window takes one from each of two neighbouring blocks. `forward`
// and `backward` are planes of the input's size.
template <typename Pick>
void filter_columns(const std::uint8_t* in, std::size_t w, std::size_t h, std::size_t radius, std::uint8_t* out,
                    std::uint8_t* forward, std::uint8_t* backward, Pick pick) {
  if (h == 0 || w == 0) return;
  const std::size_t k = 2 * radius + 1;
  auto row = [w](auto* plane, std::size_t y) { return plane + y * w; };
  auto combine = [w, pick](std::uint8_t* to, const std::uint8_t* a, const std::uint8_t* b) {
    for (std::size_t x = 0; x < w; ++x) to[x] = pick(a[x], b[x]);
  };
  for (std::size_t start = 0; start < h; start += k) {
    const std::size_t end = std::min(h, start + k);
    std::copy_n(row(in, start), w, row(forward, start));
    for (std::size_t y = start + 1; y < end; ++y) combine(row(forward, y), row(forward, y - 1), row(in, y));
    std::copy_n(row(in, end - 1), w, row(backward, end - 1));
    for (std::size_t y = end - 1; y-- > start;) combine(row(backward, y), row(backward, y + 1), row(in, y));
  }
  const std::size_t last_start = (h - 1) / k * k;
  for (std::size_t y = 0; y < h; ++y) {
    if (y < radius) {
      std::copy_n(row(forward, std::min(h - 1, y + radius)), w, row(out, y));
    } else if (y + radius >= h) {
      const std::size_t lo = y - radius;
      if (lo >= last_start) {
        std::copy_n(row(backward, lo), w, row(out, y));
      } else {
        combine(row(out, y), row(backward, lo), row(forward, h - 1));
      }
    } else {
      combine(row(out, y), row(backward, y - radius), row(forward, y + radius));
    }
  }
}

// The planes a filter works in, kept from one filter of a picture to the
// next: fresh planes of this size cost more in page faults than the
// filtering itself.
struct Scratch {
  explicit Scratch(std::size_t n) : across(n), forward(n), backward(n) {}
  Plane across, forward, backward, row;
};

// The minimum (or maximum) over the square of `radius` around each pixel.
template <typename Pick>
Plane filter_square(const Plane& in, std::size_t w, std::size_t h, std::size_t radius, Pick pick, Scratch& scratch) {
  Plane out(in.size());
  for (std::size_t y = 0; y < h; ++y) {
    filter_row(&in[y * w], w, radius, &scratch.across[y * w], scratch.row, pick);
  }
  filter_columns(scratch.across.data(), w, h, radius, out.data(), scratch.forward.data(), scratch.backward.data(),
                 pick);
  return out;
}

// Function objects rather than functions, so that the filters inline them.
struct Lower {
  static constexpr std::uint8_t NEUTRAL = 255;
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return std::min(a, b); }
};
struct Higher {
  static constexpr std::uint8_t NEUTRAL = 0;
  std::uint8_t operator()(std::uint8_t a, std::uint8_t b) const { return std::max(a, b); }
};
constexpr Lower lower;
constexpr Higher higher;

// Sums over the square of `radius` around each pixel of one row at a time,
// rows taken top to bottom: each column's sum over the rows of the square,
// kept up to date as the square moves down, and their running total across
// the row.
class RowSums {
 public:
  RowSums(const Plane& values, std::size_t w, std::size_t h, std::size_t radius)
      : values_(values), w_(w), h_(h), radius_(radius), columns_(w, 0), across_(w + 1, 0) {}
  // Moves the square's rows to those around row `y` (rows in increasing order).
  void row(std::size_t y) {
    const std::size_t y0 = y >= radius_ ? y - radius_ : 0, y1 = std::min(h_, y + radius_ + 1);
    for (; bottom_ < y1; ++bottom_) add(bottom_, 1);
    for (; top_ < y0; ++top_) add(top_, -1);
    for (std::size_t x = 0; x < w_; ++x) across_[x + 1] = across_[x] + columns_[x];
  }
  // The sum over the square around (x, the current row), clipped to the
  // picture, and the number of values in it.
  std::pair<std::uint64_t, std::uint64_t> sum(std::size_t x) const {
    const std::size_t x0 = x >= radius_ ? x - radius_ : 0, x1 = std::min(w_, x + radius_ + 1);
    return {across_[x1] - across_[x0], static_cast<std::uint64_t>((x1 - x0) * (bottom_ - top_))};
  }

 private:
  void add(std::size_t y, int sign) {
    const std::uint8_t* r = &values_[y * w_];
    if (sign > 0) {
      for (std::size_t x = 0; x < w_; ++x) columns_[x] += r[x];
    } else {
      for (std::size_t x = 0; x < w_; ++x) columns_[x] -= r[x];
    }
  }
  const Plane& values_;
  std::size_t w_, h_, radius_;
  std::size_t top_ = 0, bottom_ = 0;  // the rows [top_, bottom_) in the column sums
  std::vector<std::uint32_t> columns_;
  std::vector<std::uint64_t> across_;
};

// Takes away the borders of buttons, tiles and panels: runs of text pixels
// longer than `longest` across or down (no stroke of a letter is that long).
// Pixels found in a run are marked CLEARED, which both scans still count as
// text, and turned to ground at the end; the runs down the columns are
// followed a row at a time.
void clear_lines(Plane& mask, std::size_t w, std::size_t h, std::size_t longest) {
  constexpr std::uint8_t CLEARED = 1;
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = &mask[y * w];
    std::size_t run = 0;
    for (std::size_t x = 0; x <= w; ++x) {
      if (x < w && row[x] != 255) {
        ++run;
        continue;
      }
      if (run > longest) std::fill(row + (x - run), row + x, CLEARED);
      run = 0;
    }
  }
  std::vector<std::size_t> runs(w, 0);
  for (std::size_t y = 0; y <= h; ++y) {
    for (std::size_t x = 0; x < w; ++x) {
      if (y < h && mask[y * w + x] != 255) {
        ++runs[x];
        continue;
      }
      if (runs[x] > longest) {
        for (std::size_t k = y - runs[x]; k < y; ++k) mask[k * w + x] = CLEARED;
      }
      runs[x] = 0;
    }
  }
  for (auto& v : mask) {
    if (v == CLEARED) v = 255;
  }
}

// Text areas: the picture is looked at in square cells; a cell with this
// many text pixels holds ink. Blobs of ink cells that touch (diagonals too)
// are glyphs or parts of them.
constexpr std::int32_t AREA_CELL = 4;
constexpr std::int32_t CELL_INK_MIN = 2;
// A line with less ink than this is a speck.
constexpr std::int64_t LINE_INK_MIN = 12;
// Two blobs are on one line when they share this much of the lower one's
// height, and its words when the gap between them is at most the taller
// one's height.
constexpr std::int32_t SAME_LINE_SHARE_PERCENT = 50;
// Ground around a line: half its height, at least this.
constexpr std::int32_t AREA_MARGIN_MIN = 6;
// More blobs than this is art, not text: the whole picture is one area.
constexpr std::size_t AREA_BLOBS_MOST = 1500;

struct Blob {
  std::int32_t x0, y0, x1, y1;  // pixels, x1 and y1 past the end
  std::int64_t ink = 0;
  std::int32_t smallest_line = 0;
};

std::size_t find_root(std::vector<std::size_t>& parent, std::size_t i) {
  while (parent[i] != i) i = parent[i] = parent[parent[i]];
  return i;
}

bool overlapping(const Blob& a, const Blob& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

void take_in(Blob& into, const Blob& b) {
  into.x0 = std::min(into.x0, b.x0);
  into.y0 = std::min(into.y0, b.y0);
  into.x1 = std::max(into.x1, b.x1);
  into.y1 = std::max(into.y1, b.y1);
  into.ink += b.ink;
  into.smallest_line = std::min(into.smallest_line, b.smallest_line);
}

// Blobs of touching ink cells, in pixels clipped to the picture.
std::vector<Blob> ink_blobs(const GrayImage& text) {
  const std::int32_t w = text.width, h = text.height;
  const std::int32_t gw = (w + AREA_CELL - 1) / AREA_CELL, gh = (h + AREA_CELL - 1) / AREA_CELL;
  std::vector<std::int32_t> ink(static_cast<std::size_t>(gw) * static_cast<std::size_t>(gh), 0);
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* row = &text.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(w)];
    std::int32_t* cells = &ink[static_cast<std::size_t>(y / AREA_CELL) * static_cast<std::size_t>(gw)];
    for (std::int32_t x = 0; x < w; ++x) cells[x / AREA_CELL] += row[x] == 0;
  }
  std::vector<Blob> blobs;
  std::vector<std::int32_t> stack;
  std::vector<std::uint8_t> seen(ink.size(), 0);
  for (std::int32_t start = 0; start < gw * gh; ++start) {
    if (seen[static_cast<std::size_t>(start)] || ink[static_cast<std::size_t>(start)] < CELL_INK_MIN) continue;
    Blob b{w, h, 0, 0, 0};
    seen[static_cast<std::size_t>(start)] = 1;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::int32_t c = stack.back();
      stack.pop_back();
      const std::int32_t cx = c % gw, cy = c / gw;
      b.x0 = std::min(b.x0, cx * AREA_CELL);
      b.y0 = std::min(b.y0, cy * AREA_CELL);
      b.x1 = std::max(b.x1, std::min(w, (cx + 1) * AREA_CELL));
      b.y1 = std::max(b.y1, std::min(h, (cy + 1) * AREA_CELL));
      b.ink += ink[static_cast<std::size_t>(c)];
      for (std::int32_t ny = std::max(0, cy - 1); ny <= std::min(gh - 1, cy + 1); ++ny) {
        for (std::int32_t nx = std::max(0, cx - 1); nx <= std::min(gw - 1, cx + 1); ++nx) {
          const std::int32_t n = ny * gw + nx;
          if (seen[static_cast<std::size_t>(n)] || ink[static_cast<std::size_t>(n)] < CELL_INK_MIN) continue;
          seen[static_cast<std::size_t>(n)] = 1;
          stack.push_back(n);
        }
      }
    }
    blobs.push_back(b);
    if (blobs.size() > AREA_BLOBS_MOST) break;
  }
  return blobs;
}

}  // namespace

std::vector<TextArea> text_areas(const GrayImage& text) {
  const std::int32_t w = text.width, h = text.height;
  if (w <= 0 || h <= 0 || text.pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) return {};
  std::vector<Blob> blobs = ink_blobs(text);
  if (blobs.empty()) return {};
  if (blobs.size() > AREA_BLOBS_MOST) return {TextArea{{0, 0, w, h}, 0}};

  // Lines: blobs side by side at about the same height, no farther apart
  // than the taller one is high.
  std::stable_sort(blobs.begin(), blobs.end(), [](const Blob& a, const Blob& b) { return a.x0 < b.x0; });
  std::vector<std::size_t> parent(blobs.size());
  for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    const Blob& a = blobs[i];
    for (std::size_t j = i + 1; j < blobs.size(); ++j) {
      const Blob& b = blobs[j];
      const std::int32_t tall = std::max(a.y1 - a.y0, b.y1 - b.y0);
      const std::int32_t shared = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
      const std::int32_t lower = std::min(a.y1 - a.y0, b.y1 - b.y0);
      if (100 * shared < SAME_LINE_SHARE_PERCENT * lower) continue;
      const std::int32_t gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
      if (gap <= tall) parent[find_root(parent, j)] = find_root(parent, i);
    }
  }
  std::vector<Blob> lines;
  std::vector<std::size_t> line_of(blobs.size(), SIZE_MAX);
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    std::size_t& at = line_of[find_root(parent, i)];
    if (at == SIZE_MAX) {
      at = lines.size();
      lines.push_back(blobs[i]);
    } else {
      take_in(lines[at], blobs[i]);
    }
  }
  std::erase_if(lines, [](const Blob& l) { return l.ink < LINE_INK_MIN; });
  for (Blob& l : lines) l.smallest_line = l.y1 - l.y0;

  // Each line with its margin, clipped to the picture; lines whose margins
  // meet are one area, so no pixel is read twice.
  for (Blob& l : lines) {
    const std::int32_t margin = std::max(AREA_MARGIN_MIN, (l.y1 - l.y0) / 2);
    l = Blob{std::max(0, l.x0 - margin),
             std::max(0, l.y0 - margin),
             std::min(w, l.x1 + margin),
             std::min(h, l.y1 + margin),
             l.ink,
             l.smallest_line};
  }
  for (bool merged = true; merged;) {
    merged = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      for (std::size_t j = i + 1; j < lines.size();) {
        if (overlapping(lines[i], lines[j])) {
          take_in(lines[i], lines[j]);
          lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        } else {
          ++j;
        }
      }
    }
  }
  // Reading order: rows of areas, each row the areas whose middles lie
  // within the height of its top area, left to right.
  std::stable_sort(lines.begin(), lines.end(), [](const Blob& a, const Blob& b) { return a.y0 < b.y0; });
  std::vector<TextArea> areas;
  areas.reserve(lines.size());
  for (std::size_t row = 0; row < lines.size();) {
    const Blob& top = lines[row];
    std::size_t end = row + 1;
    while (end < lines.size() && lines[end].y0 + lines[end].y1 < 2 * top.y1) ++end;
    std::stable_sort(lines.begin() + static_cast<std::ptrdiff_t>(row), lines.begin() + static_cast<std::ptrdiff_t>(end),
                     [](const Blob& a, const Blob& b) { return a.x0 < b.x0; });
    for (std::size_t i = row; i < end; ++i) {
      const Blob& l = lines[i];
      areas.push_back({{l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0}, l.smallest_line});
    }
    row = end;
  }
  return areas;
}

CapturedFrame enlarged_twice(const CapturedFrame& in) {
  if (in.width <= 0 || in.height <= 0 ||
      in.pixels.size() != static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) * 4) {
    return {};
  }
  CapturedFrame out{in.width * 2, in.height * 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
  const auto w = static_cast<std::size_t>(in.width), h = static_cast<std::size_t>(in.height);
  // Each new pixel blends its four nearest in quarters, first down (one
  // blended source row per new row) and then across, rounded once at the end.
  std::vector<std::uint16_t> blended(w * 4);
  for (std::size_t y = 0; y < 2 * h; ++y) {
    // The source row above and below the new pixel's centre, and the weight (in quarters) of the lower one.
    const std::size_t y0 = y == 0 ? 0 : (y - 1) / 2, y1 = std::min(h - 1, y0 + 1);
    const unsigned fy = y == 0 ? 0 : (y % 2 == 1 ? 1 : 3);
    const std::uint8_t* above = &in.pixels[y0 * w * 4];
    const std::uint8_t* below = &in.pixels[y1 * w * 4];
    for (std::size_t i = 0; i < w * 4; ++i) {
      blended[i] = static_cast<std::uint16_t>(above[i] * (4 - fy) + below[i] * fy);
    }
    std::uint8_t* row = &out.pixels[y * 2 * w * 4];
    for (std::size_t x = 0; x < 2 * w; ++x) {
      const std::size_t x0 = x == 0 ? 0 : (x - 1) / 2, x1 = std::min(w - 1, x0 + 1);
      const unsigned fx = x == 0 ? 0 : (x % 2 == 1 ? 1 : 3);
      for (std::size_t c = 0; c < 4; ++c) {
        row[x * 4 + c] =
            static_cast<std::uint8_t>((blended[x0 * 4 + c] * (4 - fx) + blended[x1 * 4 + c] * fx + 8) / 16);
      }
    }
  }
  return out;
}

GrayImage text_image(const CapturedFrame& frame, std::int32_t reference_height) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 4) {
    return {};
  }
  const auto w = static_cast<std::size_t>(frame.width), h = static_cast<std::size_t>(frame.height);
  const std::size_t n = w * h;
  // Luminance, and the weakest channel (white is strong in all three, a
  // saturated button of the same luminance is not).
  Plane luma(n), weakest(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = &frame.pixels[i * 4];
    const int b = p[0], g = p[1], r = p[2];
    luma[i] = static_cast<std::uint8_t>((77 * r + 150 * g + 29 * b) >> 8);
    weakest[i] = static_cast<std::uint8_t>(std::min({r, g, b}));
  }
  // Wider than a stroke of the largest text read, narrower than a button.
  const std::size_t reference = reference_height > 0 ? static_cast<std::size_t>(reference_height) : h;
  const std::size_t radius = std::clamp<std::size_t>(reference / 120, 3, 12);
  // The lightest and darkest values near each pixel: a stroke's pixel is
  // text when it lies past the middle between the ground and the stroke's
  // own extreme, so soft edges neither fatten nor thin the strokes.
  Scratch scratch(n);
  const Plane luma_top = filter_square(luma, w, h, radius, higher, scratch);
  const Plane weakest_top = filter_square(weakest, w, h, radius, higher, scratch);
  const Plane luma_bottom = filter_square(luma, w, h, radius, lower, scratch);
  // The ground under thin light strokes: the plane with every light
  // structure narrower than the square taken away (a morphological
  // opening); the ground under thin dark strokes (a closing).
  const Plane luma_below = filter_square(luma_bottom, w, h, radius, higher, scratch);
  const Plane weakest_below =
      filter_square(filter_square(weakest, w, h, radius, lower, scratch), w, h, radius, higher, scratch);
  const Plane luma_above = filter_square(luma_top, w, h, radius, lower, scratch);

  // Which text a neighbourhood holds: dark text where its ground is
  // whitish (most of it near the lightest value of the weakest channel),
  // light text elsewhere. Any saturated or dark ground counts as dark there,
  // so a white caption on a bright button is light text, and its dark edge
  // is not text.
  const std::size_t wide = 4 * radius;
  const Plane weakest_max = filter_square(weakest, w, h, wide, higher, scratch);
  const Plane weakest_min = filter_square(weakest, w, h, wide, lower, scratch);
  RowSums weakest_sums(weakest, w, h, wide);

  GrayImage out{frame.width, frame.height, Plane(n, 255)};
  for (std::size_t y = 0; y < h; ++y) {
    weakest_sums.row(y);
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t i = y * w + x;
      const int l = luma[i];
      // The mean (rounded down) at least WHITISH_GROUND_MIN and more than
      // half the sum of the extremes, told without dividing.
      const auto [sum, count] = weakest_sums.sum(x);
      const std::uint64_t past_middle = (static_cast<std::uint64_t>(weakest_max[i]) + weakest_min[i]) / 2 + 1;
      const bool whitish_ground = sum >= WHITISH_GROUND_MIN * count && sum >= past_middle * count;
      bool text = false;
      if (whitish_ground) {
        const int ground = luma_above[i], depth = ground - l;
        text = ground >= LIGHT_GROUND_MIN && depth >= CONTRAST && 2 * depth >= ground - luma_bottom[i];
      } else if (l >= LIGHT_TEXT_MIN) {
        const int lift = l - luma_below[i], weak_lift = weakest[i] - weakest_below[i];
        // In luminance a stroke must be near the lightest value around it:
        // a light ground between the dark halos of white letters lies past
        // the middle too.
        const int span = luma_top[i] - luma_below[i];
        text = (lift >= CONTRAST && 4 * (luma_top[i] - l) <= span) ||
               (weak_lift >= CONTRAST && 2 * weak_lift >= weakest_top[i] - weakest_below[i]);
      }
      if (text) out.pixels[i] = 0;
    }
  }
  clear_lines(out.pixels, w, h, 6 * radius);
  return out;
}

}  // namespace qz::platform
