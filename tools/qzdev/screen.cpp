// qzdev screen IMAGE: what screen_state would answer if the image were the
// game window's client area: the screen watcher's reading of it, as JSON.

#include <iostream>

#include "core/calendar.h"
#include "core/json.h"
#include "platform/sim/desktop_sim.h"
#include "src/screen/watcher.h"
#include "tools/qzdev/command.h"

namespace {

int run(std::span<char*> args) {
  if (args.size() != 1) {
    std::cerr << "usage: qzdev screen IMAGE\n";
    return 2;
  }
  auto frame = qz::platform::load_image_file(args[0]);
  if (!frame) {
    std::cerr << "qzdev screen: " << frame.error() << "\n";
    return 1;
  }
  // A desktop where the game runs with this image in its window.
  auto desktop = std::make_shared<qz::platform::sim::SimDesktop>();
  desktop->set_processes({{1, {"Raid.exe"}}});
  qz::platform::sim::SimWindow window;
  window.top = {1, 1, true, "UnityWndClass"};
  window.client = {0, 0, frame->width, frame->height};
  desktop->set_windows({window});
  auto capture = std::make_shared<qz::platform::sim::SimCapture>();
  capture->set(1, std::move(*frame));
  qz::app::screen::CaptureProblems problems;
  qz::app::screen::ScreenStateStore store;
  std::atomic<std::uint64_t> wanted{qz::core::now_ms()};
  qz::app::screen::ScreenWatcher watcher(
      qz::app::screen::ScreenPorts{desktop, capture, qz::platform::tesseract_recognizer(), &problems,
                                   [] { return qz::core::now_ms(); }, nullptr},
      [] { return true; }, store, wanted);
  watcher.tick();
  if (auto problem = problems.last()) std::cerr << "qzdev screen: " << problem->cause << "\n";
  std::cout << qz::core::write_pretty(qz::app::screen::serialize_screen_state(store.get())) << "\n";
  return 0;
}

qzdev::Registration reg("screen", "what screen_state would answer for an image as the game window, as JSON", run);

}  // namespace
