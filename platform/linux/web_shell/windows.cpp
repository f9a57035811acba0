// Windows: each a GTK toplevel holding one web view over the embedded pages,
// built from its configuration; their geometry in physical pixels; their
// move, resize and close events; and the monitors' work areas.

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/ui_log.h"
#include "platform/linux/web_shell/bridge.h"
#include "platform/linux/web_shell/drawing.h"
#include "platform/linux/web_shell/page_scheme.h"
#include "platform/linux/web_shell/state.h"
#include "platform/web_shell.h"

namespace qz::platform {

using gtk::find_window;
using gtk::scale_of;
using gtk::shell_state;
using gtk::ShellWindow;

namespace {

// Turns a feature of the web engine on or off by its name; a name this
// version of the engine does not know is logged once and left.
void set_engine_feature(WebKitSettings* settings, const char* name, bool on) {
  WebKitFeatureList* all = webkit_settings_get_all_features();
  bool found = false;
  for (gsize i = 0; i < webkit_feature_list_get_length(all) && !found; ++i) {
    WebKitFeature* feature = webkit_feature_list_get(all, i);
    if (std::string_view(webkit_feature_get_identifier(feature)) == name) {
      webkit_settings_set_feature_enabled(settings, feature, on);
      found = true;
    }
  }
  webkit_feature_list_unref(all);
  static bool told = false;
  if (!found && !std::exchange(told, true))
    core::log_diag(std::string("the web engine has no feature ") + name + " to turn " + (on ? "on" : "off"));
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (w->shape_hidden) {
    // The window has its new size: its shape shows again, drawn whole at
    // the next frame.
    w->shape_hidden = false;
    gtk::show_shape(w, w->shown_region);
    gtk_widget_queue_draw(w->window);
  }
  bool moved = e->x != w->last_x || e->y != w->last_y;
  bool resized = e->width != w->last_w || e->height != w->last_h;
  w->last_x = e->x;
  w->last_y = e->y;
  w->last_w = e->width;
  w->last_h = e->height;
  if (shell_state().handlers.on_window_event) {
    if (moved) shell_state().handlers.on_window_event(w->label, WindowEventKind::Moved);
    if (resized) shell_state().handlers.on_window_event(w->label, WindowEventKind::Resized);
  }
  return FALSE;
}

// A compositing manager that starts or ends changes what a shaped window
// must show: each shaped window takes its shape again and is drawn whole.
void on_composited_changed(GdkScreen*, gpointer) {
  for (auto& w : shell_state().windows) {
    if (!w->shown_region || w->shape_hidden) continue;
    gtk::show_shape(w.get(), w->shown_region);
    gtk_widget_queue_draw(w->window);
  }
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  // The program decides what closing means (hide to the tray or end).
  if (shell_state().handlers.on_window_event)
    shell_state().handlers.on_window_event(w->label, WindowEventKind::CloseRequested);
  return TRUE;
}

// A transparent window starts every frame from clear pixels: the web view
// draws its page over what is there, so a place a widget left would keep
// showing the widget.
gboolean clear_transparent(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void set_source(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0);
}

// An opaque window shows the page's own background from the moment it maps,
// until the web view has drawn its first frame: its colour and its bands
// (the theme's light grey would flash under a dark page for as long as the
// page takes to start, and one colour alone reads as an empty window).
gboolean paint_background(GtkWidget* widget, cairo_t* cr, gpointer data) {
  const auto* w = static_cast<const ShellWindow*>(data);
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  set_source(cr, w->background_rgb);
  cairo_paint(cr);
  const double width = gtk_widget_get_allocated_width(widget);
  const double height = gtk_widget_get_allocated_height(widget);
  const double z = w->background_zoom;
  for (const auto& b : w->background_bands) {
    const double x = b.x * z, y = b.y * z;
    set_source(cr, b.rgb);
    cairo_rectangle(cr, x, y, b.width > 0 ? b.width * z : width - x, b.height > 0 ? b.height * z : height - y);
    cairo_fill(cr);
  }
  cairo_restore(cr);
  return FALSE;
}

// The view lets the window's background show through until its page has
// loaded (an empty view would draw one colour over it), then draws its own.
void on_view_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  const auto rgb = static_cast<const ShellWindow*>(data)->background_rgb;
  GdkRGBA bg = {((rgb >> 16) & 0xff) / 255.0, ((rgb >> 8) & 0xff) / 255.0, (rgb & 0xff) / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &bg);
  g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_view_loaded), data);
}

