#pragma once
// What the screen readers need of the platform, handed in so that tests can
// give them a scripted desktop, frames from files and a fake recogniser.

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/capture.h"
#include "platform/text_recognizer.h"
#include "platform/windows.h"
#include "src/screen/frames.h"
#include "src/screen/game_window.h"

namespace qz::app::screen {

struct ScreenPorts {
  std::shared_ptr<platform::WindowSystem> windows;
  std::shared_ptr<platform::WindowCapture> capture;
  std::shared_ptr<platform::TextRecognizer> ocr;
  CaptureProblems* problems = nullptr;  // the process's record when null
  // Unix milliseconds.
  std::function<std::uint64_t()> clock;
  // The program's follower of the game on `windows`; without it every look
  // is a fresh lookup.
  std::shared_ptr<GameWindowFinder> game;

  CaptureProblems& capture_problems_record() const;
  std::uint64_t now() const;
  GameWindow find_game() const;
};

// The desktop the whole program finds the game's window on: the X11
// desktop, unless a test probe put its own in place at start (before any
// thread asks) so that every reader of the game's screen, the automation and
// the overlay follow one fake game.
std::shared_ptr<platform::WindowSystem> game_desktop();
void set_game_desktop(std::shared_ptr<platform::WindowSystem> desktop);

// The program's one follower of the game on that desktop, shared by the
// overlay loop and the game_state command so that neither walks the
// machine's processes while the other knows the game.
std::shared_ptr<GameWindowFinder> game_window_finder();

// The real desktop: the game's desktop (above), X11 capture, Tesseract, the
// system clock.
ScreenPorts system_screen_ports();

}  // namespace qz::app::screen
