#pragma once
// The desktop web shell: windows built from a configuration, each holding one
// web view over the program's embedded pages, the bridge between page
// scripts and native code, events to the pages, the tray icon, global
// shortcuts and the main loop. The Linux backend is GTK 3 + WebKitGTK 4.1 on
// X11, one file per concept in platform/linux/web_shell/ (main_loop, windows,
// page_scheme, bridge, tray, shortcuts, links); nothing here names a GUI type.
//
// Threads: every function here except `post_to_main`, `quit_main_loop`,
// `main_loop_ended` and the `BridgeReply` methods must be called on the main thread (the thread
// that called `gui_init`). Other threads post their work with `post_to_main`.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qz::platform {

// A rectangle in physical pixels, virtual-screen coordinates.
struct PixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t w = 0;
  std::int64_t h = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A band of colour the window draws, under its web view, until the page's
// first frame: the page's own background (its bars and columns) rather than
// one colour. In the page's pixels at zoom 1; a width or height of 0 reaches
// the window's far edge.
struct BackgroundBand {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::uint32_t rgb = 0;
};

struct WindowConfig {
  std::string label;  // "main", "overlay"
  std::string page;   // path under the embedded pages, e.g. "index.html"
  std::string title;
  int width = 800;  // logical pixels
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
  bool centered = false;
  bool decorations = true;
  bool resizable = true;
  bool transparent = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool focusable = true;
  bool shadow = true;
  std::uint32_t background_rgb = 0xffffff;  // used when not transparent
  // Drawn over background_rgb until the page's first frame, at the page's zoom.
  std::vector<BackgroundBand> background_bands;
  double background_zoom = 1.0;
  // Extra scripts injected at document start after the bridge (test probes).
  std::vector<std::string> extra_scripts;
  // The window can hold child views over its own view (the site view).
  bool child_views = false;
  // The window's web view (and with it its web process) is made and its page
  // loaded only when `load_window_page` asks for it (a page that would
  // otherwise compete with another window's first frame); until then the
  // window shows nothing of its own and events to it are dropped.
  bool load_later = false;
};

// One page call as the transport received it.
struct BridgeCall {
  std::string name;
  std::string args_json;  // the arguments as JSON text ("null" when the page gave none)
  bool bytes_payload = false;
  std::string window;  // label of the calling window
  std::string view;    // label of the calling view
  std::string url;     // the URL of the page in the calling view
};

// Answers one call exactly once, from any thread; the answer is carried to
// the main loop. A reply dropped without an answer rejects the call, so a
// page promise never hangs.
class BridgeReply {
 public:
  virtual ~BridgeReply() = default;
  virtual void resolve(std::string json_text) = 0;  // the answer as JSON text
  virtual void reject(std::string message) = 0;
};
using BridgeReplyPtr = std::shared_ptr<BridgeReply>;

enum class WindowEventKind { Moved, Resized, CloseRequested };

struct ShellHandlers {
  // A page's `invoke`; the reply must be answered exactly once.
  std::function<void(BridgeCall, BridgeReplyPtr)> on_call;
  // A page's `emit`: relayed by the shell to the windows it chooses.
  std::function<void(const std::string& from_label, const std::string& event, const std::string& payload_json)>
      on_page_emit;
  std::function<void(const std::string& label, WindowEventKind)> on_window_event;
  // A page's `openUrl`, and a link of a page that leads outside the program;
  // the failure's text when the browser could not be started.
  std::function<std::expected<void, std::string>(const std::string& url)> on_open_url;
};

// Initialises GTK on this thread (the main thread). The data folder keeps the
// web views' shared storage (local storage, caches). False when there is no
// display.
bool gui_init(int* argc, char*** argv);
// A message box for a start that ends before the program's windows exist
// (another copy holds the files, say): it opens the display itself and
// returns when the user closes the box. False when there is no display.
bool show_start_notice(const std::string& title, const std::string& text);
void set_shell_handlers(ShellHandlers handlers);
// True on the thread that called `gui_init`.
bool is_main_thread();
// The embedded pages: bytes that live as long as the process, their content
// type, and the Content-Security-Policy header sent with every answer.
struct PageAsset {
  std::string_view bytes;
  std::string content_type;
};
using AssetLookup = std::function<std::optional<PageAsset>(std::string_view path)>;
// Creates the one persistent web context shared by every view (so the windows
// share local storage and its "storage" events), keeping its data under
// `data_dir` (memory only when there is none), and serves the pages over the
// secure page scheme. Call once, before the first window.
void init_web_context(const std::optional<std::filesystem::path>& data_dir, AssetLookup assets,
                      std::string content_security_policy);

