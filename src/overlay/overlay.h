#pragma once
// The overlay over the game: a transparent window kept exactly on the game's
// client area, shown only while the game (or the overlay itself, or in edit
// mode any window of this program) is in front, and click-through except on
// the page's hit rectangles, which make both its input and its visible shape.
//
// Threads: the overlay loop (`tick`), the main loop (commands, shortcuts),
// the automation engine (hit tests, taps) and the screen watcher
// (`visible_now`). The placement state and the hit-rectangle list are two
// locks never held together. Window work is handed to the window's port,
// which carries it to the main loop in call order and never waits there, so
// the loop may hand it over while it holds the placement lock.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "core/exit_list.h"
#include "core/periodic_worker.h"
#include "platform/windows.h"
#include "src/screen/game_window.h"
#include "src/shell/args.h"
#include "src/shell/events.h"

namespace qz::app::overlay {

using platform::WindowHandle;
using screen::ClientRect;
using screen::GameWindow;
using shell::HitRect;

// One rectangle of the overlay's region, physical pixels from the window's
// top-left corner.
using RegionRect = platform::ScreenRect;

// Half away from zero, clamped to the signed 32-bit range; NaN gives 0.
std::int32_t round_coord(double v);

// The union of the boxes as rectangles: each box covers round(x) to
// round(x + w) + 1 and round(y) to round(y + h) + 1 (its far edges
// included), with corners cut as quarter ellipses round(2 r) wide and high.
// Only the part inside (0, 0, clip_w, clip_h) is kept, which bounds the
// work by the window's size.
std::vector<RegionRect> region_rects(std::span<const HitRect> boxes, std::int32_t clip_w, std::int32_t clip_h);

// What the overlay needs of its window. Everything but `exists` and `handle`
// is carried out later on the main loop, in call order; the calls return at
// once.
class OverlayWindow {
 public:
  virtual ~OverlayWindow() = default;
  virtual bool exists() = 0;
  // The window's native handle; 0 while unknown.
  virtual WindowHandle handle() = 0;
  // Moves and sizes the window onto a rectangle of the screen.
  virtual void place(ClientRect rect) = 0;
  // Shows the window above every other without activating it.
  virtual void show() = 0;
  virtual void hide() = 0;
  // Makes the rectangles the window's input and visible shape (empty: it
  // shows nothing and every click passes through). `applied`, when given, is
  // called once the display server has the new shape.
  virtual void set_region(std::vector<RegionRect> rects, std::function<void()> applied = {}) = 0;
  // A game window is there for the overlay to lie over: the window's page
  // is wanted from now on (until then nothing it shows can be seen, so it
  // need not be loaded). Called on every tick that finds one.
  virtual void wanted() {}
};

struct OverlayState {
  ClientRect client;  // the game client rectangle the window was last placed on
  bool visible = false;
  bool operator==(const OverlayState&) const = default;
};

class Overlay {
 public:
  static constexpr std::int32_t MIN_GAME_WIDTH = 201;
  // How long a tap waits for the display server to take the empty region.
  static constexpr std::chrono::milliseconds TAP_CONFIRM_WAIT{1000};

  explicit Overlay(shell::Events& events);

  // The game's follower (its desktop is the one the overlay looks at) and
  // the overlay's window; set once before the loop starts (until then the
  // loop finds no window). With a desktop alone the overlay follows the
  // game on it with a follower of its own.
  void attach(std::shared_ptr<screen::GameWindowFinder> game, std::shared_ptr<OverlayWindow> window);
  void attach(std::shared_ptr<platform::WindowSystem> desktop, std::shared_ptr<OverlayWindow> window);

  // One placement step of the overlay loop. "game-state" goes to the pages
  // only when it differs from the last one sent (they ask game_state when
  // they load): an unchanged desktop costs no work in them. Answers the wait
  // before the next step: the loop's period while a game is known, else
  // until the game is next looked for (nothing can show the overlay
  // without a game window).
  std::chrono::milliseconds tick();

  // Recomputes the region from the state, the list and the flags; nothing
  // while the overlay is hidden.
  void apply_region();
  // True when the screen point lies on a box of the shown overlay (edges
  // included, corners not rounded); false during a tap.
  bool hit_test(std::int32_t screen_x, std::int32_t screen_y);
  bool visible_now();
  OverlayState state();
  std::vector<HitRect> hit_rects();

  // overlay_edit and its shortcut.
  void set_edit(bool on);
  // overlay_hit_rects: replaces the list whole.
  void set_hit_rects(std::vector<HitRect> rects);

  // Around a synthetic click through the overlay: the region is emptied and
  // the display server has the empty region when `begin_tap` answers true
  // (false: not confirmed in time; the click would reach the overlay).
  // `end_tap` restores the region.
  bool begin_tap();
  void end_tap();

 private:
  std::shared_ptr<screen::GameWindowFinder> game();
  std::shared_ptr<OverlayWindow> window();
  void apply_region_with(std::function<void()> applied);

  shell::Events& events_;
  std::mutex attach_mu_;
  std::shared_ptr<screen::GameWindowFinder> game_;
  std::shared_ptr<OverlayWindow> window_;

  std::mutex state_mu_;
  OverlayState state_;
  std::optional<GameWindow> state_sent_;  // the last "game-state" handed to the pages
  std::mutex rects_mu_;
  std::vector<HitRect> rects_;
  // Held from reading the state to handing the region over, so that regions
  // reach the window in the order they were computed.
  std::mutex region_mu_;
};

// The program's overlay, for threads that are not handed it (the automation
// engine); none until the overlay commands are registered.
std::shared_ptr<Overlay> overlay_handle();
void set_overlay_handle(std::shared_ptr<Overlay> overlay);

// The overlay loop: `tick` every 200 ms while a game is known (with none,
// at the pace of the game search), the wait first, on a periodic worker
// until this object goes or an orderly exit stops it.
class OverlayThread {
 public:
  static constexpr std::chrono::milliseconds PERIOD{200};

  explicit OverlayThread(Overlay& overlay, core::Clock& clock = core::system_clock());
  OverlayThread(const OverlayThread&) = delete;
  OverlayThread& operator=(const OverlayThread&) = delete;

  void start();
  void stop() { worker_.stop(); }
  // One round: the overlay's tick, a failure logged; answers the tick's
  // wait (the period after a failure).
  std::chrono::milliseconds round();

 private:
  Overlay& overlay_;
  core::PeriodicWorker worker_;
  core::ExitList::Registration on_exit_;
};

}  // namespace qz::app::overlay
