#pragma once
// Text recognition of frames, of the game window and of regions of it.

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/text_recognizer.h"
#include "src/screen/frames.h"
#include "src/screen/ports.h"

namespace qz::app::screen {

using platform::OcrWord;

// The prefix of every recognition failure shown to the user.
inline constexpr std::string_view OCR_ERROR_PREFIX = "распознавание текста: ";

// Words of the frame with boxes in the frame's pixels. A frame larger than
// the engine takes in either direction is recognised at half size (each
// target pixel from (2x, 2y)) and the boxes doubled back; only one halving.
std::expected<std::vector<OcrWord>, std::string> ocr_frame(platform::TextRecognizer& ocr, const CapturedFrame& frame);

// Words of the whole client area, in client pixels; an empty list when the
// window cannot be captured.
std::expected<std::vector<OcrWord>, std::string> ocr_window(const ScreenPorts& ports, platform::WindowHandle window);

// Words of a region of the client area, recognised at twice its size (small
// captions become legible) and mapped back into client pixels.
std::expected<std::vector<OcrWord>, std::string> ocr_region(const ScreenPorts& ports, platform::WindowHandle window,
                                                            const Region& region);

// Every other pixel of every other row: (x, y) from (2x, 2y).
CapturedFrame half_size(const CapturedFrame& frame);
// Each pixel doubled both ways: (x, y) from (x / 2, y / 2).
CapturedFrame double_size(const CapturedFrame& frame);

// Words of one recognised line kept together: a word joins the last group
// when the group's first word has the same line text and lies less than 0.8
// times the taller of the two heights (at least 1) above or below it.
std::vector<std::vector<const OcrWord*>> group_ocr_lines(const std::vector<OcrWord>& words);

}  // namespace qz::app::screen
