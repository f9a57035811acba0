#pragma once
// A game on the simulated desktop for the engine's tests: the game's process
// and window, screens of recognised words that change when a tap lands on a
// caption or Esc is pressed, and the input device's ports over the simulated
// input with its virtual clock.

#include <cstdlib>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/sim/desktop_sim.h"
#include "platform/sim/input_sim.h"
#include "src/automation/window_input.h"

namespace qz::test {

using platform::OcrWord;
using platform::ScreenPoint;
using platform::ScreenRect;
using platform::sim::InputAction;

// Answers the words of the screen the game shows now, whatever the image.
class ScriptedScreen final : public platform::TextRecognizer {
 public:
  std::map<std::string, std::vector<OcrWord>> screens;
  std::map<std::string, std::vector<OcrWord>> regions;  // words of region reads, by screen
  std::string current;
  int full_reads = 0, region_reads = 0;
  bool fail = false;  // throws, as a broken engine might
  // Called with the screen just read (under the lock); a name answered is shown from the next read on.
  std::function<std::optional<std::string>(const std::string&)> after_read;
  int full_w = 320;  // the width of the whole captured client area

  std::expected<std::vector<OcrWord>, std::string> recognize(const platform::CapturedFrame& image) override {
    std::lock_guard lock(mu);
    if (fail) throw std::runtime_error("boom");
    if (image.width == full_w) {
      ++full_reads;
      auto words = screens[current];
      // A screen that changes right after it was seen, between two reads.
      if (after_read)
        if (auto next = after_read(current)) current = *next;
      return words;
    }
    ++region_reads;
    return regions[current];
  }
  int max_image_dimension() const override { return 4000; }
  std::mutex mu;
};

// A line of words at (x, y), 12 px a byte... of each word's characters, 8 px apart.
inline std::vector<OcrWord> words_at(const std::string& text, float x, float y, float h = 24) {
  std::vector<OcrWord> out;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::size_t chars = 0;
    for (unsigned char c : word) chars += (c & 0xC0) != 0x80;
    const float w = 14.0f * static_cast<float>(chars);
    out.push_back(OcrWord{word, text, x, y, w, h});
    x += w + 10;
    word.clear();
  };
  for (char c : text) {
    if (c == ' ')
      flush();
    else
      word += c;
  }
  flush();
  return out;
}

struct SimGame {
  static constexpr platform::WindowHandle GAME = 0x500;
  static constexpr platform::WindowHandle OTHER = 0x700;
  static constexpr platform::WindowHandle OWN = 0x900;

  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  std::shared_ptr<platform::sim::SimCapture> capture = std::make_shared<platform::sim::SimCapture>();
  std::shared_ptr<ScriptedScreen> screen = std::make_shared<ScriptedScreen>();
  std::shared_ptr<platform::sim::SimInput> input = std::make_shared<platform::sim::SimInput>();
  ScreenRect client{100, 50, 1280, 720};
  std::mt19937_64 rng{33};
  // Screen changes: (screen, caption word) -> next screen when a tap lands on that word's box.
  std::map<std::pair<std::string, std::string>, std::string> on_tap;
  std::map<std::string, std::string> on_esc;
  // Game logic of a tap on a caption word: runs after the screen change above.
  std::map<std::pair<std::string, std::string>, std::function<void()>> on_tap_do;
  // A swipe (the button released away from where it went down): the travel
  // in client pixels, negative leftwards and upwards; and wheel notches (+1
  // scrolls the content down). Neither counts as a tap.
  std::function<void(int dx, int dy)> on_drag;
  std::function<void(int notch)> on_wheel;
  // The battle tracker's report and the counters document the ports answer.
  core::Json memory = nullptr;
  core::Json counters = nullptr;
  // Taps that landed (client pixels) and on which screen.
  std::vector<std::pair<std::string, ScreenPoint>> taps;
  bool activation_works = true;
  ScreenPoint down_at{0, 0};