// No tooltip comes up after a click until the pointer moves again, as with
// the desktop's own controls. The web engine hands the view the tooltip of
// what is under the pointer some moments after the pointer got there; when
// the click came first (a quick move and click) the tooltip of the button
// clicked used to show over what the click had opened, such as a dialog's
// close button, until the pointer moved.
gboolean on_view_press(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->clicked_in_place = true;
  return FALSE;
}
gboolean on_view_motion(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<ShellWindow*>(data)->clicked_in_place = false;
  return FALSE;
}
gboolean on_view_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*, gpointer data) {
  if (!static_cast<ShellWindow*>(data)->clicked_in_place) return FALSE;
  g_signal_stop_emission_by_name(view, "query-tooltip");
  return FALSE;
}

// A page that cannot draw: what waits for its first frame goes ahead.
gboolean on_view_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  gtk::first_frame_passed(static_cast<ShellWindow*>(data));
  return FALSE;
}
void on_view_process_ended(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  gtk::first_frame_passed(static_cast<ShellWindow*>(data));
}

// A shaped window's view: its new size after a change of the window's
// shape, then its first drawing after that (see set_window_shape).
void on_view_allocated(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  w->allocated_narrowed = w->view_narrowed;
  w->shape_awaits_size = false;
}
ShapeDrawnListener& shape_drawn_listener() {
  static ShapeDrawnListener listener;
  return listener;
}
gboolean on_view_drawn(GtkWidget*, cairo_t*, gpointer data) {
  auto* w = static_cast<ShellWindow*>(data);
  if (!w->shape_awaits_draw || w->shape_awaits_size) return FALSE;
  w->shape_awaits_draw = false;
  if (shape_drawn_listener()) {
    post_to_main([label = w->label, shape = w->shape] {
      // What the window drew has reached the display server.
      sync_display();
      if (shape_drawn_listener()) shape_drawn_listener()(label, shape);
    });
  }
  return FALSE;
}

void load_page(ShellWindow* w, const std::string& page) {
  if (std::exchange(w->page_requested, true)) return;
  std::string url = std::string(PAGE_ORIGIN) + "/" + page;
  webkit_web_view_load_uri(w->view, url.c_str());
}

int to_logical(std::int64_t v, int scale) {
  std::int64_t l = v / scale;
  return static_cast<int>(std::clamp<std::int64_t>(l, INT32_MIN / 2, INT32_MAX / 2));
}

// The window's web view, over the embedded pages, with the bridge.
void make_view(ShellWindow* w, const WindowConfig& config) {
  WebKitUserContentManager* ucm = gtk::new_bridge_content(config, w);

  w->view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_state().context, "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // A page's copy command fills the clipboard the user pastes with Ctrl+V
  // (without it only the selection, the primary one, holds the text).
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (config.transparent) {
    g_signal_connect(w->view, "size-allocate", G_CALLBACK(on_view_allocated), w);
    g_signal_connect_after(w->view, "draw", G_CALLBACK(on_view_drawn), w);
    // WebKit's accelerated compositing hands its frames to the window
    // through GL, which in a window of the alpha visual shows nothing on
    // every desktop tried (with or without a compositing manager): the page
    // is drawn in software there instead.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  } else if (gtk::chosen_web_drawing() == gtk::WebDrawing::Cpu) {
    // Drawing on the CPU, an area that scrolls on the compositor is a layer
    // of its own: its tiles are drawn, copied into textures and composited
    // through the software GL driver, with shaders of their own to compile.
    // The main page's scrolling main area held its first frame back by some
    // 50 ms that way. Scrolled on the page's thread, the area is drawn with
    // the rest of the page, and a scroll step redraws it on the CPU, which
    // this drawing does for every change anyway.
    set_engine_feature(settings, "AsyncOverflowScrolling", false);
  }
  GdkRGBA bg;
  if (config.transparent) {
    bg = {0, 0, 0, 0};
  } else if (!config.background_bands.empty()) {
    // Clear until the page has loaded, so that the window's bands show.
    bg = {0, 0, 0, 0};
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_view_loaded), w);
  } else {
    bg = {((config.background_rgb >> 16) & 0xff) / 255.0, ((config.background_rgb >> 8) & 0xff) / 255.0,
          (config.background_rgb & 0xff) / 255.0, 1.0};
  }
  webkit_web_view_set_background_color(w->view, &bg);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(gtk::on_decide_policy), nullptr);
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_view_press), w);
  g_signal_connect(w->view, "motion-notify-event", G_CALLBACK(on_view_motion), w);
  g_signal_connect(w->view, "query-tooltip", G_CALLBACK(on_view_tooltip), w);
  if (config.child_views) {
    w->layers = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(w->layers), GTK_WIDGET(w->view));
    gtk_container_add(GTK_CONTAINER(w->window), w->layers);
    gtk_widget_show(w->layers);
  } else {
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  }
  gtk_widget_show(GTK_WIDGET(w->view));

  g_signal_connect(w->view, "load-failed", G_CALLBACK(on_view_load_failed), w);
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_view_process_ended), w);
}

}  // namespace

