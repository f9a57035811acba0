#include "tests/pagehost/backend.h"

#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "core/folders.h"
#include "core/notices.h"
#include "core/store.h"
#include "core/try.h"
#include "platform/sim/desktop_sim.h"
#include "platform/sim/input_sim.h"
#include "src/automation/commands.h"
#include "src/routine/view.h"
#include "src/screen/commands.h"
#include "src/shell/app_config.h"
#include "src/shell/args.h"
#include "src/shell/context.h"
#include "src/shell/dispatcher.h"
#include "src/shell/routing.h"

namespace qz::pagehost {

namespace {

namespace fs = std::filesystem;
namespace sh = app::shell;
using sh::Answer;

// Events of the program go to the pages of the test host.
class HostEventPort final : public sh::EventPort {
 public:
  explicit HostEventPort(PageHost& host) : host_(host) {}
  std::vector<std::string> labels() override { return {"main", "overlay"}; }
  bool deliver(std::string_view label, std::string_view event, const std::string& payload_json) override {
    host_.emit_text(std::string(event), payload_json, std::string(label));
    return true;
  }

 private:
  PageHost& host_;
};

// The desktop as the test host fakes it: a main window that remembers what
// was done to it, a tray that remembers its language, a logon start entry in
// memory.
struct Desktop {
  std::mutex mu;
  bool visible = true;
  bool minimized = false;
  std::optional<int> exit_code;
  std::string tray_lang;
  bool autostart = false;
  std::vector<std::pair<std::string, double>> zooms;

  Json state() {
    std::lock_guard lock(mu);
    Json z = Json::array();
    for (const auto& [label, v] : zooms) z.push_back(Json{{"view", label}, {"zoom", v}});
    return Json{{"visible", visible},
                {"minimized", minimized},
                {"exit", exit_code ? Json(*exit_code) : Json()},
                {"tray_lang", tray_lang.empty() ? Json() : Json(tray_lang)},
                {"autostart", autostart},
                {"zooms", z}};
  }
};

class FakeWindow final : public sh::WindowPort {
 public:
  explicit FakeWindow(std::shared_ptr<Desktop> d) : d_(std::move(d)) {}
  bool exists() override { return true; }
  std::optional<bool> visible() override {
    std::lock_guard lock(d_->mu);
    return d_->visible;
  }
  std::optional<bool> minimized() override {
    std::lock_guard lock(d_->mu);
    return d_->minimized;
  }
  std::optional<bool> maximized() override { return false; }
  std::optional<sh::Point> outer_position() override { return sh::Point{100, 80}; }
  std::optional<sh::Size> outer_size() override { return sh::Size{1040, 720}; }
  std::optional<double> scale_factor() override { return 1.0; }
  std::vector<sh::WorkArea> monitor_work_areas() override { return {sh::WorkArea{0, 0, 1920, 1050}}; }
  std::optional<sh::WorkArea> primary_work_area() override { return sh::WorkArea{0, 0, 1920, 1050}; }
  bool move_to(sh::Point) override { return true; }
  bool resize(sh::Size) override { return true; }
  bool show() override { return set(&Desktop::visible, true); }
  bool hide() override { return set(&Desktop::visible, false); }
  bool minimize() override { return set(&Desktop::minimized, true); }
  bool unminimize() override { return set(&Desktop::minimized, false); }
  bool maximize() override { return true; }
  bool focus() override { return true; }

 private:
  bool set(bool Desktop::*field, bool v) {
    std::lock_guard lock(d_->mu);
    (*d_).*field = v;
    return true;
  }
  std::shared_ptr<Desktop> d_;
};

class FakeDesktop final : public sh::DesktopPort {
 public:
  explicit FakeDesktop(std::shared_ptr<Desktop> d) : d_(std::move(d)) {}
  void request_exit(int code) override {
    std::lock_guard lock(d_->mu);
    d_->exit_code = code;
  }
  bool has_view(std::string_view) override { return false; }
  void set_view_zoom(std::string_view label, double zoom) override {
    std::lock_guard lock(d_->mu);
    d_->zooms.emplace_back(std::string(label), zoom);
  }
  void rebuild_tray_menu(std::string_view lang) override {
    std::lock_guard lock(d_->mu);
    d_->tray_lang = std::string(lang);
  }
  bool tray_shown() override { return true; }
  std::expected<void, std::string> reveal_folder(const fs::path&) override { return {}; }

