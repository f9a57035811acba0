#pragma once
// Text recognition of an image: words with their line's text and boxes.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.h"
#include "platform/ocr_image.h"

namespace qz::platform {

struct OcrWord {
  std::string text;
  // The whole line that holds the word, its words joined by single spaces;
  // every word of a line carries the same line text.
  std::string line;
  // The word's box in pixels of the image that was recognised.
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  bool operator==(const OcrWord&) const = default;
};

class TextRecognizer {
 public:
  virtual ~TextRecognizer() = default;
  // Lines in reading order, the words of each line in order. Blocks the
  // calling thread until the engine is done; never call it on the GUI thread.
  virtual std::expected<std::vector<OcrWord>, std::string> recognize(const CapturedFrame& image) = 0;
  // A part of a larger picture `whole_height` rows high, read alone but
  // prepared for the engine as the whole picture would be.
  virtual std::expected<std::vector<OcrWord>, std::string> recognize_part(const CapturedFrame& part,
                                                                          std::int32_t whole_height) {
    (void)whole_height;
    return recognize(part);
  }
  // The picture read only where its text picture (platform/ocr_image.h)
  // holds text: its text_areas, read as one page; with `twice` the areas of
  // small text at twice their size (it becomes legible). The boxes are in
  // the picture's pixels. A sparse picture costs what its text does rather
  // than its size. A recogniser without a text picture reads the whole
  // picture (at twice its size with `twice`).
  virtual std::expected<std::vector<OcrWord>, std::string> recognize_text_areas(const CapturedFrame& image,
                                                                                bool twice) {
    if (!twice) return recognize(image);
    auto words = recognize(enlarged_twice(image));
    if (words) {
      for (auto& w : *words) {
        w.x *= 0.5f;
        w.y *= 0.5f;
        w.w *= 0.5f;
        w.h *= 0.5f;
      }
    }
    return words;
  }
  // The largest width or height the engine takes; larger images are halved first.
  virtual int max_image_dimension() const = 0;
};

struct TesseractOptions {
  // One engine for the whole process, shared by every recogniser and thread
  // one call at a time, created on the first recognition and kept; false
  // creates one for every call (for comparison).
  bool reuse_engine = true;
  // A recognition that runs longer ends with an error.
  int deadline_ms = 20000;
  // The engine is given the picture's text dark on white (text_image of
  // platform/ocr_image.h) instead of its colours, for screens that draw
  // white text on bright buttons and art.
  bool text_image = false;
};

// Tesseract with Russian and English ("rus+eng"), or English alone when the
// Russian data is not installed.
std::shared_ptr<TextRecognizer> tesseract_recognizer(TesseractOptions options = {});
// The engines made so far in this process, each loading the language data
// (for tests and diagnostics).
int tesseract_engines_made();

}  // namespace qz::platform
