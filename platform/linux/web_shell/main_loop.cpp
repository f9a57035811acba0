// The GTK main loop: start-up on the main thread, posting work to it from any
// thread, timers, file descriptor watches, and the shell's shared state.

#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/ui_log.h"
#include "platform/linux/web_shell/drawing.h"
#include "platform/linux/web_shell/session_bus.h"
#include "platform/linux/web_shell/state.h"
#include "platform/linux/x11_io_errors.h"
#include "platform/web_shell.h"

namespace qz::platform {

namespace gtk {

ShellState& shell_state() {
  static ShellState state;
  return state;
}

ShellWindow* find_window(std::string_view label) {
  for (auto& w : shell_state().windows)
    if (w->label == label) return w.get();
  return nullptr;
}

ShellChildView* find_child_view(std::string_view label) {
  for (auto& v : shell_state().child_views)
    if (v->label == label) return v.get();
  return nullptr;
}

WebKitWebView* find_any_view(std::string_view label) {
  if (auto* w = find_window(label)) return w->view;
  if (auto* c = find_child_view(label)) return c->view;
  return nullptr;
}

int scale_of(ShellWindow* w) { return std::max(1, gtk_widget_get_scale_factor(w->window)); }

}  // namespace gtk

namespace {

using gtk::shell_state;

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  (*work)();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

gboolean run_timeout(gpointer data) {
  auto* work = static_cast<std::function<bool()>*>(data);
  return (*work)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

void delete_timeout(gpointer data) { delete static_cast<std::function<bool()>*>(data); }

std::thread::id main_thread_id;
std::atomic<bool> loop_ended{false};

constexpr int EXIT_SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

// A second request to end while the orderly exit runs: the signal's own
// default action, so the parent sees how the process ended. Only
// async-signal-safe calls here.
void end_at_once(int signal) {
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

// The toolkit's own connection is gone: the main loop ends as after a
// request to end, and the orderly exit runs. Its requests fail quietly from
// now on, so the loop's last turns do no harm.
void on_gui_display_lost(Display*, void*) {
  static std::atomic<bool> told{false};
  if (!told.exchange(true)) core::log_diag("the X display went away");
  quit_main_loop(DISPLAY_LOST_EXIT_CODE);
}

void end_on_display_loss() {
  x11::keep_process_when_display_goes();
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr && GDK_IS_X11_DISPLAY(display))
    XSetIOErrorExitHandler(GDK_DISPLAY_XDISPLAY(display), on_gui_display_lost, nullptr);
}

}  // namespace

bool is_main_thread() { return std::this_thread::get_id() == main_thread_id; }

bool gui_init(int* argc, char*** argv) {
  main_thread_id = std::this_thread::get_id();
  // Before the display and the web engine start threads or web processes.
  core::log_diag(gtk::prepare_web_drawing());
  if (std::string bus = gtk::prepare_session_bus(); !bus.empty()) core::log_diag(bus);
  // Windows are placed by the program, which needs X11 (also under XWayland).
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(argc, argv)) return false;
  end_on_display_loss();
  return true;
}

bool show_start_notice(const std::string& title, const std::string& text) {
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return false;
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), title.c_str());
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
  return true;
}

void set_shell_handlers(ShellHandlers handlers) { shell_state().handlers = std::move(handlers); }

int run_main_loop() {
  gtk_main();
  loop_ended.store(true);
  return shell_state().exit_code.load();
}

bool main_loop_ended() { return loop_ended.load(); }

void end_at_once_on_exit_signals() {
  struct sigaction now {};
  now.sa_handler = end_at_once;
  sigemptyset(&now.sa_mask);
  for (int signal : EXIT_SIGNALS) {
    struct sigaction was {};
    // Replaces the main loop's own handler (which only notes the signal for a
    // loop that no longer runs); an ignored signal stays ignored.
    if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &now, nullptr);
  }
}

void on_exit_signals(std::function<void(int signal)> on_signal) {
  static std::function<void(int)>* handler = nullptr;
  delete handler;
  handler = new std::function<void(int)>(std::move(on_signal));
  for (int signal : EXIT_SIGNALS) {
    struct sigaction was {};
    if (::sigaction(signal, nullptr, &was) == 0 && was.sa_handler == SIG_IGN) continue;
    g_unix_signal_add_full(
        G_PRIORITY_HIGH, signal,
        [](gpointer data) -> gboolean {
          const int signal = static_cast<int>(reinterpret_cast<std::intptr_t>(data));
          // Before anything else: the exit this starts may take a while.
          end_at_once_on_exit_signals();
          const char* name = ::sigabbrev_np(signal);
          core::log_diag(std::string("asked to end by SIG") + (name ? name : "?"));
          (*handler)(signal);
          // Kept: removing the last source of a signal would put back its
          // default action over the handler set just above.
          return G_SOURCE_CONTINUE;
        },
        reinterpret_cast<gpointer>(static_cast<std::intptr_t>(signal)), nullptr);
  }
}

void quit_main_loop(int code) {
  shell_state().exit_code.store(code);
  post_to_main([] { gtk_main_quit(); });
}

void post_to_main(std::function<void()> work) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new std::function<void()>(std::move(work)), delete_posted);
}

void add_main_timeout(unsigned ms, std::function<bool()> work) {
  g_timeout_add_full(G_PRIORITY_DEFAULT, ms, run_timeout, new std::function<bool()>(std::move(work)), delete_timeout);
}

void watch_fd(int fd, std::function<void()> on_readable) {
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint, GIOCondition, gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_CONTINUE;
      },
      new std::function<void()>(std::move(on_readable)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace qz::platform