bool create_window(const WindowConfig& config) {
  if (!shell_state().context || find_window(config.label)) return false;
  auto w = std::make_unique<ShellWindow>();
  w->label = config.label;
  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_title(win, config.title.c_str());
  gtk_window_set_default_size(win, config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, config.decorations);
  // A window the user may not resize stays resizable for GTK and is held at
  // its size by the size hints: GTK's own fixed size is the larger of the
  // window's default size and its natural size, which a web view takes from
  // its page's layout, so a smaller size asked once the page had laid itself
  // out (the overlay placed over a small game window) was lost.
  gtk_window_set_resizable(win, TRUE);
  w->fixed_size = !config.resizable;
  if (w->fixed_size) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = config.width;
    hints.min_height = hints.max_height = config.height;
    gtk_window_set_geometry_hints(win, nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_set_keep_above(win, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, config.skip_taskbar);
  if (!config.focusable) {
    gtk_window_set_accept_focus(win, FALSE);
    gtk_window_set_focus_on_map(win, FALSE);
  }
  if (config.transparent) {
    static bool following = false;
    if (!std::exchange(following, true))
      g_signal_connect(gtk_widget_get_screen(w->window), "composited-changed", G_CALLBACK(on_composited_changed),
                       nullptr);
    gtk_widget_set_app_paintable(w->window, TRUE);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
      gtk_widget_set_visual(w->window, rgba);
    g_signal_connect(w->window, "draw", G_CALLBACK(clear_transparent), nullptr);
  } else {
    gtk_widget_set_app_paintable(w->window, TRUE);
    w->background_rgb = config.background_rgb;
    w->background_bands = config.background_bands;
    w->background_zoom = config.background_zoom > 0 ? config.background_zoom : 1.0;
    g_signal_connect(w->window, "draw", G_CALLBACK(paint_background), w.get());
  }

  if (!config.load_later) make_view(w.get(), config);

  g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w.get());
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), w.get());
  gtk_widget_realize(w->window);

  if (config.centered) {
    // Centred on the primary monitor's work area, placed now so that the
    // hidden window already has its start position.
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkMonitor* mon = gdk_display_get_primary_monitor(display);
    if (!mon && gdk_display_get_n_monitors(display) > 0) mon = gdk_display_get_monitor(display, 0);
    if (mon) {
      GdkRectangle a;
      gdk_monitor_get_workarea(mon, &a);
      gtk_window_move(win, a.x + (a.width - config.width) / 2, a.y + (a.height - config.height) / 2);
    }
  }
  w->page = config.page;
  if (config.load_later)
    w->later = std::make_unique<WindowConfig>(config);
  else
    load_page(w.get(), w->page);
  shell_state().windows.push_back(std::move(w));
  return true;
}

bool window_exists(std::string_view label) { return find_window(label) != nullptr; }

void load_window_page(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return;
  if (!w->view) {
    // A view begins its own web process at once, loaded or not: made only
    // now, so that the process does not compete with another page.
    make_view(w, *w->later);
    w->later.reset();
  }
  load_page(w, w->page);
}

void after_first_frame(std::string_view label, std::function<void()> work) {
  auto* w = find_window(label);
  if (!w || w->first_frame_passed) {
    post_to_main(std::move(work));
    return;
  }
  w->after_first_frame.push_back(std::move(work));
}

namespace gtk {

// Makes `region` the window's shape (and takes it). Without a compositing
// manager the window shows only its shape: a clear pixel of the alpha visual
// would show black over the game. With one the clear pixels show the game,
// and the window shows whole (its input shape alone passes the clicks
// through): a part that a shape hid gets none of what the window draws
// meanwhile, so a part that a new shape adds would show what it held from
// before (black, or an old widget) until the page drew it again.
void show_shape(ShellWindow* w, cairo_region_t* region) {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(w->window));
  GdkWindow* g = gtk_widget_get_window(w->window);
  if (g && GDK_IS_X11_WINDOW(g)) {
    // What the display server puts where nothing is drawn yet: with a
    // compositing manager a clear pixel; without one none, so that the
    // screen keeps what it showed there (the game).
    if (composited)
      XSetWindowBackground(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), 0);
    else
      XSetWindowBackgroundPixmap(GDK_WINDOW_XDISPLAY(g), GDK_WINDOW_XID(g), None);
  }
  gtk_widget_shape_combine_region(w->window, composited ? nullptr : region);
  if (w->shown_region && w->shown_region != region) cairo_region_destroy(w->shown_region);
  w->shown_region = region;
}

