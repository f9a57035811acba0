/* The baseline of the start benchmark (bench/gui/start.py): the least a
   WebKitGTK program does to show a page, a window of the main window's size
   holding one web view that loads a blank page, with the engine's defaults.
   It writes the time of the page's first frame (Unix milliseconds, taken as
   the program's probe takes it: the second animation frame after the page's
   scripts ran) as the line {"key":"first_paint:main","value":MS} to the file
   QZ_PROBE_OUT names, and runs until it is ended. */

#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static const char PAGE[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><script>"
    "addEventListener('DOMContentLoaded', () => requestAnimationFrame(() => requestAnimationFrame(() =>"
    " webkit.messageHandlers.qz.postMessage(performance.timeOrigin + performance.now()))));"
    "</script></head><body></body></html>";

static void on_painted(WebKitUserContentManager* ucm, WebKitJavascriptResult* result, gpointer data) {
  (void)ucm;
  (void)data;
  const char* out = getenv("QZ_PROBE_OUT");
  FILE* f = out ? fopen(out, "a") : NULL;
  if (!f) return;
  double ms = jsc_value_to_double(webkit_javascript_result_get_js_value(result));
  fprintf(f, "{\"key\":\"first_paint:main\",\"value\":%.3f}\n", ms);
  fclose(f);
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1040, 720);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::qz", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(ucm, "qz");
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(ucm);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), PAGE, NULL);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