// Runs the main loop until `quit_main_loop`; answers the exit code. The X
// display going away ends the loop too (code DISPLAY_LOST_EXIT_CODE), so the
// orderly exit runs after it as after any request to end.
int run_main_loop();
void quit_main_loop(int code);  // any thread
inline constexpr int DISPLAY_LOST_EXIT_CODE = 1;
// SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill, Ctrl+C) each call
// `on_signal` with the signal's number on the main loop, never in the signal
// handler. From the first of them on, another one ends the process at once,
// so a player is never stuck behind an exit that does not end. A signal the
// program was started with set to be ignored (nohup) stays ignored.
void on_exit_signals(std::function<void(int signal)> on_signal);
// From now on SIGTERM, SIGINT and SIGHUP end the process at once: the orderly
// exit has begun (after the main loop ended), and a second request to end
// must not wait for it.
void end_at_once_on_exit_signals();
// True once `run_main_loop` has returned: work posted to the main loop is
// no longer run, so a thread waiting for it gives up at once.
bool main_loop_ended();
// Runs `work` on the main loop (any thread; never inline, so a caller holding
// a lock cannot deadlock).
void post_to_main(std::function<void()> work);
// Runs `work` on the main loop after `ms` milliseconds; it is called again
// after another `ms` as long as it answers true.
void add_main_timeout(unsigned ms, std::function<bool()> work);

// Calls `on_readable` on the main loop whenever `fd` has data (or a
// connection) waiting; the fd stays the caller's.
void watch_fd(int fd, std::function<void()> on_readable);

// Windows. Every function taking a label does nothing (or answers nothing)
// when no window has that label.
bool create_window(const WindowConfig& config);
bool window_exists(std::string_view label);
// Makes the web view of a window made with `load_later` and starts loading
// its page; nothing when its load has begun already.
void load_window_page(std::string_view label);
// Runs `work` on the main loop once the window's page has drawn its first
// frame after loading, as the page itself tells (two animation frames after
// its load event, or at that event when the window is not shown and draws
// nothing), and also once it never will: its load failed or its web process
// ended. Posted at once when that has happened already or there is no such
// window.
void after_first_frame(std::string_view label, std::function<void()> work);
void show_window(std::string_view label);
void hide_window(std::string_view label);
void minimize_window(std::string_view label);
// Shows a hidden window minimised, without taking the keyboard focus.
void show_window_minimized(std::string_view label);
void unminimize_window(std::string_view label);
void maximize_window(std::string_view label);
void focus_window(std::string_view label);
std::optional<bool> window_visible(std::string_view label);
std::optional<bool> window_minimized(std::string_view label);
std::optional<bool> window_maximized(std::string_view label);
std::optional<PixelRect> window_outer_rect(std::string_view label);  // physical pixels
std::optional<double> window_scale_factor(std::string_view label);
bool move_window(std::string_view label, std::int64_t x, std::int64_t y);  // physical pixels
bool resize_window(std::string_view label, std::int64_t w, std::int64_t h);
// Click-through outside the given rectangles (window coordinates, physical
// pixels); an empty list makes the whole window click-through.
void set_input_region(std::string_view label, const std::vector<PixelRect>& rects);
// Makes the union of the rectangles (window coordinates, physical pixels)
// both the window's input shape and its visible shape: outside them the
// window shows nothing and every click passes through to the window below.
// An empty list hides the whole window from the mouse and the eye.
void set_window_shape(std::string_view label, const std::vector<PixelRect>& rects);
// Called on the main loop once a shaped window has drawn its page for its
// latest shape and the display server has what it drew (for the tests that
// look at the screen): the window's label and that shape (window
// coordinates, physical pixels).
using ShapeDrawnListener = std::function<void(std::string_view label, const std::vector<PixelRect>& shape)>;
void on_shape_drawn(ShapeDrawnListener listener);
// Shows the window above the others without activating it.
void show_window_inactive(std::string_view label);
// The window's native handle (the X window id), the one the desktop's window
// lookups report; none before the window is realised.
std::optional<std::uint64_t> window_native_handle(std::string_view label);
// Returns once the display server has carried out every request sent so far.
void sync_display();
// The zoom of a window's view or a child view by its label; nothing for a
// view not made (yet): the program zooms only the site view, once it has made it.
void set_zoom(std::string_view label, double factor);
std::optional<std::string> view_url(std::string_view label);

// Delivers a named event with a JSON payload to the page of one view.
void emit_to_view(std::string_view label, std::string_view event, std::string_view payload_json);

// Monitors: work areas (without panels) in physical pixels, in the order the
// display lists them, and the primary monitor's.
std::vector<PixelRect> monitor_work_areas();
std::optional<PixelRect> primary_work_area();