 private:
  std::shared_ptr<Desktop> d_;
};

class FakeAutostart final : public sh::AutostartPort {
 public:
  explicit FakeAutostart(std::shared_ptr<Desktop> d) : d_(std::move(d)) {}
  std::expected<bool, std::string> enabled() override {
    std::lock_guard lock(d_->mu);
    return d_->autostart;
  }
  std::expected<void, std::string> set_enabled(bool on) override {
    std::lock_guard lock(d_->mu);
    d_->autostart = on;
    return {};
  }

 private:
  std::shared_ptr<Desktop> d_;
};

class NoGameProbe final : public sh::GameProbe {
 public:
  sh::GameStatus probe() override { return sh::GameNotRunning{}; }
};

// The subsystems that need a game or a desktop, without either: no game
// window, nothing read, no programs. Tests give other answers through the
// control endpoints.
sh::CommandFakes host_fakes(sh::Events& events) {
  sh::CommandFakes fakes;
  // The screen's real commands over a desktop with no game on it.
  fakes.subsystems["screen"] = [](sh::CommandTable& table, sh::ShellContext& ctx) {
    app::screen::register_screen_commands(table, {.windows = std::make_shared<platform::sim::SimDesktop>(),
                                                  .sleep = [](std::chrono::milliseconds) {},
                                                  .clock = ctx.clock});
  };
  // The real programs over a desktop with no game to run them on.
  fakes.subsystems["automation"] = [](sh::CommandTable& table, sh::ShellContext& ctx) {
    app::automation::register_automation_commands(
        table, {.programs = {},
                .ports =
                    [] {
                      app::automation::DevicePorts ports;
                      ports.screen.windows = std::make_shared<platform::sim::SimDesktop>();
                      ports.input = std::make_shared<platform::sim::SimInput>();
                      ports.uniform = [] { return 0.5; };
                      return ports;
                    },
                .events = &ctx.events});
  };
  // The routine's views over the host's own folder, without a game to read.
  fakes.subsystems["routine_view"] = [](sh::CommandTable& table, sh::ShellContext& ctx) {
    app::routine::register_routine_view_commands(table,
                                                 {.dir = [&ctx] { return ctx.folders.sub("routine"); },
                                                  .counters = []() -> std::optional<Json> { return std::nullopt; },
                                                  .windows = std::make_shared<platform::sim::SimDesktop>(),
                                                  .now_ms = ctx.clock});
  };
  auto answer = [](Answer a) { return [a](const sh::Call&) { return a; }; };
  fakes.handlers["read_box"] = answer(std::unexpected("игра не запущена"));
  fakes.handlers["box_summary"] = answer(nullptr);
  fakes.handlers["counters"] = answer(nullptr);
  fakes.handlers["battle_state"] = answer(nullptr);
  fakes.handlers["reader_diag"] = answer(Json{
      {"session", false}, {"last_error", "игра не запущена"}, {"battle_error", nullptr}, {"counters_error", nullptr}});
  fakes.handlers["screen_state"] = answer(Json{{"screen", "other"}, {"t", 0}, {"shard", nullptr}, {"results", 0}});
  fakes.handlers["overlay_edit"] = [&events](const sh::Call& call) -> Answer {
    QZ_TRY(on, sh::Args(call).boolean("on"));
    events.emit_to("overlay", "overlay-edit", on);
    return nullptr;
  };
  fakes.handlers["overlay_hit_rects"] = [](const sh::Call& call) -> Answer {
    QZ_CHECK(sh::Args(call).hit_rects("rects"));
    return nullptr;
  };
  return fakes;
}

Outcome outcome_of(const sh::Reply& reply) {
  QZ_TRY(text, reply);
  auto parsed = core::parse_json(text);
  if (!parsed) return std::unexpected("the answer is not JSON: " + parsed.error().text());
  return std::move(*parsed);
}

class ShellBackend final : public Backend {
 public:
  ShellBackend(PageHost& host, std::uint16_t port, fs::path root)
      : root_(std::move(root)),
        origin_("http://127.0.0.1:" + std::to_string(port)),
        desktop_(std::make_shared<Desktop>()),
        port_(host),
        hub_(port_) {
    core::Folders folders;
    folders.local = root_ / "local" / std::string(core::APP_ID);
    folders.roaming = root_ / "roaming" / std::string(core::APP_ID);
    folders.documents = root_ / "documents";
    core::set_app_folders(folders);
    sh::ShellPorts ports{std::make_shared<FakeWindow>(desktop_), std::make_shared<FakeDesktop>(desktop_),
                         std::make_shared<FakeAutostart>(desktop_), std::make_shared<NoGameProbe>()};
    context_ = std::make_unique<sh::ShellContext>(folders, hub_, std::move(ports));
    // The program's notices about its own files reach the pages as in the program.
    core::notices().listen([this](const core::Notice& n) { hub_.emit("notice", core::notice_json(n)); });
    auto real = sh::build_command_table(*context_, host_fakes(hub_));
    // Every command keeps its mode and its access check; a test's answer
    // stands in for its work.
    auto table = std::make_shared<sh::CommandTable>();
    for (const auto& name : real->names()) {
      sh::Command command = *real->find(name);
      if (command.handler) {
        command.handler = [&host, name, inner = command.handler](const sh::Call& call) -> Answer {
          if (auto failure = host.failure_for(name)) throw std::runtime_error(*failure);
          if (auto o = host.override_for(name)) return *o;
          return inner(call);
        };
      } else if (command.text_handler) {
        // A command that writes its answer's text itself.
        command.text_handler = [&host, name, inner = command.text_handler](const sh::Call& call) -> sh::Reply {
          if (auto failure = host.failure_for(name)) throw std::runtime_error(*failure);
          if (auto o = host.override_for(name)) {
            if (!*o) return std::unexpected(o->error());
            return sh::write_answer(**o);
          }
          return inner(call);
        };
      }
      table->add(std::move(command));
    }
    dispatcher_ = std::make_unique<sh::Dispatcher>(sh::AccessTable::standard(*table, {origin_}, sh::SITE_HOST), table,
                                                   sh::WorkerPool::shared());
    host.set_shell_state([this] { return shell_state(); });
  }
  ~ShellBackend() override { core::notices().listen({}); }