void first_frame_passed(ShellWindow* w) {
  if (std::exchange(w->first_frame_passed, true)) return;
  for (auto& work : std::exchange(w->after_first_frame, {})) post_to_main(std::move(work));
}

}  // namespace gtk

void show_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_widget_show(w->window);
}
void hide_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_widget_hide(w->window);
}
void minimize_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_window_iconify(GTK_WINDOW(w->window));
}
void show_window_minimized(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  gboolean focus_on_map = gtk_window_get_focus_on_map(win);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_window_iconify(win);
  gtk_widget_show(w->window);
  gtk_window_set_focus_on_map(win, focus_on_map);
}
void unminimize_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_window_deiconify(GTK_WINDOW(w->window));
}
void maximize_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_window_maximize(GTK_WINDOW(w->window));
}
void focus_window(std::string_view label) {
  if (auto* w = find_window(label)) gtk_window_present(GTK_WINDOW(w->window));
}

std::optional<bool> window_visible(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  return gtk_widget_get_visible(w->window) != FALSE;
}

std::optional<bool> window_minimized(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  GdkWindow* g = gtk_widget_get_window(w->window);
  if (!g) return std::nullopt;
  return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<bool> window_maximized(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  return gtk_window_is_maximized(GTK_WINDOW(w->window)) != FALSE;
}

std::optional<PixelRect> window_outer_rect(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(GTK_WINDOW(w->window), &x, &y);
  gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
  std::int64_t s = scale_of(w);
  return PixelRect{x * s, y * s, width * s, height * s};
}

std::optional<double> window_scale_factor(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  return static_cast<double>(scale_of(w));
}

bool move_window(std::string_view label, std::int64_t x, std::int64_t y) {
  auto* w = find_window(label);
  if (!w) return false;
  int s = scale_of(w);
  gtk_window_move(GTK_WINDOW(w->window), to_logical(x, s), to_logical(y, s));
  return true;
}

bool resize_window(std::string_view label, std::int64_t width, std::int64_t height) {
  auto* w = find_window(label);
  if (!w || width <= 0 || height <= 0) return false;
  int s = scale_of(w);
  int lw = std::max(1, to_logical(width, s)), lh = std::max(1, to_logical(height, s));
  if (w->fixed_size) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = lw;
    hints.min_height = hints.max_height = lh;
    gtk_window_set_geometry_hints(GTK_WINDOW(w->window), nullptr, &hints,
                                  static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  int now_w = 0, now_h = 0;
  gtk_window_get_size(GTK_WINDOW(w->window), &now_w, &now_h);
  if (w->shown_region && w->view && (now_w != lw || now_h != lh) && gtk_widget_get_mapped(w->window)) {
    // The part that a new size adds to a shaped window holds no pixel the
    // window drew (black under a compositing manager) until it draws at
    // that size: the window shows nothing until it has that size (see
    // on_configure).
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_shape_combine_region(w->window, empty);
    cairo_region_destroy(empty);
    w->shape_hidden = true;
    w->shape_awaits_draw = true;
  }
  gtk_window_resize(GTK_WINDOW(w->window), lw, lh);
  return true;
}

void set_input_region(std::string_view label, const std::vector<PixelRect>& rects) {
  auto* w = find_window(label);
  if (!w) return;
  int s = scale_of(w);
  cairo_region_t* region = cairo_region_create();
  for (const auto& r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    cairo_rectangle_int_t c{to_logical(r.x, s), to_logical(r.y, s), std::max(1, to_logical(r.w, s)),
                            std::max(1, to_logical(r.h, s))};
    cairo_region_union_rectangle(region, &c);
  }
  gtk_widget_input_shape_combine_region(w->window, region);
  cairo_region_destroy(region);
}

void on_shape_drawn(ShapeDrawnListener listener) { shape_drawn_listener() = std::move(listener); }

void set_window_shape(std::string_view label, const std::vector<PixelRect>& rects) {
  auto* w = find_window(label);
  if (!w) return;
  int s = scale_of(w);
  std::vector<cairo_rectangle_int_t> logical;
  logical.reserve(rects.size());
  for (const auto& r : rects) {
    if (r.w <= 0 || r.h <= 0) continue;
    logical.push_back(
        {to_logical(r.x, s), to_logical(r.y, s), std::max(1, to_logical(r.w, s)), std::max(1, to_logical(r.h, s))});
  }
  // One call builds the union of any number of (overlapping) rectangles.
  cairo_region_t* region = cairo_region_create_rectangles(logical.data(), static_cast<int>(logical.size()));
  gtk_widget_input_shape_combine_region(w->window, region);
  if (w->shape_hidden) {
    // Shown once the window has its new size.
    if (w->shown_region) cairo_region_destroy(w->shown_region);
    w->shown_region = region;
  } else {
    gtk::show_shape(w, region);
  }
  // What the window drew while a part of it lay outside the old shape is
  // not what the page shows now: the whole window is drawn again, so a
  // widget that moved leaves nothing behind.
  gtk_widget_queue_draw(w->window);
  w->shape.clear();
  for (const auto& r : logical)
    w->shape.push_back(
        {std::int64_t{r.x} * s, std::int64_t{r.y} * s, std::int64_t{r.width} * s, std::int64_t{r.height} * s});
  w->shape_awaits_draw = true;
  std::vector<gtk::ShapeRect> shape;
  shape.reserve(logical.size());
  for (const auto& r : logical) shape.push_back({r.x, r.y, r.width, r.height});
  if (w->view && !shape.empty() && gtk::shape_moved(w->fresh_shape, shape)) {
    // The view keeps its own copy of the page and lays each change over it:
    // where a transparent page became empty the copy keeps what was there
    // (the widget's old place, its old text) until it is made anew, which
    // only a new size does. One pixel less or more at the view's right
    // edge is such a size; the page lays itself out for it and is drawn
    // whole into a clear copy. The page's own answer to that pixel moves
    // its boxes by a pixel at most, which is no new shape. Two changes
    // before the view has taken the first new width ask for that one only:
    // toggled back, the view would keep its width.
    if (w->view_narrowed == w->allocated_narrowed) {
      w->view_narrowed = !w->view_narrowed;
      gtk_widget_set_margin_end(GTK_WIDGET(w->view), w->view_narrowed ? 1 : 0);
    }
    w->fresh_shape = std::move(shape);
    w->shape_awaits_size = true;
  }
}

void show_window_inactive(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return;
  GtkWindow* win = GTK_WINDOW(w->window);
  gtk_window_set_focus_on_map(win, FALSE);
  gtk_widget_show(w->window);
  if (GdkWindow* g = gtk_widget_get_window(w->window)) gdk_window_raise(g);
}

std::optional<std::uint64_t> window_native_handle(std::string_view label) {
  auto* w = find_window(label);
  if (!w) return std::nullopt;
  GdkWindow* g = gtk_widget_get_window(w->window);
  if (!g || !GDK_IS_X11_WINDOW(g)) return std::nullopt;
  return static_cast<std::uint64_t>(GDK_WINDOW_XID(g));
}

void sync_display() {
  if (GdkDisplay* d = gdk_display_get_default()) gdk_display_sync(d);
}

void set_zoom(std::string_view label, double factor) {
  if (auto* v = gtk::find_any_view(label)) webkit_web_view_set_zoom_level(v, factor);
}

std::optional<std::string> view_url(std::string_view label) {
  auto* v = gtk::find_any_view(label);
  if (!v) return std::nullopt;
  const char* uri = webkit_web_view_get_uri(v);
  return std::string(uri ? uri : "");
}

// ---- monitors --------------------------------------------------------------

std::vector<PixelRect> monitor_work_areas() {
  std::vector<PixelRect> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* mon = gdk_display_get_monitor(display, i);
    if (!mon) continue;
    GdkRectangle a;
    gdk_monitor_get_workarea(mon, &a);
    std::int64_t s = std::max(1, gdk_monitor_get_scale_factor(mon));
    out.push_back({a.x * s, a.y * s, a.width * s, a.height * s});
  }
  return out;
}

std::optional<PixelRect> primary_work_area() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* mon = display ? gdk_display_get_primary_monitor(display) : nullptr;
  if (!mon) return std::nullopt;
  GdkRectangle a;
  gdk_monitor_get_workarea(mon, &a);
  std::int64_t s = std::max(1, gdk_monitor_get_scale_factor(mon));
  return PixelRect{a.x * s, a.y * s, a.width * s, a.height * s};
}

}  // namespace qz::platform