// Tray icon with a flat menu of (id, label) items; activating an item calls
// `on_item` with its id on the main loop.
struct TrayItem {
  std::string id;
  std::string label;
};
std::expected<void, std::string> create_tray(const std::string& id, const std::string& title,
                                             const std::optional<std::filesystem::path>& icon_file,
                                             const std::vector<TrayItem>& items,
                                             std::function<void(const std::string& id)> on_item);
bool set_tray_menu(const std::string& id, const std::vector<TrayItem>& items);
// Whether the user can see and use the tray icon now: a StatusNotifier host
// took it, or a system tray is there for its fallback icon. False while the
// icon is not (yet) registered anywhere, and when no icon has this id.
bool tray_reachable(const std::string& id);
// Called on the main loop whenever the icon's StatusNotifier host comes or
// goes, with `tray_reachable` at that moment.
void set_tray_reachability_handler(const std::string& id, std::function<void(bool reachable)> on_change);

// Global shortcuts such as "alt+Backquote" or "alt+shift+Backquote", grabbed
// on the root window with the NumLock and CapsLock variants. `on_press` runs
// once per press (auto-repeat is suppressed) with the shortcut's text.
void set_shortcut_handler(std::function<void(const std::string& shortcut)> on_press);
std::expected<void, std::string> register_shortcut(const std::string& text);

// Draws the program icon, makes it every window's default icon and writes
// it as a PNG into `folder` for the tray (which wants a file). Answers the
// file's path, or none when it could not be written.
std::optional<std::filesystem::path> install_program_icon(const std::filesystem::path& folder);

// Opens an http or https URL in the system browser, without a shell.
std::expected<void, std::string> open_in_browser(const std::string& url);
// Shows a folder in the desktop's file manager.
std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder);
// True for an absolute http or https URL with a host.
bool is_web_url(std::string_view url);

// ---- the site view -----------------------------------------------------------
// A web view of remote pages laid over a window's own view: a web context of
// its own (storage and cookies in a private folder, nothing shared with the
// program's pages, no bridge), the defaults of WebKit for everything that
// widens what a page may do, and one script-message channel that only the
// top frame's isolated script can reach.
struct SiteViewConfig {
  std::string label;   // "optimizer"
  std::string parent;  // the window it lies in
  std::string url;     // the first address
  PixelRect bounds;    // in the parent's client area, physical pixels
  // Private storage (made with mode 0700); memory only when none.
  std::optional<std::filesystem::path> data_dir;
  // The site: its origin ("https://host[:port]") for the report channel, its
  // host and one server certificate trusted for it besides the system's.
  std::string site_origin;
  std::string site_host;
  std::optional<std::filesystem::path> certificate;
  // Sent as if by the server with every page of the view (added to the
  // page's own policy).
  std::string content_security_policy;
};

struct SiteViewHandlers {
  // A navigation of any frame (WebKit does not say which): true lets it
  // load. `user_click` is a link the user clicked. `screened`: the engine
  // stops, before its request is sent, every document of the top frame that
  // is not on the site's origin (which then meets `on_top_level` as a load
  // that got no answer) and every document of a sub-frame over plain http.
  std::function<bool(const std::string& url, bool user_click, bool screened)> on_request;
  // The top frame is about to show `url` (its answer came, or it could not
  // be reached): false keeps the page shown.
  std::function<bool(const std::string& url)> on_top_level;
  // A page asked for a new window (never created).
  std::function<void(const std::string& url)> on_new_window;
  // The top frame started (finished false) or finished loading `url`.
  std::function<void(const std::string& url, bool finished)> on_load;
  // The top frame could not reach a page of the site (`reason` is the
  // engine's text): a page of the program's own to show in its place, or
  // nothing for the engine's own error page.
  std::function<std::optional<std::string>(const std::string& url, const std::string& reason)> on_unreachable;
  // A message of the report channel: the origin the top frame's isolated
  // script saw, and the report as JSON text. Only messages whose origin is
  // the site's arrive here.
  std::function<void(const std::string& page_url, const std::string& report_json)> on_report;
};

std::expected<void, std::string> create_site_view(const SiteViewConfig& config, SiteViewHandlers handlers);
bool view_exists(std::string_view label);
std::expected<void, std::string> set_view_bounds(std::string_view label, const PixelRect& bounds);
std::expected<void, std::string> show_view(std::string_view label);
std::expected<void, std::string> hide_view(std::string_view label);
std::expected<void, std::string> navigate_view(std::string_view label, const std::string& url);
std::expected<void, std::string> reload_view(std::string_view label);
// Queues a script for the view's top frame (its main world); false when the
// view is not there. The page's result is not reported.
bool evaluate_in_view(std::string_view label, const std::string& script);

// The origin the embedded pages are served from.
inline constexpr std::string_view PAGE_SCHEME = "zeveru";
inline constexpr std::string_view PAGE_ORIGIN = "zeveru://app";

}  // namespace qz::platform
