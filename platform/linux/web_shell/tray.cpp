// The tray icon (Ayatana AppIndicator) with its flat menu, and the program
// icon drawn for the windows and the tray.

#include <X11/Xlib.h>
#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "platform/web_shell.h"

namespace qz::platform {

namespace {

struct Tray {
  std::string id;
  AppIndicator* indicator = nullptr;
  std::function<void(const std::string&)> on_item;
  std::function<void(bool)> on_reachability;
};

std::vector<std::unique_ptr<Tray>>& trays() {
  static std::vector<std::unique_ptr<Tray>> all;
  return all;
}

GdkPixbuf* draw_icon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  double s = size;
  double r = s * 0.2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, s - r, r, r, -M_PI / 2, 0);
  cairo_arc(cr, s - r, s - r, r, 0, M_PI / 2);
  cairo_arc(cr, r, s - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
  cairo_set_source_rgb(cr, 0x0b / 255.0, 0x0f / 255.0, 0x15 / 255.0);
  cairo_fill(cr);
  // A ring with a tail: the letter Q in the program's accent colour.
  cairo_set_source_rgb(cr, 0.25, 0.78, 0.72);
  cairo_set_line_width(cr, s * 0.11);
  cairo_arc(cr, s * 0.48, s * 0.46, s * 0.25, 0, 2 * M_PI);
  cairo_stroke(cr);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, s * 0.6, s * 0.6);
  cairo_line_to(cr, s * 0.78, s * 0.8);
  cairo_stroke(cr);
  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

GtkWidget* build_menu(Tray* tray, const std::vector<TrayItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : items) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    auto* id = new std::string(item.id);
    g_object_set_data_full(G_OBJECT(mi), "qz-tray", tray, nullptr);
    g_signal_connect_data(
        mi, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
          auto* t = static_cast<Tray*>(g_object_get_data(G_OBJECT(self), "qz-tray"));
          if (t && t->on_item) t->on_item(*static_cast<std::string*>(data));
        }),
        id, [](gpointer data, GClosure*) { delete static_cast<std::string*>(data); }, GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), mi);
  }
  gtk_widget_show_all(menu);
  return menu;
}

// A system tray of the older kind (XEmbed) takes the library's fallback icon
// when no StatusNotifier host is there; it owns a selection per screen.
bool xembed_tray_present() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  GdkScreen* screen = gdk_screen_get_default();
  int number = screen ? gdk_x11_screen_get_screen_number(screen) : 0;
  std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(number);
  Atom selection = XInternAtom(x, name.c_str(), False);
  return selection != None && XGetSelectionOwner(x, selection) != None;
}

bool reachable(Tray* tray) {
  gboolean connected = FALSE;
  g_object_get(tray->indicator, "connected", &connected, nullptr);
  return connected || xembed_tray_present();
}

}  // namespace

std::optional<std::filesystem::path> install_program_icon(const std::filesystem::path& folder) {
  GdkPixbuf* small = draw_icon(128);
  GdkPixbuf* large = draw_icon(256);
  GList* icons = nullptr;
  icons = g_list_append(icons, small);
  icons = g_list_append(icons, large);
  gtk_window_set_default_icon_list(icons);
  g_list_free(icons);
  std::optional<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  auto file = folder / "quorvane-zeveru.png";
  GError* err = nullptr;
  if (!ec && gdk_pixbuf_save(small, file.c_str(), "png", &err, nullptr)) out = file;
  g_clear_error(&err);
  g_object_unref(small);
  g_object_unref(large);
  return out;
}

std::expected<void, std::string> create_tray(const std::string& id, const std::string& title,
                                             const std::optional<std::filesystem::path>& icon_file,
                                             const std::vector<TrayItem>& items,
                                             std::function<void(const std::string& id)> on_item) {
  for (auto& t : trays())
    if (t->id == id) return std::unexpected("tray icon " + id + " exists");
  auto tray = std::make_unique<Tray>();
  tray->id = id;
  tray->on_item = std::move(on_item);
  // The icon is named by its absolute path: tray hosts and the library's own
  // fallback both load a file given so. (A theme path is avoided: the
  // library's fallback reads past the theme's search path with one set.)
  std::string icon_name = icon_file ? icon_file->string() : std::string("application-x-executable");
  // The library watches for the tray host and asks for the session bus at
  // the same time, and when the host's name is seen first it builds its
  // proxy on a bus it does not have yet: the icon then never shows. With
  // the bus connected before, its answer always comes first. The bus is
  // shared and held for the program's life (an unreferenced one closes).
  // Without a bus the library falls back on its own.
  static GDBusConnection* session_bus = nullptr;
  if (!session_bus) {
    GError* bus_error = nullptr;
    session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &bus_error);
    g_clear_error(&bus_error);
  }
  tray->indicator = app_indicator_new(id.c_str(), icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray->indicator) return std::unexpected(std::string("tray icon could not be created"));
  app_indicator_set_title(tray->indicator, title.c_str());
  GtkWidget* menu = build_menu(tray.get(), items);
  app_indicator_set_menu(tray->indicator, GTK_MENU(menu));
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  g_signal_connect(tray->indicator, "connection-changed", G_CALLBACK(+[](AppIndicator*, gboolean, gpointer data) {
                     auto* t = static_cast<Tray*>(data);
                     if (t->on_reachability) t->on_reachability(reachable(t));
                   }),
                   tray.get());
  trays().push_back(std::move(tray));
  return {};
}

bool set_tray_menu(const std::string& id, const std::vector<TrayItem>& items) {
  for (auto& t : trays()) {
    if (t->id != id) continue;
    GtkWidget* menu = build_menu(t.get(), items);
    app_indicator_set_menu(t->indicator, GTK_MENU(menu));
    return true;
  }
  return false;
}

bool tray_reachable(const std::string& id) {
  for (auto& t : trays())
    if (t->id == id) return reachable(t.get());
  return false;
}

void set_tray_reachability_handler(const std::string& id, std::function<void(bool)> on_change) {
  for (auto& t : trays())
    if (t->id == id) t->on_reachability = std::move(on_change);
}

}  // namespace qz::platform
