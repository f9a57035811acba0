#pragma once
// What the GTK backend's files share: the page handlers, the web context that
// serves the embedded pages, and the windows. One process-wide instance,
// touched on the main thread only (the exit code excepted).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/web_shell/drawing.h"
#include "platform/web_shell.h"

namespace qz::platform::gtk {

struct ShellWindow {
  std::string label;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* layers = nullptr;  // a GtkOverlay over the view when the window holds child views
  int last_x = INT32_MIN, last_y = INT32_MIN, last_w = -1, last_h = -1;
  bool clicked_in_place = false;  // a button went down and the pointer has not moved since
  // The user may not resize the window: its size is held by the window
  // manager's size hints (minimum = maximum) rather than by GTK's fixed size.
  bool fixed_size = false;
  // What the window draws under its view until the page's first frame.
  std::uint32_t background_rgb = 0;
  std::vector<BackgroundBand> background_bands;
  double background_zoom = 1.0;
  std::string page;             // its page, under the embedded pages
  bool page_requested = false;  // its load has been asked for
  // Made with load_later: the view is made, from this, when its page is to
  // load (until then `view` is null).
  std::unique_ptr<WindowConfig> later;
  // The page has drawn its first frame, or never will (see after_first_frame).
  bool first_frame_passed = false;
  std::vector<std::function<void()>> after_first_frame;
  // A shaped window: the shape (logical pixels) its view last drew its page
  // afresh for, and whether the view now stands one pixel narrower than the
  // window (see set_window_shape).
  std::vector<ShapeRect> fresh_shape;
  bool view_narrowed = false;
  bool allocated_narrowed = false;  // the width the view last got
  // Its shape (physical pixels); its last change waits for the view's new
  // size (when it was given one) and then for the view to draw.
  std::vector<PixelRect> shape;
  cairo_region_t* shown_region = nullptr;  // the shape in force (logical pixels)
  // Hidden wholly from a change of its size until it has the new size (see
  // resize_window).
  bool shape_hidden = false;
  bool shape_awaits_size = false;
  bool shape_awaits_draw = false;
};

// A child view laid over a window's own view (the site view).
struct ShellChildView {
  std::string label;
  ShellWindow* parent = nullptr;
  WebKitWebView* view = nullptr;
  SiteViewHandlers handlers;
  std::string site_origin;
  bool load_failed = false;  // the top frame's current load failed or was refused
  // The engine's screen of document loads is in force (see site_view.cpp).
  bool screened = false;
  // The program's own page for an unreachable site: asked for, then shown
  // (from the next load's start until another load starts).
  enum class Unreachable { Not, Asked, Shown } unreachable = Unreachable::Not;
  // Where the view lies in its window, logical pixels: the window's layers
  // give it exactly this (see site_view.cpp).
  GdkRectangle place{0, 0, 1, 1};
};

struct ShellState {
  ShellHandlers handlers;
  WebKitWebContext* context = nullptr;
  AssetLookup assets;
  std::string csp;
  std::vector<std::unique_ptr<ShellWindow>> windows;
  std::vector<std::unique_ptr<ShellChildView>> child_views;
  WebKitWebContext* site_context = nullptr;  // the child views' own context
  std::atomic<int> exit_code{0};
};

ShellState& shell_state();

// The window with this label, or null.
ShellWindow* find_window(std::string_view label);

// The child view with this label, or null.
ShellChildView* find_child_view(std::string_view label);
// The web view of a window or child view with this label, or null.
WebKitWebView* find_any_view(std::string_view label);

// The window's page has drawn its first frame or never will: the work
// waiting for it is posted to the main loop, once.
void first_frame_passed(ShellWindow* w);

// Makes `region` (logical pixels; taken) the shaped window's visible shape.
void show_shape(ShellWindow* w, cairo_region_t* region);

// The window's device scale (1 on an ordinary screen, 2 on a doubled one).
int scale_of(ShellWindow* w);

}  // namespace qz::platform::gtk
