// Text recognition with Tesseract's C++ API.

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <mutex>

// Debian builds Tesseract with OpenMP; its worker threads spin while they
// wait, which on a busy machine makes a caption's recognition take minutes
// instead of a fraction of a second. The program recognises small regions
// one thread at a time, so every parallel region is made to run serially.
extern "C" void omp_set_max_active_levels(int levels);

#include "platform/ocr_image.h"
#include "platform/text_recognizer.h"

namespace qz::platform {

namespace {

// Tesseract has no image limit of its own worth the name; large frames are
// halved above this size so that a 4K client costs what a 1080p one does.
constexpr int MAX_IMAGE_DIMENSION = 2600;

using Engine = std::unique_ptr<tesseract::TessBaseAPI>;

std::expected<Engine, std::string> make_engine() {
  // Which languages there are is asked once; every engine loads the same.
  static std::once_flag once;
  static std::string languages;
  std::call_once(once, [] {
    omp_set_max_active_levels(0);
    tesseract::TessBaseAPI probe;
    probe.SetVariable("debug_file", "/dev/null");
    if (probe.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) return;
    std::vector<std::string> available;
    probe.GetAvailableLanguagesAsVector(&available);
    bool russian = std::find(available.begin(), available.end(), "rus") != available.end();
    languages = russian ? "rus+eng" : "eng";
  });
  if (languages.empty()) return std::unexpected("Tesseract: the English language data is not installed");
  auto api = std::make_unique<tesseract::TessBaseAPI>();
  api->SetVariable("debug_file", "/dev/null");
  if (api->Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0)
    return std::unexpected("Tesseract: cannot load the language data " + languages);
  // Game screens hold scattered captions rather than paragraphs.
  api->SetPageSegMode(tesseract::PSM_SPARSE_TEXT);
  return api;
}

struct PixFree {
  void operator()(Pix* pix) const { pixDestroy(&pix); }
};

// The text picture (text 0, ground 255) as a one-bit image, text set.
std::unique_ptr<Pix, PixFree> one_bit_image(const GrayImage& gray) {
  std::unique_ptr<Pix, PixFree> pix(pixCreate(gray.width, gray.height, 1));
  if (!pix) return pix;
  l_uint32* data = pixGetData(pix.get());
  const auto words_a_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
  for (std::size_t y = 0; y < static_cast<std::size_t>(gray.height); ++y) {
    const std::uint8_t* row = &gray.pixels[y * static_cast<std::size_t>(gray.width)];
    l_uint32* line = data + y * words_a_line;
    for (std::size_t x = 0; x < static_cast<std::size_t>(gray.width); ++x) {
      if (row[x] == 0) line[x >> 5] |= 0x80000000u >> (x & 31);
    }
  }
  return pix;
}

std::string take_text(char* text) {
  std::string out = text ? text : "";
  delete[] text;
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::expected<std::vector<OcrWord>, std::string> run(tesseract::TessBaseAPI& api, const CapturedFrame& image,
                                                     const TesseractOptions& options) {
  const int deadline_ms = options.deadline_ms;
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4)
    return std::unexpected("Tesseract: not an image");
  // The engine wants RGB rows (the frame is BGRA), or the text picture as a
  // one-bit image: already black and white, it is not thresholded again.
  std::vector<unsigned char> rgb;
  std::unique_ptr<Pix, PixFree> bits;
  if (options.text_image) {
    bits = one_bit_image(text_image(image));
    if (!bits) return std::unexpected("Tesseract: no memory for the image");
    api.SetImage(bits.get());
  } else {
    rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
      rgb[j] = image.pixels[i + 2];
      rgb[j + 1] = image.pixels[i + 1];
      rgb[j + 2] = image.pixels[i];
    }
    api.SetImage(rgb.data(), image.width, image.height, 3, image.width * 3);
  }
  api.SetSourceResolution(96);
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(deadline_ms);
  int rc = api.Recognize(&monitor);
  if (monitor.deadline_exceeded()) {
    api.Clear();
    return std::unexpected("Tesseract: recognition took longer than " + std::to_string(deadline_ms / 1000) + " s");
  }
  if (rc != 0) {
    api.Clear();
    return std::unexpected("Tesseract: recognition failed");
  }
  std::vector<OcrWord> words;
  std::size_t line_start = 0;
  auto close_line = [&] {
    std::string line;
    for (std::size_t i = line_start; i < words.size(); ++i) {
      if (i > line_start) line += ' ';
      line += words[i].text;
    }
    for (std::size_t i = line_start; i < words.size(); ++i) words[i].line = line;
    line_start = words.size();
  };
  std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
  if (it) {
    do {
      if (it->Empty(tesseract::RIL_WORD)) continue;
      if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) close_line();
      std::string text = take_text(it->GetUTF8Text(tesseract::RIL_WORD));
      int left = 0, top = 0, right = 0, bottom = 0;
      if (text.empty() || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      words.push_back(OcrWord{std::move(text),
                              {},
                              static_cast<float>(left),
                              static_cast<float>(top),
                              static_cast<float>(right - left),
                              static_cast<float>(bottom - top)});
    } while (it->Next(tesseract::RIL_WORD));
  }
  close_line();
  api.Clear();
  return words;
}

class Tesseract final : public TextRecognizer {
 public:
  explicit Tesseract(TesseractOptions options) : options_(options) {}

  std::expected<std::vector<OcrWord>, std::string> recognize(const CapturedFrame& image) override {
    if (!options_.reuse_engine) {
      auto engine = make_engine();
      if (!engine) return std::unexpected(engine.error());
      return run(**engine, image, options_);
    }
    // One engine per thread: loading the language data costs far more
    // than a recognition of a caption.
    thread_local Engine engine;
    if (!engine) {
      auto made = make_engine();
      if (!made) return std::unexpected(made.error());
      engine = std::move(*made);
    }
    return run(*engine, image, options_);
  }

  int max_image_dimension() const override { return MAX_IMAGE_DIMENSION; }

 private:
  TesseractOptions options_;
};

}  // namespace

std::shared_ptr<TextRecognizer> tesseract_recognizer(TesseractOptions options) {
  return std::make_shared<Tesseract>(options);
}

}  // namespace qz::platform
