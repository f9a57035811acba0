// Image files through Leptonica (the image library that comes with Tesseract).

#include <leptonica/allheaders.h>

#include "platform/capture.h"

namespace qz::platform {

std::expected<CapturedFrame, std::string> load_image_file(const std::string& path) {
  PIX* pix = pixRead(path.c_str());
  if (pix == nullptr) return std::unexpected("cannot read image " + path);
  PIX* rgb = pixConvertTo32(pix);
  pixDestroy(&pix);
  if (rgb == nullptr) return std::unexpected("cannot convert image " + path);
  CapturedFrame frame;
  frame.width = static_cast<std::int32_t>(pixGetWidth(rgb));
  frame.height = static_cast<std::int32_t>(pixGetHeight(rgb));
  frame.pixels.resize(static_cast<std::size_t>(frame.width) * frame.height * 4);
  const l_uint32* data = pixGetData(rgb);
  int wpl = pixGetWpl(rgb);
  for (int y = 0; y < frame.height; ++y) {
    const l_uint32* row = data + static_cast<std::size_t>(y) * wpl;
    std::uint8_t* out = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width * 4;
    for (int x = 0; x < frame.width; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      extractRGBValues(row[x], &r, &g, &b);
      out[x * 4 + 0] = static_cast<std::uint8_t>(b);
      out[x * 4 + 1] = static_cast<std::uint8_t>(g);
      out[x * 4 + 2] = static_cast<std::uint8_t>(r);
      out[x * 4 + 3] = 255;
    }
  }
  pixDestroy(&rgb);
  return frame;
}

std::expected<void, std::string> save_png_file(const CapturedFrame& frame, const std::string& path) {
  if (frame.width <= 0 || frame.height <= 0 ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height * 4)
    return std::unexpected("not an image");
  PIX* pix = pixCreate(frame.width, frame.height, 32);
  if (pix == nullptr) return std::unexpected("out of memory");
  l_uint32* data = pixGetData(pix);
  int wpl = pixGetWpl(pix);
  for (int y = 0; y < frame.height; ++y) {
    const std::uint8_t* in = frame.pixels.data() + static_cast<std::size_t>(y) * frame.width * 4;
    for (int x = 0; x < frame.width; ++x) {
      l_uint32 v = 0;
      composeRGBPixel(in[x * 4 + 2], in[x * 4 + 1], in[x * 4 + 0], &v);
      data[static_cast<std::size_t>(y) * wpl + x] = v;
    }
  }
  int rc = pixWrite(path.c_str(), pix, IFF_PNG);
  pixDestroy(&pix);
  if (rc != 0) return std::unexpected("cannot write " + path);
  return {};
}

}  // namespace qz::platform
