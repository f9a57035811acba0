#pragma once
// What the shell needs of the desktop: the main window, the game probe, the
// logon start entry, the tray, the web views' zoom and the file manager.
// The real backends live with the GTK shell and the reader; tests and the
// browser test host hand in their own. Every method may fail; a failure is
// a value (none, false or a text), never an exception.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qz::app::shell {

struct Point {
  std::int32_t x = 0, y = 0;
  bool operator==(const Point&) const = default;
};
struct Size {
  std::uint32_t w = 0, h = 0;
  bool operator==(const Size&) const = default;
};
// A monitor's work area (without the panels), physical pixels.
struct WorkArea {
  std::int32_t x = 0, y = 0;
  std::uint32_t w = 0, h = 0;
  bool operator==(const WorkArea&) const = default;
};

// The window "main". Queries answer none when they fail or when the window
// does not exist; actions answer false on failure.
class WindowPort {
 public:
  virtual ~WindowPort() = default;
  virtual bool exists() = 0;
  virtual std::optional<bool> visible() = 0;
  virtual std::optional<bool> minimized() = 0;
  virtual std::optional<bool> maximized() = 0;
  virtual std::optional<Point> outer_position() = 0;
  virtual std::optional<Size> outer_size() = 0;
  virtual std::optional<double> scale_factor() = 0;
  virtual std::vector<WorkArea> monitor_work_areas() = 0;
  virtual std::optional<WorkArea> primary_work_area() = 0;
  virtual bool move_to(Point p) = 0;
  virtual bool resize(Size s) = 0;
  virtual bool show() = 0;
  virtual bool hide() = 0;
  virtual bool minimize() = 0;
  virtual bool unminimize() = 0;
  virtual bool maximize() = 0;
  virtual bool focus() = 0;
};

// The whole program and its views.
class DesktopPort {
 public:
  virtual ~DesktopPort() = default;
  // Ends the event loop; the process exits with `code`.
  virtual void request_exit(int code) = 0;
  // Whether a web view with this label exists now ("optimizer" appears only
  // after the site view was first opened).
  virtual bool has_view(std::string_view label) = 0;
  // Sets a view's zoom; nothing when the view does not exist.
  virtual void set_view_zoom(std::string_view label, double zoom) = 0;
  // Rebuilds the tray menu in the language ("en" English, else Russian);
  // nothing when there is no tray icon.
  virtual void rebuild_tray_menu(std::string_view lang) = 0;
  // Whether the tray icon is where the user can reach it now (a tray host
  // took it). Without one a hidden window has no way back.
  virtual bool tray_shown() = 0;
  // Shows a folder in the file manager.
  virtual std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) = 0;
};

// The logon start entry (started with "--minimized").
class AutostartPort {
 public:
  virtual ~AutostartPort() = default;
  virtual std::expected<bool, std::string> enabled() = 0;
  virtual std::expected<void, std::string> set_enabled(bool on) = 0;
};

// The state of the game as a quick probe sees it, without a reader session.
struct GameNotRunning {};
struct GameLoading {
  std::uint32_t pid = 0;
};
struct GameUnavailable {
  std::uint32_t pid = 0;
  std::string reason;
};
struct GameUnknownBuild {
  std::uint32_t pid = 0;
  std::string build;
  std::optional<std::string> game_version;
};
struct GameReady {
  std::uint32_t pid = 0;
  std::string build;
  std::string game_version;
};
using GameStatus = std::variant<GameNotRunning, GameLoading, GameUnavailable, GameUnknownBuild, GameReady>;

class GameProbe {
 public:
  virtual ~GameProbe() = default;
  // Opens the game process just long enough to fingerprint its module and
  // closes it again; every failure is folded into the status.
  virtual GameStatus probe() = 0;
};

// The ports the shell is handed as one bundle.
struct ShellPorts {
  std::shared_ptr<WindowPort> window;
  std::shared_ptr<DesktopPort> desktop;
  std::shared_ptr<AutostartPort> autostart;
  std::shared_ptr<GameProbe> probe;

  // Ports for a program without a desktop yet: no window, no views, no
  // tray; the logon start entry and the game probe report that they are not
  // available.
  static ShellPorts absent();
};

}  // namespace qz::app::shell