  void invoke(const std::string& cmd, const Json& args, const std::string& label, Done done) override {
    sh::Call call;
    call.command = cmd;
    call.args = args;
    call.window = label;
    call.view = label;
    call.url = origin_ + (label == "overlay" ? "/overlay.html" : "/index.html");
    call.responder = sh::Responder([done](sh::Reply reply) { done(outcome_of(reply)); }, cmd);
    // Synchronous commands run one at a time, as on the program's event loop.
    std::lock_guard lock(loop_);
    dispatcher_->dispatch(std::move(call));
  }

  Json shell_state() {
    Json s = desktop_->state();
    auto settings = core::read_json_file(*core::app_folders().roaming / "settings.json");
    s["settings_file"] = settings ? *settings : Json();
    // Where the host's stores live, so a test can lay files of its own there.
    s["data_root"] = core::app_folders().local ? Json(core::app_folders().local->string()) : Json();
    s["settings_path"] =
        core::app_folders().roaming ? Json((*core::app_folders().roaming / "settings.json").string()) : Json();
    return s;
  }

 private:
  fs::path root_;
  std::string origin_;
  std::shared_ptr<Desktop> desktop_;
  HostEventPort port_;
  sh::EventHub hub_;
  std::unique_ptr<sh::ShellContext> context_;
  std::unique_ptr<sh::Dispatcher> dispatcher_;
  std::mutex loop_;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> make_backend(PageHost& host, std::uint16_t port,
                                                                  const std::filesystem::path& root) {
  return std::make_unique<ShellBackend>(host, port, root);
}

}  // namespace qz::pagehost
