#include "src/app/run_app.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <variant>

#include "core/flags.h"
#include "core/folders.h"
#include "core/json.h"
#include "core/store.h"
#include "platform/autostart.h"
#include "platform/single_instance.h"
#include "src/app/old_files.h"
#include "src/app/tray_menu.h"
#include "src/app/window_config.h"
#include "src/assets/assets.h"

namespace qz::app::program {

namespace {

constexpr std::string_view MAIN = "main";
constexpr std::string_view OVERLAY = "overlay";

[[noreturn]] void fail_start(const std::string& error) {
  std::fprintf(stderr, "error while running Quorvane Zeveru: %s\n", error.c_str());
  std::fflush(stderr);
  std::_Exit(1);
}

struct Program {
  AppOptions options;
  bool minimized = false;
  std::optional<platform::InstanceGuard> guard;
};

Program& P() {
  static Program p;
  return p;
}

void show_main_window() {
  if (!platform::window_exists(MAIN)) return;
  platform::show_window(MAIN);
  platform::unminimize_window(MAIN);
  platform::focus_window(MAIN);
}

void on_call(platform::BridgeCall call, platform::BridgeReplyPtr reply) {
  if (P().options.intercept && P().options.intercept(call, reply)) return;
  reply->reject("Command " + call.name + " not found");
}

void on_page_emit(const std::string&, const std::string& event, const std::string& payload_json) {
  // A page event goes to the pages of both windows, the sender's included.
  emit_to_pages(event, payload_json);
}

void on_open_url(const std::string& url) {
  if (P().options.open_url) {
    P().options.open_url(url);
    return;
  }
  if (auto r = platform::open_in_browser(url); !r) core::log_diag("link not opened: " + r.error());
}

void on_window_event(const std::string& label, platform::WindowEventKind kind) {
  if (label != MAIN) return;
  if (kind == platform::WindowEventKind::CloseRequested) platform::hide_window(MAIN);
}

void on_global_shortcut(const std::string& shortcut) {
  std::string lower = shortcut;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.find("shift") != std::string::npos) {
    bool on = !core::OVERLAY_EDIT.load();
    core::OVERLAY_EDIT.store(on);
    emit_to_pages("overlay-edit", on ? "true" : "false");
    return;
  }
  bool on = !core::OVERLAY_ENABLED.load();
  core::OVERLAY_ENABLED.store(on);
  emit_to_pages("overlay-enabled", on ? "true" : "false");
}

void on_tray_item(const std::string& id) {
  if (id == "open") {
    show_main_window();
  } else if (id == "quit") {
    platform::quit_main_loop(0);
  }
}

std::optional<platform::PageAsset> page_asset(std::string_view path) {
  auto a = assets::find_asset(path);
  if (!a) return std::nullopt;
  return platform::PageAsset{a->bytes, std::string(a->content_type)};
}

// The one-time start of the program's parts, in their fixed order.
std::expected<void, std::string> setup_app() {
  // The overlay starts fully click-through and never takes focus.
  platform::set_input_region(OVERLAY, {});

  platform::set_shortcut_handler(on_global_shortcut);
  for (const char* s : {"alt+Backquote", "alt+shift+Backquote"}) {
    if (auto r = platform::register_shortcut(s); !r) core::log_diag("shortcut not registered: " + r.error());
  }

  std::string lang = "ru";
  std::optional<std::filesystem::path> icon;
  if (auto f = platform::instance_folder(core::process_env())) icon = platform::install_program_icon(*f / "icons");
  if (auto r = platform::create_tray(TRAY_ID, TRAY_TOOLTIP, icon, tray_items(lang), on_tray_item); !r) {
    return std::unexpected(r.error());
  }

  if (platform::window_exists(MAIN) && !P().minimized) show_main_window();

  if (auto exe = platform::current_executable()) {
    remove_old_files(exe->parent_path(), own_install_folder(core::app_folders()));
  }
  return {};
}

}  // namespace

void emit_to_pages(const std::string& event, const std::string& payload_json) {
  platform::post_to_main([event, payload_json] {
    for (auto label : {MAIN, OVERLAY}) platform::emit_to_view(label, event, payload_json);
  });
}

int run_app(int argc, char** argv, AppOptions options) {
  P().options = std::move(options);
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--minimized") == 0) P().minimized = true;

  // One instance per user: a later start hands over and ends before it opens
  // anything.
  if (auto folder = platform::instance_folder(core::process_env()); !folder) {
    core::log_diag("single instance guard: " + folder.error());
  } else if (auto got = platform::acquire_single_instance(*folder); !got) {
    core::log_diag("single instance guard: " + got.error());
  } else if (std::holds_alternative<platform::HandedOver>(*got)) {
    return 0;
  } else {
    P().guard = std::move(std::get<platform::InstanceGuard>(*got));
  }

  if (!platform::gui_init(&argc, &argv)) fail_start("cannot open the display");

  if (P().guard) {
    int fd = P().guard->listen_fd();
    platform::watch_fd(fd, [fd] {
      if (platform::accept_hand_over(fd)) show_main_window();
    });
  }

  platform::set_shell_handlers({on_call, on_page_emit, on_window_event, on_open_url});
  std::optional<std::filesystem::path> web_data;
  if (auto local = core::app_folders().local) web_data = *local / "webview";
  platform::init_web_context(web_data, page_asset, assets::content_security_policy());

  auto main_config = main_window_config(P().options.main_page);
  auto overlay_config = overlay_window_config(P().options.overlay_page);
  main_config.extra_scripts = P().options.extra_scripts;
  overlay_config.extra_scripts = P().options.extra_scripts;
  if (!platform::create_window(main_config) || !platform::create_window(overlay_config)) {
    fail_start("cannot create the windows");
  }

  if (auto r = setup_app(); !r) fail_start(r.error());

  int code = platform::run_main_loop();
  // Nothing runs at exit: every store wrote itself when it changed, and the
  // background threads end with the process.
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace qz::app::program