  SimGame() {
    desktop->set_processes({{100, {"Raid.exe"}}, {777, {"quorvane"}}});
    set_windows();
    desktop->set_foreground(GAME);
    // The scripted recogniser ignores the image: a small one keeps each read cheap.
    capture->set(GAME, platform::sim::solid_frame(screen->full_w, 180, 0x203040));
    input->on_activation([this](platform::WindowHandle w) {
      if (activation_works) desktop->set_foreground(w);
    });
    input->on_action([this](const InputAction& a) { react(a); });
  }

  void set_windows(bool minimized = false) {
    platform::sim::SimWindow game;
    game.top = {GAME, 100, true, "UnityWndClass"};
    game.client = client;
    game.minimized = minimized;
    platform::sim::SimWindow other;
    other.top = {OTHER, 200, true, "Other"};
    platform::sim::SimWindow own;
    own.top = {OWN, 777, true, "Quorvane"};
    desktop->set_windows({game, other, own});
  }

  void show(const std::string& name) {
    std::lock_guard lock(screen->mu);
    screen->current = name;
  }
  std::string showing() {
    std::lock_guard lock(screen->mu);
    return screen->current;
  }

  // Runs `fn` once `ms` of virtual time have passed from now.
  void after(std::uint64_t ms, std::function<void()> fn) { input->at(input->now_us() + ms * 1000, std::move(fn)); }

  void set_memory(core::Json value) {
    std::lock_guard lock(screen->mu);
    memory = std::move(value);
  }
  void set_counters(core::Json value) {
    std::lock_guard lock(screen->mu);
    counters = std::move(value);
  }

  void react(const InputAction& a) {
    if (a.kind == InputAction::Kind::Down) {
      down_at = a.at;
      return;
    }
    if (a.kind == InputAction::Kind::WheelToward || a.kind == InputAction::Kind::WheelAway) {
      if (on_wheel) on_wheel(a.kind == InputAction::Kind::WheelToward ? 1 : -1);
      return;
    }
    if (a.kind == InputAction::Kind::Up && std::abs(a.at.y - down_at.y) + std::abs(a.at.x - down_at.x) > 20) {
      if (on_drag) on_drag(a.at.x - down_at.x, a.at.y - down_at.y);
      return;
    }
    if (a.kind == InputAction::Kind::EscUp) {
      auto it = on_esc.find(showing());
      if (it != on_esc.end()) show(it->second);
      return;
    }
    if (a.kind != InputAction::Kind::Up) return;
    const ScreenPoint p{a.at.x - client.x, a.at.y - client.y};
    const std::string now = showing();
    taps.emplace_back(now, p);
    std::vector<OcrWord> words;
    {
      std::lock_guard lock(screen->mu);
      words = screen->screens[now];
    }
    for (const auto& w : words)
      if (p.x >= w.x && p.x <= w.x + w.w && p.y >= w.y && p.y <= w.y + w.h) {
        auto it = on_tap.find({now, w.text});
        auto fn = on_tap_do.find({now, w.text});
        if (it == on_tap.end() && fn == on_tap_do.end()) break;  // as a tap anywhere
        if (it != on_tap.end()) show(it->second);
        if (fn != on_tap_do.end()) fn->second();
        return;
      }
    auto it = on_tap.find({now, "*"});  // a tap anywhere
    if (it != on_tap.end()) show(it->second);
    auto fn = on_tap_do.find({now, "*"});
    if (fn != on_tap_do.end()) fn->second();
  }

  app::automation::DevicePorts ports(app::automation::OverlayPort overlay = {}) {
    app::automation::DevicePorts p;
    p.screen.windows = desktop;
    p.screen.capture = capture;
    p.screen.ocr = screen;
    p.screen.clock = [] { return std::uint64_t{1'700'000'000'000}; };
    p.input = input;
    p.uniform = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); };
    p.overlay = std::move(overlay);
    p.battle = [this] {
      std::lock_guard lock(screen->mu);
      return memory;
    };
    p.game_state = [this] {
      std::lock_guard lock(screen->mu);
      return counters;
    };
    return p;
  }

  // The virtual time in ms.
  std::uint64_t now_ms() { return input->now_us() / 1000; }
};

}  // namespace qz::test
