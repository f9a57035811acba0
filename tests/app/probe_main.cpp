// The program as the GUI tests run it: the same assembly, with the developer
// probe page in both windows, a recorder instead of the system browser, and
// test commands (probe_report, probe_emit_from_thread, probe_store_set ...). Reports go as
// JSON lines to the file named by QZ_PROBE_OUT. The only game it sees is the
// fake game whose pid QZ_PROBE_GAME_PID names, or the file
// QZ_PROBE_GAME_PID_FILE holds once it is written (none without them: other
// tests may run fake games at the same time), read with the layouts of the
// build QZ_PROBE_GAME_BUILD names.

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "core/exit_list.h"
#include "core/flags.h"
#include "core/json.h"
#include "core/store.h"
#include "core/try.h"
#include "platform/input.h"
#include "platform/web_shell.h"
#include "platform/windows.h"
#include "src/app/run_app.h"
#include "src/live/box_store.h"
#include "src/live/site_hooks.h"
#include "src/shell/args.h"
#include "src/site/site_state.h"
#include "tests/fakegame/accounts/pinned_processes.h"
#include "tests/support/x_drawn_input.h"

namespace {

std::mutex out_mutex;

void write_line(const qz::core::Json& line) {
  const char* out = std::getenv("QZ_PROBE_OUT");
  if (!out) return;
  std::lock_guard lock(out_mutex);
  std::ofstream f(out, std::ios::app);
  f << qz::core::write_compact(line) << "\n";
}

// The real desktop with only the given processes on it (the game and the
// test's others) standing for every other.
class OnlyGameProcess final : public qz::platform::WindowSystem {
 public:
  // The pids as `pids` tells them at each lookup.
  explicit OnlyGameProcess(std::function<std::vector<std::uint32_t>()> pids) : pids_(std::move(pids)) {}
  std::vector<qz::platform::ProcessEntry> processes() override {
    std::vector<qz::platform::ProcessEntry> out;
    const auto pids = pids_();
    for (auto& p : real_->processes())
      if (std::find(pids.begin(), pids.end(), p.pid) != pids.end()) out.push_back(p);
    return out;
  }
  std::optional<qz::platform::ProcessEntry> process(std::uint32_t pid) override {
    const auto pids = pids_();
    if (std::find(pids.begin(), pids.end(), pid) == pids.end()) return std::nullopt;
    return real_->process(pid);
  }
  std::optional<qz::platform::TopWindow> top_window(qz::platform::WindowHandle w) override {
    return real_->top_window(w);
  }
  std::vector<qz::platform::TopWindow> top_level_windows(std::uint32_t only_pid) override {
    return real_->top_level_windows(only_pid);
  }
  std::optional<WindowState> window_state(qz::platform::WindowHandle w) override { return real_->window_state(w); }
  qz::platform::WindowHandle foreground_window() override { return real_->foreground_window(); }
  bool is_minimized(qz::platform::WindowHandle w) override { return real_->is_minimized(w); }
  std::optional<qz::platform::ScreenRect> client_rect(qz::platform::WindowHandle w) override {
    return real_->client_rect(w);
  }
  std::expected<qz::platform::ScreenRect, std::string> outer_rect(qz::platform::WindowHandle w) override {
    return real_->outer_rect(w);
  }
  std::expected<void, std::string> set_outer_size(qz::platform::WindowHandle w, std::int32_t width,
                                                  std::int32_t height) override {
    return real_->set_outer_size(w, width, height);
  }
  std::uint32_t own_pid() override { return real_->own_pid(); }
  std::uint32_t window_pid(qz::platform::WindowHandle w) override { return real_->window_pid(w); }

 private:
  std::function<std::vector<std::uint32_t>()> pids_;
  std::shared_ptr<qz::platform::WindowSystem> real_ = qz::platform::x11_window_system();
};

}  // namespace

