#pragma once
// The game's window: which process and window it is, where its client area
// lies on the screen, whether it is in front or minimised, and resizing it
// so that its client area gets a wanted size. Nothing here reads the game's
// memory or sends it input.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "core/clock.h"
#include "core/json.h"
#include "platform/windows.h"

namespace qz::app::screen {

using core::Json;
using platform::WindowHandle;

// The client area of a window in physical screen pixels.
using ClientRect = platform::ScreenRect;

// The game window's state at one moment.
struct GameWindow {
  ClientRect client;
  WindowHandle hwnd = 0;    // 0: no window
  std::uint32_t pid = 0;    // 0: no process
  bool running = false;     // a process of the game exists
  bool foreground = false;  // the window has the input focus
  bool minimized = false;
  bool operator==(const GameWindow&) const = default;
};

inline constexpr std::string_view GAME_EXE_NAME = "Raid.exe";
// The class of the Unity player's main window (under Wine the class may be
// another, and the first visible window of the process stands in).
inline constexpr std::string_view UNITY_WINDOW_CLASS = "UnityWndClass";

// {"x", "y", "w", "h"}
Json serialize_rect(const ClientRect& rect);
// {"running", "pid", "hwnd", "client", "foreground", "minimized"}
Json serialize_game_window(const GameWindow& window);

// The first running process (ascending pid) any of whose names equals one
// of `names` (ASCII letters without regard to case): its id and the name as
// found. A zombie of the same name is passed over, as the reader does.
std::optional<std::pair<std::uint32_t, std::string>> find_process_by_name(platform::WindowSystem& system,
                                                                          std::span<const std::string_view> names);

// The first visible window of `pid` with the Unity class, else the first
// visible window of `pid`, in the order given (topmost first).
std::optional<WindowHandle> pick_game_window(std::span<const platform::TopWindow> windows, std::uint32_t pid);

std::optional<ClientRect> game_client_rect(platform::WindowSystem& system, WindowHandle window);

// A fresh lookup of the game's process and window; never fails.
GameWindow find_game_window(platform::WindowSystem& system);

// The game's process and window followed from one look to the next, for the
// overlay loop five times a second and the pages' polls: the process found
// last is checked alone (still there, not a zombie, the same start time,
// still named like the game), and so is its window; the machine's processes
// are walked only while no game is known, at most once per SEARCH_PERIOD.
// A window that is not of the Unity class stands in only until a walk of the
// process's windows, every SEARCH_PERIOD, finds a better one; a process
// without a visible window has its windows walked on every look.
// Answers what find_game_window would, except that a game that starts is
// seen up to SEARCH_PERIOD later. Safe to share between threads.
class GameWindowFinder {
 public:
  static constexpr std::chrono::milliseconds SEARCH_PERIOD{5000};

  explicit GameWindowFinder(std::shared_ptr<platform::WindowSystem> system, core::Clock& clock = core::system_clock());
  GameWindow find();
  // While no game is known: how long until `find` walks the processes again
  // (zero when that is due now). None while a game is known, whose every
  // look is a check of its own process and window.
  std::optional<std::chrono::milliseconds> search_due_in();
  platform::WindowSystem& system() { return *system_; }

 private:
  struct Known {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
  };
  bool still_the_game(const Known& known);
  std::optional<Known> search();
  // The game's window and its state as looked at now (none without one).
  std::optional<WindowHandle> window_of(std::uint32_t pid, core::MonoTime now,
                                        std::optional<platform::WindowSystem::WindowState>& state);

  std::shared_ptr<platform::WindowSystem> system_;
  core::Clock& clock_;
  std::mutex mu_;
  std::optional<Known> process_;
  std::optional<core::MonoTime> last_search_;
  WindowHandle window_ = 0;
  bool window_final_ = false;  // of the Unity class: no better one to look for
  core::MonoTime windows_listed_{};
};

// True when the window belongs to this program; false for no window.
bool is_own_process_window(platform::WindowSystem& system, WindowHandle window);

using Sleep = std::function<void(std::chrono::milliseconds)>;
// Really sleeps.
void sleep_for(std::chrono::milliseconds time);

// The check of game_fit's size, done before any window is touched: the
// refusal {"ok": false, "error": "недопустимый размер"}, or none.
std::optional<Json> check_fit_size(std::int64_t w, std::int64_t h);

// The blocking work of game_fit: one resize of the game window so that its
// client area becomes w x h, then (after `settle`) the granted size.
Json fit_game_window(platform::WindowSystem& system, std::int32_t w, std::int32_t h, const Sleep& sleep = sleep_for);

}  // namespace qz::app::screen
