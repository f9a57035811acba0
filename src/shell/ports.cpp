#include "src/shell/ports.h"

#include "src/shell/routing.h"

namespace qz::app::shell {

namespace {

class AbsentWindow final : public WindowPort {
 public:
  bool exists() override { return false; }
  std::optional<bool> visible() override { return std::nullopt; }
  std::optional<bool> minimized() override { return std::nullopt; }
  std::optional<bool> maximized() override { return std::nullopt; }
  std::optional<Point> outer_position() override { return std::nullopt; }
  std::optional<Size> outer_size() override { return std::nullopt; }
  std::optional<double> scale_factor() override { return std::nullopt; }
  std::vector<WorkArea> monitor_work_areas() override { return {}; }
  std::optional<WorkArea> primary_work_area() override { return std::nullopt; }
  bool move_to(Point) override { return false; }
  bool resize(Size) override { return false; }
  bool show() override { return false; }
  bool hide() override { return false; }
  bool minimize() override { return false; }
  bool unminimize() override { return false; }
  bool maximize() override { return false; }
  bool focus() override { return false; }
};

class AbsentDesktop final : public DesktopPort {
 public:
  void request_exit(int) override {}
  bool has_view(std::string_view) override { return false; }
  void set_view_zoom(std::string_view, double) override {}
  void rebuild_tray_menu(std::string_view) override {}
  bool tray_shown() override { return false; }
  std::expected<void, std::string> reveal_folder(const std::filesystem::path&) override {
    return std::unexpected(not_available_text("open_logs"));
  }
};

class AbsentAutostart final : public AutostartPort {
 public:
  std::expected<bool, std::string> enabled() override { return std::unexpected(not_available_text("autostart")); }
  std::expected<void, std::string> set_enabled(bool) override {
    return std::unexpected(not_available_text("autostart"));
  }
};

class AbsentProbe final : public GameProbe {
 public:
  GameStatus probe() override { return GameUnavailable{0, "чтение игры пока недоступно"}; }
};

}  // namespace

ShellPorts ShellPorts::absent() {
  return ShellPorts{std::make_shared<AbsentWindow>(), std::make_shared<AbsentDesktop>(),
                    std::make_shared<AbsentAutostart>(), std::make_shared<AbsentProbe>()};
}

}  // namespace qz::app::shell
