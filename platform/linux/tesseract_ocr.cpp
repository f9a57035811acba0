// Text recognition with Tesseract, through its C interface.

#include <dlfcn.h>
#include <leptonica/allheaders.h>
#include <tesseract/capi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "platform/ocr_image.h"
#include "platform/text_recognizer.h"

namespace qz::platform {

namespace {

// Tesseract has no image limit of its own worth the name; large frames are
// halved above this size so that a 4K client costs what a 1080p one does.
constexpr int MAX_IMAGE_DIMENSION = 2600;

// The library (with Leptonica), loaded when the first recogniser is made rather than with the
// program: it and what it brings (Leptonica and its image formats, libarchive,
// libcurl, OpenMP) would lengthen every start, and recognition comes later.
struct Library {
  void (*set_max_active_levels)(int) = nullptr;  // OpenMP's, when the library comes with it
  decltype(&TessBaseAPICreate) create = nullptr;
  decltype(&TessBaseAPIDelete) destroy = nullptr;
  decltype(&TessBaseAPISetVariable) set_variable = nullptr;
  decltype(&TessBaseAPIInit2) init = nullptr;
  decltype(&TessBaseAPIGetAvailableLanguagesAsVector) languages = nullptr;
  decltype(&TessDeleteTextArray) delete_text_array = nullptr;
  decltype(&TessBaseAPISetPageSegMode) set_page_seg_mode = nullptr;
  decltype(&TessBaseAPISetImage) set_image = nullptr;
  decltype(&TessBaseAPISetImage2) set_pix = nullptr;
  decltype(&pixCreate) pix_create = nullptr;  // Leptonica's, which comes with Tesseract
  decltype(&pixGetData) pix_data = nullptr;
  decltype(&pixGetWpl) pix_words_a_line = nullptr;
  decltype(&pixDestroy) pix_destroy = nullptr;
  decltype(&TessBaseAPISetSourceResolution) set_source_resolution = nullptr;
  decltype(&TessBaseAPIRecognize) recognize = nullptr;
  decltype(&TessBaseAPIClear) clear = nullptr;
  decltype(&TessBaseAPIGetIterator) iterator = nullptr;
  decltype(&TessResultIteratorGetPageIterator) page_iterator = nullptr;
  decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
  decltype(&TessDeleteText) delete_text = nullptr;
  decltype(&TessPageIteratorIsAtBeginningOf) at_beginning_of = nullptr;
  decltype(&TessPageIteratorBoundingBox) bounding_box = nullptr;
  decltype(&TessResultIteratorNext) next = nullptr;
  decltype(&TessResultIteratorDelete) delete_iterator = nullptr;
  std::string problem;  // why it is not there; empty when it is
};

template <class F>
void take(void* library, const char* name, F& f, std::string& problem) {
  f = reinterpret_cast<F>(::dlsym(library, name));
  if (!f && problem.empty()) problem = std::string("Tesseract: the library has no ") + name;
}

// Loaded once, for the life of the process (never unloaded).
const Library& library() {
  static const Library loaded = [] {
    Library l;
    void* lib = ::dlopen("libtesseract.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = ::dlerror();
      l.problem = std::string("Tesseract: the library cannot be loaded: ") + (why ? why : "libtesseract.so.5");
      return l;
    }
    take(lib, "TessBaseAPICreate", l.create, l.problem);
    take(lib, "TessBaseAPIDelete", l.destroy, l.problem);
    take(lib, "TessBaseAPISetVariable", l.set_variable, l.problem);
    take(lib, "TessBaseAPIInit2", l.init, l.problem);
    take(lib, "TessBaseAPIGetAvailableLanguagesAsVector", l.languages, l.problem);
    take(lib, "TessDeleteTextArray", l.delete_text_array, l.problem);
    take(lib, "TessBaseAPISetPageSegMode", l.set_page_seg_mode, l.problem);
    take(lib, "TessBaseAPISetImage", l.set_image, l.problem);
    take(lib, "TessBaseAPISetImage2", l.set_pix, l.problem);
    take(lib, "pixCreate", l.pix_create, l.problem);
    take(lib, "pixGetData", l.pix_data, l.problem);
    take(lib, "pixGetWpl", l.pix_words_a_line, l.problem);
    take(lib, "pixDestroy", l.pix_destroy, l.problem);
    take(lib, "TessBaseAPISetSourceResolution", l.set_source_resolution, l.problem);
    take(lib, "TessBaseAPIRecognize", l.recognize, l.problem);
    take(lib, "TessBaseAPIClear", l.clear, l.problem);
    take(lib, "TessBaseAPIGetIterator", l.iterator, l.problem);
    take(lib, "TessResultIteratorGetPageIterator", l.page_iterator, l.problem);
    take(lib, "TessResultIteratorGetUTF8Text", l.text, l.problem);
    take(lib, "TessDeleteText", l.delete_text, l.problem);
    take(lib, "TessPageIteratorIsAtBeginningOf", l.at_beginning_of, l.problem);
    take(lib, "TessPageIteratorBoundingBox", l.bounding_box, l.problem);
    take(lib, "TessResultIteratorNext", l.next, l.problem);
    take(lib, "TessResultIteratorDelete", l.delete_iterator, l.problem);
    // Debian builds Tesseract with OpenMP; its worker threads spin while they
    // wait, which on a busy machine makes a caption's recognition take
    // minutes instead of a fraction of a second. The program recognises
    // small regions one thread at a time, so every parallel region is made
    // to run serially (OpenMP comes with the library): see serial_here().
    l.set_max_active_levels = reinterpret_cast<void (*)(int)>(::dlsym(lib, "omp_set_max_active_levels"));
    return l;
  }();
  return loaded;
}

// OpenMP keeps the number of nested parallel levels a thread may open per
// thread: set on the thread that loaded the library, it left every other
// thread (the ones that recognise) with the library's full team. Each
// thread that recognises sets it once for itself.
void serial_here() {
  thread_local bool done = false;
  if (std::exchange(done, true)) return;
  if (library().set_max_active_levels) library().set_max_active_levels(0);
}

struct EngineFree {
  void operator()(TessBaseAPI* api) const { library().destroy(api); }
};
using Engine = std::unique_ptr<TessBaseAPI, EngineFree>;

std::atomic<int> engines_made{0};

// An engine with the program's languages: Russian and English, or English
// alone when the Russian data is not installed. The language data is loaded
// once per engine (the first try's failure loads nothing worth the name).
std::expected<Engine, std::string> make_engine() {
  const Library& lib = library();
  if (!lib.problem.empty()) return std::unexpected(lib.problem);
  for (const char* languages : {"rus+eng", "eng"}) {
    Engine api(lib.create());
    lib.set_variable(api.get(), "debug_file", "/dev/null");
    if (lib.init(api.get(), nullptr, languages, tesseract::OEM_LSTM_ONLY) != 0) continue;
    engines_made.fetch_add(1, std::memory_order_relaxed);
    return api;
  }
  return std::unexpected("Tesseract: the English language data is not installed");
}

// What a call wants of the engine it is given, whoever used it last.
void prepare(TessBaseAPI* api) {
  // Game screens hold scattered captions rather than paragraphs.
  library().set_page_seg_mode(api, tesseract::PSM_SPARSE_TEXT);
}

// The one engine the process keeps, shared by every recogniser and thread
// that reuses engines, one call at a time: an engine's language data is
// tens of megabytes, and loading it costs far more than a caption's
// recognition. Made on its first use.
struct SharedEngine {
  std::timed_mutex mu;
  Engine engine;
};

SharedEngine& shared_engine() {
  static auto* shared = new SharedEngine();  // lives as long as the process; never destroyed
  return *shared;
}

struct PixFree {
  void operator()(Pix* pix) const { library().pix_destroy(&pix); }
};

// The text picture (text 0, ground 255) as a one-bit image, text set.
std::unique_ptr<Pix, PixFree> one_bit_image(const GrayImage& gray) {
  const Library& lib = library();
  std::unique_ptr<Pix, PixFree> pix(lib.pix_create(gray.width, gray.height, 1));
  if (!pix) return pix;
  l_uint32* data = lib.pix_data(pix.get());
  const auto words_a_line = static_cast<std::size_t>(lib.pix_words_a_line(pix.get()));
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
  library().delete_text(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

struct IteratorFree {
  void operator()(TessResultIterator* it) const { library().delete_iterator(it); }
};

// The words the engine found since its image (or rectangle) was set, boxes
// in the image's pixels, appended to `words`.
void take_words(TessBaseAPI* api, std::vector<OcrWord>& words) {
  const Library& lib = library();
  std::size_t line_start = words.size();
  auto close_line = [&] {
    std::string line;
    for (std::size_t i = line_start; i < words.size(); ++i) {
      if (i > line_start) line += ' ';
      line += words[i].text;
    }
    for (std::size_t i = line_start; i < words.size(); ++i) words[i].line = line;
    line_start = words.size();
  };
  std::unique_ptr<TessResultIterator, IteratorFree> it(lib.iterator(api));
  if (it) {
    const TessPageIterator* at = lib.page_iterator(it.get());
    do {
      // No text at all: no word here (the C++ interface's Empty).
      char* raw = lib.text(it.get(), tesseract::RIL_WORD);
      if (!raw) continue;
      if (lib.at_beginning_of(at, tesseract::RIL_TEXTLINE)) close_line();
      std::string text = take_text(raw);
      int left = 0, top = 0, right = 0, bottom = 0;
      if (text.empty() || !lib.bounding_box(at, tesseract::RIL_WORD, &left, &top, &right, &bottom)) continue;
      words.push_back(OcrWord{std::move(text),
                              {},
                              static_cast<float>(left),
                              static_cast<float>(top),
                              static_cast<float>(right - left),
                              static_cast<float>(bottom - top)});
    } while (lib.next(it.get(), tesseract::RIL_WORD));
  }
  close_line();
}

using Clock = std::chrono::steady_clock;

// Reads the image set on the engine and appends its words to `words`; an
// error when the recognition fails or `deadline` passes.
std::optional<std::string> read_set_image(TessBaseAPI* api, Clock::time_point deadline, int deadline_ms,
                                          std::vector<OcrWord>& words) {
  const Library& lib = library();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  // The monitor is a class of the library's headers alone, with no code in it.
  tesseract::ETEXT_DESC monitor;
  monitor.set_deadline_msecs(static_cast<int>(left));
  const int rc = left > 0 ? lib.recognize(api, &monitor) : 0;
  if (left <= 0 || monitor.deadline_exceeded())
    return "Tesseract: recognition took longer than " + std::to_string(deadline_ms / 1000) + " s";
  if (rc != 0) return "Tesseract: recognition failed";
  take_words(api, words);
  return std::nullopt;
}

bool is_image(const CapturedFrame& image) {
  return image.width > 0 && image.height > 0 &&
         image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

std::expected<std::vector<OcrWord>, std::string> run(TessBaseAPI* api, const CapturedFrame& image,
                                                     const TesseractOptions& options, std::int32_t whole_height) {
  const Library& lib = library();
  if (!is_image(image)) return std::unexpected("Tesseract: not an image");
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.deadline_ms);
  // The engine wants RGB rows (the frame is BGRA), or the text picture as a
  // one-bit image: already black and white, it is not thresholded again.
  std::vector<unsigned char> rgb;
  std::unique_ptr<Pix, PixFree> bits;
  if (options.text_image) {
    bits = one_bit_image(text_image(image, whole_height));
    if (!bits) return std::unexpected("Tesseract: no memory for the image");
    lib.set_pix(api, bits.get());
  } else {
    rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
    for (std::size_t i = 0, j = 0; i < image.pixels.size(); i += 4, j += 3) {
      rgb[j] = image.pixels[i + 2];
      rgb[j + 1] = image.pixels[i + 1];
      rgb[j + 2] = image.pixels[i];
    }
    lib.set_image(api, rgb.data(), image.width, image.height, 3, image.width * 3);
  }
  prepare(api);
  lib.set_source_resolution(api, 96);
  std::vector<OcrWord> words;
  auto failed = read_set_image(api, deadline, options.deadline_ms, words);
  lib.clear(api);
  if (failed) return std::unexpected(*failed);
  return words;
}

// Around an area read at twice its size, this much of the picture (in its
// own pixels) is enlarged with it, so that the text picture of the area is
// weighed against the same neighbourhood as in the whole picture (its
// widest is 4 x 12 pixels of the enlarged picture).
constexpr std::int32_t AREA_CONTEXT = 24;
// Lines at least this high (in the picture's pixels, margins of their
// letters included) the engine reads well as they are; an area with a lower
// one is enlarged when small text is to be read larger.
constexpr std::int32_t SMALL_LINE = 20;
// The areas are read together, one under the other on one sheet, ground
// between them; a sheet is no taller than this (a new one starts below).
constexpr std::int32_t SHEET_GAP = 16;
constexpr std::int32_t SHEET_HEIGHT_MOST = 8000;

// A picture at least this tall is searched for text at half its size (its
// smallest text is still about ten pixels high there), which costs a quarter.
constexpr std::int32_t HALVED_SEARCH_HEIGHT = 900;

// Each pixel the mean of the four it stands for.
CapturedFrame halved(const CapturedFrame& image) {
  CapturedFrame out{image.width / 2, image.height / 2, {}};
  out.pixels.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  const auto w = static_cast<std::size_t>(image.width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(out.height); ++y) {
    const std::uint8_t* a = &image.pixels[2 * y * w * 4];
    const std::uint8_t* b = a + w * 4;
    std::uint8_t* to = &out.pixels[y * static_cast<std::size_t>(out.width) * 4];
    for (std::size_t x = 0; x < static_cast<std::size_t>(out.width) * 4; ++x) {
      const std::size_t i = (x / 4) * 8 + x % 4;
      to[x] = static_cast<std::uint8_t>((a[i] + a[i + 4] + b[i] + b[i + 4] + 2) / 4);
    }
  }
  return out;
}

CapturedFrame cut(const CapturedFrame& image, const PixelBox& box) {
  CapturedFrame part{box.w, box.h, {}};
  part.pixels.resize(static_cast<std::size_t>(box.w) * box.h * 4);
  for (std::int32_t y = 0; y < box.h; ++y) {
    const std::uint8_t* from = &image.pixels[(static_cast<std::size_t>(box.y + y) * image.width + box.x) * 4];
    std::copy_n(from, static_cast<std::size_t>(box.w) * 4, &part.pixels[static_cast<std::size_t>(y) * box.w * 4]);
  }
  return part;
}

// One area's text picture and where it lies in the picture.
struct AreaText {
  GrayImage text;
  PixelBox at;             // in the picture's pixels
  std::int32_t scale = 1;  // the text picture's pixels to one of the picture
};

// The text areas of the picture's text picture, read together on sheets:
// the areas one under the other with ground between them, so that the
// engine reads one page (its languages carried from line to line as on the
// whole picture) that costs what the text does. With `twice` each area is
// enlarged with the picture around it, its text picture weighed as the
// enlarged whole picture's would be; only areas with small text are.
std::expected<std::vector<OcrWord>, std::string> run_areas(TessBaseAPI* api, const CapturedFrame& image,
                                                           const TesseractOptions& options, bool twice) {
  const Library& lib = library();
  if (!is_image(image)) return std::unexpected("Tesseract: not an image");
  const auto deadline = Clock::now() + std::chrono::milliseconds(options.deadline_ms);
  // The text is looked for on the whole text picture, or on a halved one
  // for a tall picture; then the areas' text is taken from the whole one,
  // or weighed anew from each area with the picture around it.
  const bool halve = image.height >= HALVED_SEARCH_HEIGHT;
  const GrayImage text = halve ? GrayImage{} : text_image(image);
  std::vector<TextArea> found;
  if (halve) {
    for (TextArea a : text_areas(text_image(halved(image)))) {
      const std::int32_t x0 = 2 * a.box.x, y0 = 2 * a.box.y;
      const std::int32_t x1 = std::min(image.width, 2 * (a.box.x + a.box.w));
      const std::int32_t y1 = std::min(image.height, 2 * (a.box.y + a.box.h));
      found.push_back({{x0, y0, x1 - x0, y1 - y0}, 2 * a.smallest_line});
    }
  } else {
    found = text_areas(text);
  }
  std::vector<AreaText> areas;
  for (const TextArea& one : found) {
    const PixelBox& area = one.box;
    const std::int32_t scale = twice && one.smallest_line < SMALL_LINE ? 2 : 1;
    GrayImage part{scale * area.w, scale * area.h, {}};
    part.pixels.resize(static_cast<std::size_t>(part.width) * part.height);
    const GrayImage* from = &text;
    PixelBox inside = area;
    GrayImage own;
    if (halve || scale == 2) {
      const std::int32_t x0 = std::max(0, area.x - AREA_CONTEXT), y0 = std::max(0, area.y - AREA_CONTEXT);
      const std::int32_t x1 = std::min(image.width, area.x + area.w + AREA_CONTEXT);
      const std::int32_t y1 = std::min(image.height, area.y + area.h + AREA_CONTEXT);
      const CapturedFrame around = cut(image, {x0, y0, x1 - x0, y1 - y0});
      own = scale == 2 ? text_image(enlarged_twice(around), 2 * image.height) : text_image(around, image.height);
      from = &own;
      inside = {scale * (area.x - x0), scale * (area.y - y0), scale * area.w, scale * area.h};
    }
    for (std::int32_t y = 0; y < part.height; ++y) {
      std::copy_n(&from->pixels[static_cast<std::size_t>(inside.y + y) * from->width + inside.x],
                  static_cast<std::size_t>(part.width), &part.pixels[static_cast<std::size_t>(y) * part.width]);
    }
    areas.push_back({std::move(part), area, scale});
  }
  std::vector<OcrWord> words;
  for (std::size_t first = 0; first < areas.size();) {
    // The sheet: the next areas while they fit, each at (gap, its top).
    std::size_t end = first;
    std::int32_t width = 0, height = SHEET_GAP;
    std::vector<std::int32_t> tops;
    while (end < areas.size() && (end == first || height + areas[end].text.height + SHEET_GAP <= SHEET_HEIGHT_MOST)) {
      tops.push_back(height);
      width = std::max(width, areas[end].text.width);
      height += areas[end].text.height + SHEET_GAP;
      ++end;
    }
    GrayImage sheet{width + 2 * SHEET_GAP, height, {}};
    sheet.pixels.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 255);
    for (std::size_t i = first; i < end; ++i) {
      const GrayImage& part = areas[i].text;
      for (std::int32_t y = 0; y < part.height; ++y) {
        std::copy_n(&part.pixels[static_cast<std::size_t>(y) * part.width], static_cast<std::size_t>(part.width),
                    &sheet.pixels[static_cast<std::size_t>(tops[i - first] + y) * sheet.width + SHEET_GAP]);
      }
    }
    auto bits = one_bit_image(sheet);
    if (!bits) return std::unexpected("Tesseract: no memory for the image");
    lib.set_pix(api, bits.get());
    prepare(api);
    lib.set_source_resolution(api, 96);
    const std::size_t before = words.size();
    auto failed = read_set_image(api, deadline, options.deadline_ms, words);
    lib.clear(api);
    if (failed) return std::unexpected(*failed);
    // Each word back onto its area: the one whose rows hold its middle.
    for (std::size_t i = before; i < words.size(); ++i) {
      OcrWord& w = words[i];
      const float middle = w.y + 0.5f * w.h;
      std::size_t at = first;
      while (at + 1 < end && middle >= static_cast<float>(tops[at + 1 - first] - SHEET_GAP / 2)) ++at;
      const PixelBox& area = areas[at].at;
      const float k = 1.0f / static_cast<float>(areas[at].scale);
      w.x = (w.x - static_cast<float>(SHEET_GAP)) * k + static_cast<float>(area.x);
      w.y = (w.y - static_cast<float>(tops[at - first])) * k + static_cast<float>(area.y);
      w.w *= k;
      w.h *= k;
    }
    first = end;
  }
  return words;
}

class Tesseract final : public TextRecognizer {
 public:
  explicit Tesseract(TesseractOptions options) : options_(options) {}

  std::expected<std::vector<OcrWord>, std::string> recognize(const CapturedFrame& image) override {
    return recognize_part(image, 0);
  }

  std::expected<std::vector<OcrWord>, std::string> recognize_part(const CapturedFrame& image,
                                                                  std::int32_t whole_height) override {
    return with_engine([&](TessBaseAPI* api) { return run(api, image, options_, whole_height); });
  }

  std::expected<std::vector<OcrWord>, std::string> recognize_text_areas(const CapturedFrame& image,
                                                                        bool twice) override {
    if (!options_.text_image) return TextRecognizer::recognize_text_areas(image, twice);
    return with_engine([&](TessBaseAPI* api) { return run_areas(api, image, options_, twice); });
  }

  int max_image_dimension() const override { return MAX_IMAGE_DIMENSION; }

 private:
  template <class Read>
  std::expected<std::vector<OcrWord>, std::string> with_engine(Read read) {
    serial_here();
    if (!options_.reuse_engine) {
      auto engine = make_engine();
      if (!engine) return std::unexpected(engine.error());
      return read(engine->get());
    }
    SharedEngine& shared = shared_engine();
    std::unique_lock lock(shared.mu, std::chrono::milliseconds(options_.deadline_ms));
    if (!lock.owns_lock())
      return std::unexpected("Tesseract: the engine was busy for longer than " +
                             std::to_string(options_.deadline_ms / 1000) + " s");
    if (!shared.engine) {
      auto made = make_engine();
      if (!made) return std::unexpected(made.error());
      shared.engine = std::move(*made);
    }
    return read(shared.engine.get());
  }

  TesseractOptions options_;
};

}  // namespace

std::shared_ptr<TextRecognizer> tesseract_recognizer(TesseractOptions options) {
  return std::make_shared<Tesseract>(options);
}

int tesseract_engines_made() { return engines_made.load(std::memory_order_relaxed); }

}  // namespace qz::platform
