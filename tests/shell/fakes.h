#pragma once
// A bridge over temporary folders with recorded events and fake desktop
// ports, for tests of the shell's commands.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "core/folders.h"
#include "src/shell/access.h"
#include "src/shell/context.h"
#include "src/shell/pool.h"
#include "src/shell/routing.h"
#include "tests/support/bridge.h"
#include "tests/support/temp_dir.h"

namespace qz::app::shell::testing {

using namespace qz::test;

// The program's folders inside a test's temporary folder.
inline core::Folders folders_in(const std::filesystem::path& root) {
  core::Folders f;
  f.local = root / "local";
  f.roaming = root / "roaming";
  f.documents = root / "documents";
  return f;
}

struct Bridge {
  qz::test::TempDir dir;
  RecordedEvents events;
  std::unique_ptr<ShellContext> ctx;
  std::unique_ptr<Dispatcher> dispatcher;
  // Declared last: destroyed first, so running jobs end before the context goes.
  std::unique_ptr<WorkerPool> pool = std::make_unique<WorkerPool>();

  explicit Bridge(ShellPorts ports = {}, const CommandFakes& fakes = {}) {
    ctx = std::make_unique<ShellContext>(folders(), events, std::move(ports));
    ctx->clock = [] { return std::uint64_t{1714000000123}; };
    auto table = build_command_table(*ctx, fakes);
    dispatcher = std::make_unique<Dispatcher>(AccessTable::standard(*table, {std::string(PAGE_ORIGIN)}, SITE_HOST),
                                              table, *pool);
  }
  ~Bridge() { pool.reset(); }

  core::Folders folders() const { return folders_in(dir.path()); }

  Reply ask(std::string command, core::Json args = core::Json::object()) {
    return testing::ask(*dispatcher, make_call(std::move(command), std::move(args)));
  }
};

// A desktop that records what the shell asked of it.
class FakeDesktop final : public DesktopPort {
 public:
  std::mutex m;
  std::vector<int> exits;
  std::vector<std::string> trays;
  std::vector<std::pair<std::string, double>> zooms;
  std::vector<std::filesystem::path> revealed;
  std::set<std::string, std::less<>> views;
  std::optional<std::string> reveal_error;
  std::atomic<bool> tray{true};

  void request_exit(int code) override {
    std::lock_guard l(m);
    exits.push_back(code);
  }
  bool has_view(std::string_view label) override {
    std::lock_guard l(m);
    return views.contains(label);
  }
  void set_view_zoom(std::string_view label, double zoom) override {
    std::lock_guard l(m);
    zooms.emplace_back(std::string(label), zoom);
  }
  void rebuild_tray_menu(std::string_view lang) override {
    std::lock_guard l(m);
    trays.emplace_back(lang);
  }
  bool tray_shown() override { return tray.load(); }
  std::expected<void, std::string> reveal_folder(const std::filesystem::path& folder) override {
    std::lock_guard l(m);
    if (reveal_error) return std::unexpected(*reveal_error);
    revealed.push_back(folder);
    return {};
  }
};

class FakeAutostart final : public AutostartPort {
 public:
  std::atomic<bool> on{false};
  std::optional<std::string> failure;
  std::expected<bool, std::string> enabled() override {
    if (failure) return std::unexpected(*failure);
    return on.load();
  }
  std::expected<void, std::string> set_enabled(bool v) override {
    if (failure) return std::unexpected(*failure);
    on = v;
    return {};
  }
};

// The window "main" on a scripted desktop; actions are recorded in order.
class FakeWindow final : public WindowPort {
 public:
  std::mutex m;
  bool present = true, is_visible = false, is_minimized = false, is_maximized = false;
  bool queries_fail = false;
  Point pos{100, 80};
  Size size{1040, 720};
  double scale = 1.0;
  std::vector<WorkArea> areas{{0, 0, 1920, 1040}};
  std::optional<WorkArea> primary = WorkArea{0, 0, 1920, 1040};
  std::vector<std::string> actions;

  bool exists() override { return present; }
  std::optional<bool> visible() override { return get(is_visible); }
  std::optional<bool> minimized() override { return get(is_minimized); }
  std::optional<bool> maximized() override { return get(is_maximized); }
  std::optional<Point> outer_position() override { return get(pos); }
  std::optional<Size> outer_size() override { return get(size); }
  std::optional<double> scale_factor() override { return get(scale); }
  std::vector<WorkArea> monitor_work_areas() override { return areas; }
  std::optional<WorkArea> primary_work_area() override { return primary; }
  bool move_to(Point p) override {
    return act("move " + std::to_string(p.x) + "," + std::to_string(p.y), [&] { pos = p; });
  }
  bool resize(Size s) override {
    return act("size " + std::to_string(s.w) + "x" + std::to_string(s.h), [&] { size = s; });
  }
  bool show() override {
    return act("show", [&] { is_visible = true; });
  }
  bool hide() override {
    return act("hide", [&] { is_visible = false; });
  }
  bool minimize() override {
    return act("minimize", [&] { is_minimized = true; });
  }
  bool unminimize() override {
    return act("unminimize", [&] { is_minimized = false; });
  }
  bool maximize() override {
    return act("maximize", [&] { is_maximized = true; });
  }
  bool focus() override {
    return act("focus", [] {});
  }

  std::vector<std::string> take() {
    std::lock_guard l(m);
    return std::exchange(actions, {});
  }

 private:
  template <typename T>
  std::optional<T> get(const T& v) {
    std::lock_guard l(m);
    if (!present || queries_fail) return std::nullopt;
    return v;
  }
  template <typename F>
  bool act(std::string what, F f) {
    std::lock_guard l(m);
    if (!present) return false;
    actions.push_back(std::move(what));
    f();
    return true;
  }
};

}  // namespace qz::app::shell::testing
