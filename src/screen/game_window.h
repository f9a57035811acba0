#pragma once
// The game's window: which process and window it is, where its client area
// lies on the screen, whether it is in front or minimised, and resizing it
// so that its client area gets a wanted size. Nothing here reads the game's
// memory or sends it input.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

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