int main(int argc, char** argv) {
  qz::app::program::AppOptions options;
  const char* page = std::getenv("QZ_PROBE_PAGE");
  options.main_page = page ? page : "dev/probe.html";
  options.overlay_page = "dev/probe.html";
  if (const char* script = std::getenv("QZ_PROBE_SCRIPT")) options.extra_scripts.push_back(script);
  options.open_url = [](const std::string& url) { write_line({{"key", "open_url"}, {"value", url}}); };
  options.intercept = [](const qz::platform::BridgeCall& call, const qz::platform::BridgeReplyPtr& reply) {
    if (call.name == "probe_report") {
      auto args = qz::core::parse_json(call.args_json);
      if (args && args->is_object()) {
        write_line({{"key", args->value("key", "")}, {"value", args->contains("value") ? (*args)["value"] : nullptr}});
      }
      reply->resolve("null");
      return true;
    }
    if (call.name == "probe_flag") {
      // Takes the flag file QZ_PROBE_FLAGS/<name> when the test raised it.
      auto args = qz::core::parse_json(call.args_json);
      const char* dir = std::getenv("QZ_PROBE_FLAGS");
      bool raised = false;
      if (dir && args && args->is_object() && (*args)["name"].is_string()) {
        std::string name = (*args)["name"].get<std::string>();
        if (name.find('/') == std::string::npos) raised = std::remove((std::string(dir) + "/" + name).c_str()) == 0;
      }
      reply->resolve(raised ? "true" : "false");
      return true;
    }
    if (call.name == "probe_clipboard") {
      // What a Ctrl+V and a middle click would paste now.
      auto read = [](GdkAtom which) {
        gchar* t = gtk_clipboard_wait_for_text(gtk_clipboard_get(which));
        qz::core::Json v = t ? qz::core::Json(t) : qz::core::Json(nullptr);
        g_free(t);
        return v;
      };
      qz::core::Json answer = {{"clipboard", read(GDK_SELECTION_CLIPBOARD)}, {"primary", read(GDK_SELECTION_PRIMARY)}};
      reply->resolve(qz::core::write_compact(answer));
      return true;
    }
    if (call.name == "probe_store_set") {
      // A store whose change stays in memory until the orderly exit writes
      // it to the file QZ_PROBE_STORE.
      static std::mutex store_mutex;
      static std::string unsaved;
      static qz::core::ExitList::Registration on_exit = qz::core::exit_list().add_store("probe store", [] {
        const char* file = std::getenv("QZ_PROBE_STORE");
        std::lock_guard lock(store_mutex);
        if (file) (void)qz::core::write_file_atomic(file, unsaved);
      });
      auto args = qz::core::parse_json(call.args_json);
      std::lock_guard lock(store_mutex);
      if (args && args->is_object() && (*args)["value"].is_string()) unsaved = (*args)["value"].get<std::string>();
      reply->resolve("null");
      return true;
    }
    if (call.name == "probe_box_put") {
      // An account of {"heroes": n} heroes in the box store, handed to the
      // site view as after a read.
      auto args = qz::core::parse_json(call.args_json);
      std::int64_t n = args && args->is_object() ? args->value("heroes", 0) : 0;
      qz::core::Json doc = {{"format", "quorvane-account/v2"},
                            {"account", {{"id_hash", std::string(64, 'b')}, {"name", "Проба «box»"}}}};
      doc["heroes"] = qz::core::Json::array();
      for (std::int64_t i = 0; i < n; ++i)
        doc["heroes"].push_back({{"id", i}, {"name", "hero " + std::to_string(i)}, {"level", i % 60}});
      doc["artifacts"] = qz::core::Json::array({1, 2});
      const std::uint64_t t = 1714000000000ull + static_cast<std::uint64_t>(n);
      (void)qz::app::live::store_box(qz::app::live::box_store(), std::move(doc), t);
      std::thread(qz::app::live::send_box_to_site).detach();
      reply->resolve(std::to_string(t));
      return true;
    }
    if (call.name == "probe_screenshot") {
      // The whole screen as the user sees it, to QZ_PROBE_SHOTS/<name>.png.
      auto args = qz::core::parse_json(call.args_json);
      const char* dir = std::getenv("QZ_PROBE_SHOTS");
      bool saved = false;
      if (dir && args && args->is_object() && (*args)["name"].is_string()) {
        std::string name = (*args)["name"].get<std::string>();
        GdkWindow* root = gdk_get_default_root_window();
        GdkPixbuf* shot =
            gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
        if (shot && name.find('/') == std::string::npos) {
          saved = gdk_pixbuf_save(shot, (std::string(dir) + "/" + name + ".png").c_str(), "png", nullptr, nullptr);
        }
        if (shot) g_object_unref(shot);
      }
      reply->resolve(saved ? "true" : "false");
      return true;
    }
    if (call.name == "probe_child_processes") {
      // How many processes this one has started, by their name ({"name"}),
      // that run now.
      auto args = qz::core::parse_json(call.args_json);
      std::string name = args && args->is_object() ? args->value("name", "") : "";
      const std::string own = std::to_string(::getpid());
      int count = 0;
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        std::istringstream rest(text.substr(close + 1));
        std::string state, parent;
        rest >> state >> parent;
        if (parent == own && text.substr(open + 1, close - open - 1) == name.substr(0, 15)) ++count;
      }
      reply->resolve(std::to_string(count));
      return true;
    }
    if (call.name == "probe_emit_from_thread") {
      std::thread([] { qz::app::program::app_events().emit("probe-event", {{"from", "worker"}}); }).detach();
      reply->resolve("null");
      return true;
    }
    return false;
  };
  if (const char* page = std::getenv("QZ_PROBE_OVERLAY_PAGE")) options.overlay_page = page;
  // The benchmarks' blank program: the windows and pages without the loops.
  if (const char* off = std::getenv("QZ_PROBE_NO_LOOPS")) options.background_loops = std::string(off) != "1";
  // The overlay's page without a game window, for tests of what both pages share.
  if (const char* on = std::getenv("QZ_PROBE_OVERLAY_AT_START")) options.overlay_page_at_start = std::string(on) == "1";
  // The site view's outside links go to this program instead of the browser.
  if (const char* opener = std::getenv("QZ_PROBE_OPENER")) options.site_opener = opener;
  // A small stand-in for the drops view's compact summary: the number of
  // chests and the times of the newest events.
  qz::app::site::set_drop_summary([](const qz::app::drops::Store& store, std::size_t, std::size_t, std::size_t recent) {
    qz::core::Json s = {{"chests", store.events.size()}, {"recent", qz::core::Json::array()}, {"last_t", 1}};
    for (std::size_t i = 0; i < recent && i < store.events.size(); ++i)
      s["recent"].push_back(store.events[store.events.size() - 1 - i].t);
    return s;
  });
  // Recorded answers of commands the program cannot answer here: a JSON
  // object of command name -> answer, from the file named by QZ_PROBE_ANSWERS.
  if (const char* file = std::getenv("QZ_PROBE_ANSWERS")) {
    auto answers = qz::core::read_json_file(file);
    if (answers && answers->is_object()) {
      for (const auto& [name, value] : answers->items()) {
        options.command_fakes.handlers[name] = [value](const qz::app::shell::Call&) -> qz::app::shell::Answer {
          return value;
        };
      }
    }
  }
  // The overlay looks for its game among this process only, and the others
  // QZ_PROBE_OTHER_PIDS names (separated by commas): other tests run
  // programs named "Raid.exe" at the same time. A game that starts after the
  // program has its pid written to the file QZ_PROBE_GAME_PID_FILE names
  // (no file yet: no game), read at every lookup.
  std::function<std::optional<std::uint32_t>()> game_pid = [] { return std::optional<std::uint32_t>(); };
  if (const char* pid = std::getenv("QZ_PROBE_GAME_PID")) {
    game_pid = [pid = static_cast<std::uint32_t>(std::strtoul(pid, nullptr, 10))] {
      return std::optional<std::uint32_t>(pid);
    };
  } else if (const char* file = std::getenv("QZ_PROBE_GAME_PID_FILE")) {
    game_pid = [file = std::string(file)]() -> std::optional<std::uint32_t> {
      std::ifstream in(file);
      std::uint32_t pid = 0;
      if (in >> pid && pid != 0) return pid;
      return std::nullopt;
    };
  }
  if (std::getenv("QZ_PROBE_GAME_PID") || std::getenv("QZ_PROBE_GAME_PID_FILE")) {
    std::vector<std::uint32_t> others;
    if (const char* list = std::getenv("QZ_PROBE_OTHER_PIDS")) {
      for (char* next = const_cast<char*>(list); *next;) {
        char* end = nullptr;
        unsigned long other = std::strtoul(next, &end, 10);
        if (end == next) break;
        others.push_back(static_cast<std::uint32_t>(other));
        next = *end == ',' ? end + 1 : end;
      }
    }
    options.game_desktop = std::make_shared<OnlyGameProcess>([game_pid, others] {
      std::vector<std::uint32_t> pids = others;
      if (auto pid = game_pid()) pids.insert(pids.begin(), *pid);
      return pids;
    });
  }
  static qz::test::PinnedProcesses game(game_pid);
  options.game_processes = &game;
  if (const char* build = std::getenv("QZ_PROBE_GAME_BUILD")) options.game_build = build;
  // A fake game's X client that answers for what it drew (its window's id
  // in QZ_PROBE_GAME_DRAWN): each tap and key of a run waits for its word.
  if (const char* window = std::getenv("QZ_PROBE_GAME_DRAWN"))
    options.game_input = qz::test::drawn_input(qz::platform::x11_input_system(), std::strtoull(window, nullptr, 10));
  // An orderly exit that does not end by itself: the last store to write
  // reports "exit_held" and waits (at most a minute) for the file
  // QZ_PROBE_EXIT_HOLD to appear, so a test can ask the program to end again
  // while its exit runs.
  static qz::core::ExitList::Registration hold;
  if (const char* file = std::getenv("QZ_PROBE_EXIT_HOLD")) {
    hold = qz::core::exit_list().add_store("probe exit hold", [release = std::string(file)] {
      write_line({{"key", "exit_held"}, {"value", true}});
      const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (!std::filesystem::exists(release) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
  }
  // A shaped window that has drawn its page for its shape tells which shape
  // that was: a test looks at the screen from then on.
  qz::platform::on_shape_drawn([](std::string_view label, const std::vector<qz::platform::PixelRect>& shape) {
    qz::core::Json rects = qz::core::Json::array();
    for (const auto& r : shape) rects.push_back({r.x, r.y, r.w, r.h});
    write_line({{"key", std::string(label) + ":shape_drawn"}, {"value", rects}});
  });
  return qz::app::program::run_app(argc, argv, std::move(options));
}
