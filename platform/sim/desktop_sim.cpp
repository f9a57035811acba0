#include "platform/sim/desktop_sim.h"

#include <algorithm>

namespace qz::platform::sim {

void SimDesktop::set_processes(std::vector<ProcessEntry> processes) {
  std::lock_guard lock(mu_);
  processes_ = std::move(processes);
}

void SimDesktop::set_windows(std::vector<SimWindow> windows) {
  std::lock_guard lock(mu_);
  windows_ = std::move(windows);
}

void SimDesktop::set_foreground(WindowHandle window) {
  std::lock_guard lock(mu_);
  foreground_ = window;
}

void SimDesktop::set_resize_error(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  resize_error_ = std::move(error);
}

SimWindow SimDesktop::window(WindowHandle handle) {
  std::lock_guard lock(mu_);
  auto* w = find(handle);
  return w ? *w : SimWindow{};
}

std::vector<std::pair<std::int32_t, std::int32_t>> SimDesktop::resizes() {
  std::lock_guard lock(mu_);
  return resizes_;
}

SimWindow* SimDesktop::find(WindowHandle handle) {
  for (auto& w : windows_)
    if (w.top.handle == handle) return &w;
  return nullptr;
}

int SimDesktop::process_walks() {
  std::lock_guard lock(mu_);
  return process_walks_;
}

int SimDesktop::window_walks() {
  std::lock_guard lock(mu_);
  return window_walks_;
}

std::vector<ProcessEntry> SimDesktop::processes() {
  std::lock_guard lock(mu_);
  ++process_walks_;
  return processes_;
}

std::optional<ProcessEntry> SimDesktop::process(std::uint32_t pid) {
  std::lock_guard lock(mu_);
  for (const auto& p : processes_)
    if (p.pid == pid) return p;
  return std::nullopt;
}

std::optional<TopWindow> SimDesktop::top_window(WindowHandle window) {
  std::lock_guard lock(mu_);
  auto* w = find(window);
  if (!w) return std::nullopt;
  return w->top;
}

std::vector<TopWindow> SimDesktop::top_level_windows(std::uint32_t only_pid) {
  std::lock_guard lock(mu_);
  ++window_walks_;
  std::vector<TopWindow> out;
  for (const auto& w : windows_)
    if (only_pid == 0 || w.top.pid == only_pid) out.push_back(w.top);
  return out;
}

WindowHandle SimDesktop::foreground_window() {
  std::lock_guard lock(mu_);
  return foreground_;
}

bool SimDesktop::is_minimized(WindowHandle window) {
  std::lock_guard lock(mu_);
  auto* w = find(window);
  return w && w->minimized;
}

std::optional<ScreenRect> SimDesktop::client_rect(WindowHandle window) {
  std::lock_guard lock(mu_);
  auto* w = find(window);
  if (!w || !w->client_readable) return std::nullopt;
  return w->client;
}

std::expected<ScreenRect, std::string> SimDesktop::outer_rect(WindowHandle window) {
  std::lock_guard lock(mu_);
  auto* w = find(window);
  if (!w) return std::unexpected(system_error_text("BadWindow (invalid Window parameter)", 3));
  const auto& c = w->client;
  return ScreenRect{c.x - w->frame[0], c.y - w->frame[2], c.w + w->frame[0] + w->frame[1],
                    c.h + w->frame[2] + w->frame[3]};
}

std::expected<void, std::string> SimDesktop::set_outer_size(WindowHandle window, std::int32_t w, std::int32_t h) {
  std::lock_guard lock(mu_);
  resizes_.emplace_back(w, h);
  if (resize_error_) return std::unexpected(*resize_error_);
  auto* sw = find(window);
  if (!sw) return std::unexpected(system_error_text("BadWindow (invalid Window parameter)", 3));
  sw->client.w = std::min(w - sw->frame[0] - sw->frame[1], sw->max_w);
  sw->client.h = std::min(h - sw->frame[2] - sw->frame[3], sw->max_h);
  return {};
}

std::uint32_t SimDesktop::window_pid(WindowHandle window) {
  std::lock_guard lock(mu_);
  auto* w = find(window);
  return w ? w->top.pid : 0;
}

void SimCapture::set(WindowHandle window, std::expected<CapturedFrame, std::string> frame) {
  std::lock_guard lock(mu_);
  frames_.insert_or_assign(window, std::move(frame));
  marks_of_[window] = ++last_mark_;
}

void SimCapture::drawn(WindowHandle window) {
  std::lock_guard lock(mu_);
  marks_of_[window] = ++last_mark_;
}

std::expected<CapturedFrame, std::string> SimCapture::capture(WindowHandle window) {
  auto marked = capture_marked(window);
  if (!marked) return std::unexpected(std::move(marked.error()));
  return std::move(marked->frame);
}

std::expected<WindowCapture::Marked, std::string> SimCapture::capture_marked(WindowHandle window) {
  std::lock_guard lock(mu_);
  ++calls_;
  auto it = frames_.find(window);
  if (it == frames_.end()) return std::unexpected("no such window");
  if (!it->second) return std::unexpected(it->second.error());
  std::optional<std::uint64_t> mark;
  if (marks_) mark = marks_of_[window];
  return Marked{*it->second, mark};
}

bool SimCapture::drawn_since(WindowHandle window, std::uint64_t mark) {
  std::lock_guard lock(mu_);
  auto it = marks_of_.find(window);
  return !marks_ || it == marks_of_.end() || it->second != mark;
}

CapturedFrame solid_frame(std::int32_t width, std::int32_t height, std::uint32_t rgb) {
  CapturedFrame f{width, height, {}};
  f.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  fill_rect(f, 0, 0, width, height, rgb);
  return f;
}

void fill_rect(CapturedFrame& frame, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
               std::uint32_t rgb) {
  for (std::int32_t row = std::max(0, y); row < std::min(frame.height, y + h); ++row)
    for (std::int32_t col = std::max(0, x); col < std::min(frame.width, x + w); ++col) {
      std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(row) * frame.width + col) * 4;
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
      p[3] = 255;
    }
}

