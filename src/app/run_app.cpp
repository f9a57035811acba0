#include "src/app/run_app.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

#include "core/exit_list.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/notices.h"
#include "core/try.h"
#include "core/ui_log.h"
#include "platform/autostart.h"
#include "platform/heap.h"
#include "platform/single_instance.h"
#include "reader/memory/workers.h"
#include "src/app/data_folder_guard.h"
#include "src/app/desktop_ports.h"
#include "src/app/game_probe.h"
#include "src/app/overlay_window.h"
#include "src/app/site_view_port.h"
#include "src/app/tray_menu.h"
#include "src/app/window_config.h"
#include "src/app/window_names.h"
#include "src/assets/assets.h"
#include "src/automation/commands.h"
#include "src/live/live_loop.h"
#include "src/live/reader_bridge.h"
#include "src/overlay/overlay.h"
#include "src/routine/scheduler.h"
#include "src/screen/ports.h"
#include "src/screen/watcher.h"
#include "src/shell/app_config.h"
#include "src/shell/context.h"
#include "src/shell/dispatcher.h"
#include "src/site/site_state.h"
#include "src/souls/worker.h"
#include "src/stats/worker.h"
#include "src/updater/commands.h"
#include "src/updater/restart.h"

namespace qz::app::program {

namespace {

static_assert(platform::PAGE_ORIGIN == shell::PAGE_ORIGIN,
              "the pages are served from the origin the access table allows");

[[noreturn]] void fail_start(const std::string& error) {
  std::fprintf(stderr, "error while running Quorvane Zeveru: %s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

struct Program {
  AppOptions options;
  bool minimized = false;
  std::optional<platform::InstanceGuard> guard;
  std::vector<platform::DataFolderLock> data_locks;
  PageEventPort event_port;
  shell::EventHub events{event_port};
  std::shared_ptr<shell::WindowPort> window;
  std::shared_ptr<shell::DesktopPort> desktop;
  std::unique_ptr<shell::ShellContext> ctx;
  std::unique_ptr<shell::Dispatcher> dispatcher;
  // Started with "--minimized" while no tray icon was shown: the window went
  // to the window list minimised and is hidden once the tray takes the icon.
  bool minimized_for_missing_tray = false;
};

// The one running program's parts.
Program& program_state() {
  static Program* state = new Program();  // lives as long as the process; never destroyed
  return *state;
}

void show_main_window() { program_state().ctx->geometry.show_main_window(*program_state().window); }

void on_call(platform::BridgeCall call, platform::BridgeReplyPtr reply) {
  if (program_state().options.intercept && program_state().options.intercept(call, reply)) return;
  shell::Call c;
  c.command = call.name;
  if (auto args = shell::parse_call_args(call.args_json); args && !call.bytes_payload) {
    c.args = std::move(*args);
  } else {
    c.raw = true;
  }
  c.window = std::move(call.window);
  c.view = std::move(call.view);
  c.url = std::move(call.url);
  c.responder = shell::Responder(
      [reply](shell::Reply r) {
        if (r)
          reply->resolve(std::move(*r));
        else
          reply->reject(std::move(r.error()));
      },
      c.command);
  program_state().dispatcher->dispatch(std::move(c));
}

// A report of the site's page reaches site_report through the dispatcher, as
// a call of the site view from the page's address, so the access table
// decides as for any call.
void on_site_report(const std::string& page_url, const std::string& report_json) {
  shell::Call c;
  c.command = "site_report";
  auto report = core::parse_json(report_json);
  c.args = core::Json::object();
  c.args["report"] = report ? std::move(*report) : core::Json(nullptr);
  c.window = std::string(shell::MAIN_LABEL);
  c.view = std::string(shell::OPTIMIZER_LABEL);
  c.url = page_url;
  c.responder = shell::Responder([](shell::Reply) {}, c.command);
  program_state().dispatcher->dispatch(std::move(c));
}

void on_page_emit(const std::string&, const std::string& event, const std::string& payload_json) {
  // A page event goes to the pages of both windows, the sender's included.
  for (auto label : {MAIN, OVERLAY}) program_state().event_port.deliver(label, event, payload_json);
}

std::expected<void, std::string> on_open_url(const std::string& url) {
  if (program_state().options.open_url) {
    program_state().options.open_url(url);
    return {};
  }
  auto opened = platform::open_in_browser(url);
  if (!opened) core::log_diag("link not opened: " + opened.error());
  return opened;
}

void on_window_event(const std::string& label, platform::WindowEventKind kind) {
  if (label != MAIN) return;
  switch (kind) {
    case platform::WindowEventKind::Moved:
    case platform::WindowEventKind::Resized: program_state().ctx->geometry.on_moved(program_state().window); break;
    case platform::WindowEventKind::CloseRequested:
      program_state().ctx->geometry.close_main_window(*program_state().window, program_state().ctx->settings,
                                                      *program_state().desktop);
      break;
  }
}

// The same work as the pages' overlay_edit command, run through its handler.
void switch_overlay_edit() {
  shell::Call call;
  call.command = "overlay_edit";
  call.args = core::Json{{"on", !core::OVERLAY_EDIT.load()}};
  const shell::Command* edit = program_state().dispatcher->table().find(call.command);
  auto done = shell::run_guarded(edit->handler, call);
  std::string failure = !done ? done.error() : !*done ? done->error() : "";
  if (!failure.empty()) core::log_diag("overlay edit mode not switched: " + failure);
}

void on_global_shortcut(const std::string& shortcut) {
  std::string lower = shortcut;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("shift") != std::string::npos) {
    switch_overlay_edit();
    return;
  }
  bool on = !core::OVERLAY_ENABLED.load();
  core::OVERLAY_ENABLED.store(on);
  program_state().events.emit("overlay-enabled", on);
}

void on_tray_item(const std::string& id) {
  if (id == "open") {
    show_main_window();
  } else if (id == "quit") {
    // Ends the program whatever close_to_tray says; the exit list saves the place.
    platform::quit_main_loop(0);
  }
}

// The tray host came or went. A window that was only minimised because the
// tray was missing goes to the tray once it is there; a window hidden in a
// tray that went away comes back minimised, so it is never out of reach.
void on_tray_reachability(bool reachable) {
  core::log_diag(reachable ? "tray icon shown" : "tray icon not shown");
  auto& window = *program_state().window;
  if (!window.exists()) return;
  if (reachable) {
    if (program_state().minimized_for_missing_tray && window.minimized().value_or(false)) window.hide();
    program_state().minimized_for_missing_tray = false;
    return;
  }
  if (!window.visible().value_or(true)) platform::show_window_minimized(MAIN);
}

std::optional<platform::PageAsset> page_asset(std::string_view path) {
  auto a = assets::find_asset(path);
  if (!a) return std::nullopt;
  return platform::PageAsset{a->bytes, std::string(a->content_type)};
}

// The one-time start of the program's parts, in their fixed order; only the
// tray can fail it.
std::expected<void, std::string> setup_app() {
  auto& ctx = *program_state().ctx;
  auto& window = *program_state().window;

  // The overlay never takes focus (its configuration) and starts fully
  // click-through and invisible.
  platform::set_window_shape(OVERLAY, {});

  const bool loops = program_state().options.background_loops;
  // The overlay loop follows the game's window for the life of the process.
  std::shared_ptr<overlay::Overlay> over = overlay::overlay_handle();
  if (over && loops) {
    over->attach(screen::game_window_finder(), gtk_overlay_window());
    static overlay::OverlayThread overlay_loop(*over);
    overlay_loop.start();
  }

  // The screen watcher reads the game's screen while a page asks for it and
  // the overlay is shown; it runs for the life of the process.
  static screen::ScreenWatcher watcher(screen::system_screen_ports(),
                                       [over] { return over ? over->visible_now() : false; });
  if (loops) watcher.start();

  platform::set_shortcut_handler(on_global_shortcut);
  for (const char* s : {"alt+Backquote", "alt+shift+Backquote"}) {
    if (auto r = platform::register_shortcut(s); !r) core::log_diag("shortcut not registered: " + r.error());
  }

  shell::Settings settings = ctx.settings.load();

  std::optional<std::filesystem::path> icon;
  if (auto f = platform::instance_folder(core::process_env())) icon = platform::install_program_icon(*f / "icons");
  QZ_CHECK(platform::create_tray(TRAY_ID, TRAY_TOOLTIP, icon, tray_items(settings.lang), on_tray_item));
  platform::set_tray_reachability_handler(TRAY_ID, on_tray_reachability);

  // The window's place is written on an orderly exit (after the main loop
  // ended, still on the main thread, where the window is asked for it).
  static const core::ExitList::Registration place_on_exit = core::exit_list().add_store(
      "window place", [] { program_state().ctx->geometry.save_window_state(*program_state().window); });

  // The geometry saver waits on main-loop timeouts, not on a thread: the
  // window is asked for its state on the main thread.
  ctx.geometry.timer = [](std::chrono::milliseconds delay, std::function<bool()> work) {
    platform::add_main_timeout(static_cast<unsigned>(delay.count()), std::move(work));
  };
  if (window.exists()) {
    ctx.geometry.apply_saved_geometry(window);
    if (!program_state().minimized) {
      window.show();
      ctx.geometry.restore_main_geometry(window);
      window.focus();
    } else if (!platform::tray_reachable(TRAY_ID)) {
      // No tray icon (yet) to open it from: start minimised in the window
      // list rather than invisible.
      platform::show_window_minimized(MAIN);
      program_state().minimized_for_missing_tray = true;
    }
  }

  // The binary the last update replaced and partial downloads of killed
  // installs, and nothing else of its folder.
  updater::clean_up_after_update(ctx.folders);
  if (!loops) return {};
  updater::start_update_checker();

  // The live loop keeps the account's box fresh while the game runs; it
  // reads the setting "live" on every tick.
  live::start_live_loop(program_state().events, [] { return program_state().ctx->settings.load().live; });
  // The routine scheduler starts runs in the schedule's windows, on idle or to resume.
  routine::start_routine_scheduler(program_state().events);
  // The souls worker records soul summons of the account in the game.
  souls::start_souls_worker();
  // The account statistics: once a minute from the counters, and every finished fight.
  stats::start_stats_recording();
  return {};
}

}  // namespace

shell::Events& app_events() { return program_state().events; }

int run_app(int argc, char** argv, AppOptions options) {
  // Before any thread starts, so that every thread's heap is made whole.
  const platform::HeapSetup heap = platform::prepare_heap();
  program_state().options = std::move(options);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--minimized") == 0) program_state().minimized = true;

  // One instance per user: a later start hands over and ends before it opens
  // anything. Only when the user has no private place at all does it run
  // unguarded.
  // Nothing is logged before the data folders are known to be this
  // program's own.
  std::vector<std::string> notes;
  if (auto got = platform::guard_single_instance(core::process_env()); !got) {
    notes.push_back("single instance guard: " + got.error() + "; running without it");
  } else {
    for (const auto& reason : got->skipped) notes.push_back("single instance guard passed over " + reason);
    if (std::holds_alternative<platform::HandedOver>(got->result)) return 0;
    program_state().guard = std::move(std::get<platform::InstanceGuard>(got->result));
    // A restart into an update lets the new binary take the guard.
    updater::set_before_restart([] { program_state().guard.reset(); });
  }
  // One program per data folder, whatever runtime folder each start has.
  std::optional<std::filesystem::path> socket;
  if (program_state().guard) socket = program_state().guard->socket_path();
  auto data = guard_data_folders(core::app_folders(), socket);
  if (data.exit_code) {
    if (!data.message.empty()) {
      std::fprintf(stderr, "%s\n", data.message.c_str());
      std::fflush(stderr);
      // Started from a launcher, the user sees no error output: the same text in a box.
      platform::show_start_notice(std::string(core::APP_NAME), data.message);
    }
    return *data.exit_code;
  }
  program_state().data_locks = std::move(data.locks);
  for (const auto& note : notes) core::log_diag(note);
  for (const auto& note : data.notes) core::log_diag(note);
  if (!heap.problem.empty()) core::log_diag("heap: " + heap.problem);
  // Before the display and the web views start helper processes of their own.
  updater::reap_inherited_children();

  if (!platform::gui_init(&argc, &argv)) fail_start("cannot open the display");
  // Logging out, shutting down, kill and Ctrl+C end the program as its tray's
  // Quit does; the exit code tells which signal asked.
  platform::on_exit_signals([](int signal) { platform::quit_main_loop(128 + signal); });

  live::configure_game_access({program_state().options.game_build, program_state().options.game_processes});
  if (program_state().options.game_desktop) screen::set_game_desktop(program_state().options.game_desktop);
  if (program_state().options.game_input) automation::set_game_input(program_state().options.game_input);

  // The command bridge with the desktop's ports.
  program_state().window = main_window_port();
  program_state().desktop = desktop_port();
  shell::ShellPorts ports;
  ports.window = program_state().window;
  ports.desktop = program_state().desktop;
  ports.autostart = autostart_port();
  // Home's game check sees the game as the reader does.
  ports.probe = reader_game_probe(
      program_state().options.game_processes ? *program_state().options.game_processes : platform::system_processes(),
      {}, program_state().options.game_build);
  program_state().ctx =
      std::make_unique<shell::ShellContext>(core::app_folders(), program_state().events, std::move(ports));
  // The pages ask for the notices so far when they start; later ones follow.
  core::notices().listen([](const core::Notice& n) { program_state().events.emit("notice", core::notice_json(n)); });
  // The site view keeps its cookies and storage apart from the pages'.
  site::configure_site_view({.port = gtk_site_view_port(core::app_folders().sub("site")),
                             .opener = program_state().options.site_opener,
                             .report = on_site_report});
  // A registration missing from the routing list fails the tests; here it is logged and left out.
  auto commands = shell::build_command_table(*program_state().ctx, program_state().options.command_fakes,
                                             shell::Unlisted::LogAndDrop);
  program_state().dispatcher = std::make_unique<shell::Dispatcher>(
      shell::AccessTable::standard(*commands, {std::string(shell::PAGE_ORIGIN)}, site::site_authority()), commands,
      shell::WorkerPool::shared());

  if (program_state().guard) {
    int fd = program_state().guard->listen_fd();
    platform::watch_fd(fd, [fd] {
      if (platform::accept_hand_over(fd)) show_main_window();
    });
  }

  platform::set_shell_handlers({on_call, on_page_emit, on_window_event, on_open_url});
  std::optional<std::filesystem::path> web_data;
  if (auto local = core::app_folders().local) web_data = *local / "webview";
  platform::init_web_context(web_data, page_asset, assets::content_security_policy());

  auto main_config = main_window_config(program_state().options.main_page);
  main_config.child_views = true;
  // The page's frame is drawn at the page's zoom (the program's copy of it;
  // a hand-edited value out of the choices is left at 1).
  if (double scale = program_state().ctx->settings.load().scale; scale >= 1.0 && scale <= 1.5)
    main_config.background_zoom = scale;
  auto overlay_config = overlay_window_config(program_state().options.overlay_page);
  // The overlay's page (a web process of its own) is loaded once there is a
  // game window for it to lie over (the overlay loop asks for it), and never
  // before the main page's first frame.
  overlay_config.load_later = true;
  main_config.extra_scripts = program_state().options.extra_scripts;
  overlay_config.extra_scripts = program_state().options.extra_scripts;
  if (!platform::create_window(main_config) || !platform::create_window(overlay_config)) {
    fail_start("cannot create the windows");
  }
  // What the main page's first frame does not need waits for it, so that
  // nothing competes with that frame: the overlay's page, and the reader's
  // workers, which prepare their heaps now, long before the first read.
  platform::after_first_frame(MAIN, [] {
    // Without the background loops nothing follows a game: the page is
    // loaded now (the benchmarks' blank program shows both pages).
    const auto& options = program_state().options;
    if (!options.background_loops || options.overlay_page_at_start) platform::load_window_page(OVERLAY);
    reader::start_reader_workers();
  });
  // Edit mode switched on before the overlay's page was loaded: the page
  // learns it once it runs (it starts out of edit mode).
  platform::after_first_frame(OVERLAY, [] {
    if (core::OVERLAY_EDIT.load()) program_state().events.emit_to(OVERLAY, "overlay-edit", true);
  });

  if (auto r = setup_app(); !r) fail_start(r.error());

  int code = platform::run_main_loop();
  // Every way the main loop ends is an orderly exit (the tray's quit, closing
  // the window when set to quit, a restart into an update, SIGTERM, SIGINT or
  // SIGHUP): the background loops stop first, then every store with unsaved
  // changes is written, each taking only its own lock. Nothing else runs at
  // exit, and another request to end while it runs ends the process at once.
  platform::end_at_once_on_exit_signals();
  core::log_diag("orderly exit");
  core::exit_list().run_exit();
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace qz::app::program
