#pragma once
// The picture a text recogniser is given: text dark on a white ground,
// whatever the colours it was drawn in. Game screens draw white text on
// bright buttons and gradients, and small light text on dark art; one
// threshold for the whole picture (what the engine does by itself) turns a
// white caption on a bright button into one blob with its button. Here each
// pixel is weighed against its own neighbourhood instead, and text lighter
// than its ground is inverted.

#include <cstdint>
#include <vector>

#include "platform/capture.h"

namespace qz::platform {

// One byte a pixel, rows top-down.
struct GrayImage {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Text pixels 0, everything else 255, the size of `frame`. A pixel is light
// text when it belongs to a thin stroke clearly lighter than the ground
// around it (in its luminance or in its weakest colour channel, which keeps
// white text apart from a saturated button of the same luminance); on a
// whitish ground, thin dark strokes are the text instead. A white caption's
// dark edge is therefore not text, nor are the borders of buttons and
// panels. An empty or malformed frame gives an empty image.
// `reference_height`, when above 0, is the height of the larger picture
// that the frame was cut from: the neighbourhoods are sized for it, so a
// part read alone is weighed as the whole picture would be.
GrayImage text_image(const CapturedFrame& frame, std::int32_t reference_height = 0);

// A rectangle of a picture, in its pixels.
struct PixelBox {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool operator==(const PixelBox&) const = default;
};

// One area of a picture that holds text.
struct TextArea {
  PixelBox box;
  // The height of the smallest line of text in it (as seen in cells of a
  // few pixels); 0 when not known.
  std::int32_t smallest_line = 0;
  bool operator==(const TextArea&) const = default;
};

// Where a text picture (text 0) holds text: rectangles that each take in
// whole lines of text with a margin of ground around them, apart from one
// another, in reading order (rows top to bottom, each left to right). The
// words of a line lie closer together than its height and stay in one
// rectangle; text farther apart than that (the next card, a caption across
// the screen) gets its own. Specks of a few pixels are no text. An empty
// picture has none; a picture of specks everywhere (art) is one area.
std::vector<TextArea> text_areas(const GrayImage& text);

// The frame at twice its width and height, each new pixel interpolated
// between its four nearest, so that small text keeps smooth strokes when it
// is read larger. A malformed frame gives an empty one.
CapturedFrame enlarged_twice(const CapturedFrame& frame);

}  // namespace qz::platform
