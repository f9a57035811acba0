// qzdev ocr IMAGE [--region X0 Y0 X1 Y1]: the words Tesseract recognises in
// an image file, each with its line text and box, as JSON. With a region
// (fractions of the image) the region is read the way the program reads a
// region of the game window: cut out, doubled, boxes mapped back.

#include <charconv>
#include <iostream>

#include "core/json.h"
#include "platform/sim/desktop_sim.h"
#include "src/screen/ocr.h"
#include "tools/qzdev/command.h"

namespace {

using qz::core::Json;

std::optional<float> parse_fraction(std::string_view text) {
  float v = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

int run(std::span<char*> args) {
  if (args.size() != 1 && !(args.size() == 6 && std::string_view(args[1]) == "--region")) {
    std::cerr << "usage: qzdev ocr IMAGE [--region X0 Y0 X1 Y1]\n";
    return 2;
  }
  auto frame = qz::platform::load_image_file(args[0]);
  if (!frame) {
    std::cerr << "qzdev ocr: " << frame.error() << "\n";
    return 1;
  }
  auto ocr = qz::platform::tesseract_recognizer();
  std::expected<std::vector<qz::platform::OcrWord>, std::string> words;
  if (args.size() == 6) {
    qz::app::screen::Region region{};
    for (int i = 0; i < 4; ++i) {
      auto v = parse_fraction(args[static_cast<std::size_t>(2 + i)]);
      if (!v) {
        std::cerr << "qzdev ocr: a region is four numbers\n";
        return 2;
      }
      region[static_cast<std::size_t>(i)] = *v;
    }
    // The image stands in for the game window's client area.
    auto desktop = std::make_shared<qz::platform::sim::SimDesktop>();
    qz::platform::sim::SimWindow window;
    window.top = {1, 1, true, "UnityWndClass"};
    window.client = {0, 0, frame->width, frame->height};
    desktop->set_windows({window});
    auto capture = std::make_shared<qz::platform::sim::SimCapture>();
    capture->set(1, *frame);
    qz::app::screen::CaptureProblems problems;
    qz::app::screen::ScreenPorts ports{desktop, capture, ocr, &problems, {}, nullptr};
    words = qz::app::screen::ocr_region(ports, 1, region);
  } else {
    words = qz::app::screen::ocr_frame(*ocr, *frame);
  }
  if (!words) {
    std::cerr << "qzdev ocr: " << qz::app::screen::OCR_ERROR_PREFIX << words.error() << "\n";
    return 1;
  }
  Json out = Json::array();
  for (const auto& w : *words)
    out.push_back(Json{{"text", w.text}, {"line", w.line}, {"x", w.x}, {"y", w.y}, {"w", w.w}, {"h", w.h}});
  std::cout << qz::core::write_pretty(out) << "\n";
  return 0;
}

qzdev::Registration reg("ocr", "the words recognised in an image file, with line text and boxes, as JSON", run);

}  // namespace
