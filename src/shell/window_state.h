#pragma once
// The main window's remembered place (window.json beside settings.json), the
// rule that restores it at start only where a monitor can show it, and the
// window's show, save and close behaviour.
//
// window.json: {"x":100,"y":80,"w":1040,"h":720,"max":false}, compact, no
// line break. Reading takes an object with all five keys (others ignored) or
// an array of the five values; x and y are signed 32-bit, w and h unsigned
// 32-bit, max a boolean; anything else makes the file unreadable.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/shell/ports.h"

namespace qz::app::shell {

class SettingsStore;

struct WinState {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool max = false;
  bool operator==(const WinState&) const = default;
};

std::optional<WinState> parse_win_state(std::string_view text);
std::string win_state_text(const WinState& state);

// The configured minimum of "main", logical pixels.
inline constexpr std::uint32_t MAIN_MIN_WIDTH = 860;
inline constexpr std::uint32_t MAIN_MIN_HEIGHT = 600;

struct RestoreInput {
  std::optional<WinState> saved;          // window.json, none when missing or unreadable
  std::optional<double> scale;            // the window's scale factor
  std::vector<WorkArea> work_areas;       // in the order the system lists them
  std::optional<WorkArea> primary;        // the primary monitor's work area
  std::optional<Point> current_position;  // the configured (centred) place
  std::optional<Size> current_size;
};

struct RestorePlan {
  std::optional<Point> move_to;  // with resize_to: what to apply to the window
  std::optional<Size> resize_to;
  std::optional<WinState> store;  // the new saved geometry
  bool maximize_on_show = false;
};

// The first work area the saved rectangle's top strip lies on well enough:
// horizontally at least min(w, 120) pixels, vertically the whole strip of
// min(h, 24) pixels.
std::optional<WorkArea> find_visible_monitor(const std::vector<WorkArea>& areas, const WinState& rect);

// The restore rule, as a pure function; all arithmetic in 64 bits.
RestorePlan plan_restore(const RestoreInput& input);

// Runs `work` after `delay` on the thread that owns the window, and again
// after another `delay` for as long as it answers true. The program hands in
// a main-loop timeout; tests hand in a fake clock.
using RepeatingTimer = std::function<void(std::chrono::milliseconds delay, std::function<bool()> work)>;

// The main window's geometry state and behaviour, shared by the setup step,
// the tray, window events and the window_action command.
class WindowGeometry {
 public:
  explicit WindowGeometry(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

  const std::optional<std::filesystem::path>& path() const { return file_; }
  std::optional<WinState> saved() const;
  bool maximize_on_show() const { return maximize_on_show_.load(); }

  // At start, before "main" is first shown: reads window.json and applies
  // the restore rule (or keeps the configured centred place).
  void apply_saved_geometry(WindowPort& window);
  // On a showing: maximises once when window.json said so.
  void restore_main_geometry(WindowPort& window);
  // Tray "open", tray click, second launch.
  void show_main_window(WindowPort& window);
  // Takes a sample of the window (when visible and not minimised) and writes
  // window.json from the saved geometry.
  void save_window_state(WindowPort& window);
  // Saves, then hides "main" (close_to_tray; minimises it while no tray icon
  // is shown) or ends the program.
  void close_main_window(WindowPort& window, SettingsStore& settings, DesktopPort& desktop);
  // A move or resize of "main": counts it and, unless it is already waiting,
  // arms the saver's timer. Each time the timer fires the saver looks whether
  // the window moved since: if so it waits another quiet period, if not it
  // writes window.json. A burst of moves thus ends in one write, between one
  // and two quiet periods after the last move. Without a timer (no main loop
  // to wait on) the move is saved at once.
  void on_moved(std::shared_ptr<WindowPort> window);
  bool saver_running() const { return saver_running_.load(); }

  std::chrono::milliseconds quiet_period{700};
  RepeatingTimer timer;

 private:
  std::optional<std::filesystem::path> file_;
  mutable std::mutex mutex_;
  std::optional<WinState> saved_;
  std::atomic<bool> maximize_on_show_{false};
  bool saver_tick(WindowPort& window);

  std::atomic<std::uint64_t> moves_{0};
  std::atomic<std::uint64_t> noted_moves_{0};
  std::atomic<bool> saver_running_{false};
};

}  // namespace qz::app::shell