void SimRecognizer::set_words(std::uint32_t rgb, std::vector<OcrWord> words) {
  std::lock_guard lock(mu_);
  words_[rgb] = std::move(words);
}

void SimRecognizer::set_words(std::uint32_t rgb, std::int32_t width, std::int32_t height, std::vector<OcrWord> words) {
  std::lock_guard lock(mu_);
  sized_words_[{rgb, width, height}] = std::move(words);
}

void SimRecognizer::clear_words() {
  std::lock_guard lock(mu_);
  words_.clear();
  sized_words_.clear();
}

void SimRecognizer::set_error(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  error_ = std::move(error);
}

std::vector<std::pair<std::int32_t, std::int32_t>> SimRecognizer::sizes() {
  std::lock_guard lock(mu_);
  return sizes_;
}

std::expected<std::vector<OcrWord>, std::string> SimRecognizer::recognize(const CapturedFrame& image) {
  std::lock_guard lock(mu_);
  sizes_.emplace_back(image.width, image.height);
  if (error_) return std::unexpected(*error_);
  if (image.pixels.size() < 4) return std::vector<OcrWord>{};
  std::uint32_t rgb = (std::uint32_t{image.pixels[2]} << 16) | (std::uint32_t{image.pixels[1]} << 8) | image.pixels[0];
  if (auto sized = sized_words_.find({rgb, image.width, image.height}); sized != sized_words_.end())
    return sized->second;
  auto it = words_.find(rgb);
  return it == words_.end() ? std::vector<OcrWord>{} : it->second;
}

std::vector<OcrWord> line_words(const std::vector<std::string>& texts, float x, float y, float h) {
  std::string line;
  for (const auto& t : texts) line += (line.empty() ? "" : " ") + t;
  std::vector<OcrWord> out;
  for (const auto& t : texts) {
    float w = 10.0f * static_cast<float>(t.size());
    out.push_back(OcrWord{t, line, x, y, w, h});
    x += w + 8;
  }
  return out;
}

}  // namespace qz::platform::sim
