#pragma once
// A scripted desktop, window capture and text recogniser for tests: the
// test sets up processes, windows, frames and word lists, and reads back
// what was asked of them.

#include <functional>
#include <map>
#include <mutex>
#include <tuple>

#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "platform/windows.h"

namespace qz::platform::sim {

struct SimWindow {
  TopWindow top;
  ScreenRect client;
  bool client_readable = true;
  bool minimized = false;
  // Frame widths: left, right, top, bottom.
  std::int32_t frame[4] = {0, 0, 0, 0};
  // The largest client size the desktop grants (a smaller screen, or a
  // maximised window when equal to the current size).
  std::int32_t max_w = 100000;
  std::int32_t max_h = 100000;
};

class SimDesktop final : public WindowSystem {
 public:
  // Set-up (also while other threads look).
  void set_processes(std::vector<ProcessEntry> processes);
  // Topmost first.
  void set_windows(std::vector<SimWindow> windows);
  void set_foreground(WindowHandle window);
  void set_resize_error(std::optional<std::string> error);
  SimWindow window(WindowHandle handle);
  // Sizes asked of set_outer_size, in order.
  std::vector<std::pair<std::int32_t, std::int32_t>> resizes();

  // How often the whole process list and a window list were asked for.
  int process_walks();
  int window_walks();

  std::vector<ProcessEntry> processes() override;
  std::optional<ProcessEntry> process(std::uint32_t pid) override;
  std::vector<TopWindow> top_level_windows(std::uint32_t only_pid) override;
  std::optional<TopWindow> top_window(WindowHandle window) override;
  WindowHandle foreground_window() override;
  bool is_minimized(WindowHandle window) override;
  std::optional<ScreenRect> client_rect(WindowHandle window) override;
  std::expected<ScreenRect, std::string> outer_rect(WindowHandle window) override;
  std::expected<void, std::string> set_outer_size(WindowHandle window, std::int32_t w, std::int32_t h) override;
  std::uint32_t own_pid() override { return 777; }
  std::uint32_t window_pid(WindowHandle window) override;

 private:
  SimWindow* find(WindowHandle handle);
  std::mutex mu_;
  std::vector<ProcessEntry> processes_;
  std::vector<SimWindow> windows_;
  WindowHandle foreground_ = 0;
  std::optional<std::string> resize_error_;
  std::vector<std::pair<std::int32_t, std::int32_t>> resizes_;
  int process_walks_ = 0;
  int window_walks_ = 0;
};

// Frames by window, or the reason there is none.
// With `marks` on, it tells what was drawn as a display server with damage
// reports does: each set() is a drawing on that window, and `drawn` (when
// given) a drawing that leaves the pixels as they were.
class SimCapture final : public WindowCapture {
 public:
  void set(WindowHandle window, std::expected<CapturedFrame, std::string> frame);
  void drawn(WindowHandle window);
  void set_marks(bool on) { marks_ = on; }
  int calls() const { return calls_; }
  std::expected<CapturedFrame, std::string> capture(WindowHandle window) override;
  std::expected<Marked, std::string> capture_marked(WindowHandle window) override;
  bool drawn_since(WindowHandle window, std::uint64_t mark) override;

 private:
  std::mutex mu_;
  std::map<WindowHandle, std::expected<CapturedFrame, std::string>> frames_;
  std::map<WindowHandle, std::uint64_t> marks_of_;
  std::uint64_t last_mark_ = 0;
  bool marks_ = false;
  int calls_ = 0;
};

// A frame of one colour (blue, green, red) with rectangles of other colours.
CapturedFrame solid_frame(std::int32_t width, std::int32_t height, std::uint32_t rgb);
void fill_rect(CapturedFrame& frame, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t rgb);

// Answers the word list set for the colour of the image's top-left pixel
// (so a test paints each screen region its own colour), or for that colour
// and the image's exact size when one was set (regions that share a corner),
// an empty list otherwise, and records the size of every image it is handed.
class SimRecognizer final : public TextRecognizer {
 public:
  void set_words(std::uint32_t rgb, std::vector<OcrWord> words);
  void set_words(std::uint32_t rgb, std::int32_t width, std::int32_t height, std::vector<OcrWord> words);
  void clear_words();
  void set_error(std::optional<std::string> error);
  void set_max_image_dimension(int max) { max_ = max; }
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes();

  std::expected<std::vector<OcrWord>, std::string> recognize(const CapturedFrame& image) override;
  int max_image_dimension() const override { return max_; }

 private:
  std::mutex mu_;
  std::map<std::uint32_t, std::vector<OcrWord>> words_;
  std::map<std::tuple<std::uint32_t, std::int32_t, std::int32_t>, std::vector<OcrWord>> sized_words_;
  std::optional<std::string> error_;
  std::vector<std::pair<std::int32_t, std::int32_t>> sizes_;
  int max_ = 2600;
};

// Words of one line at the given boxes (x, y, w, h each).
std::vector<OcrWord> line_words(const std::vector<std::string>& texts, float x, float y, float h = 20);

}  // namespace qz::platform::sim
