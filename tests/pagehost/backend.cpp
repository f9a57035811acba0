#include "tests/pagehost/backend.h"

#include <mutex>

namespace qz::pagehost {

namespace {

// Answers of the subsystems that are not built: a closed game, no account
// read, no site report. Tests replace any of them through the control
// endpoints.
Json default_answer(const std::string& cmd) {
  if (cmd == "app_info")
    return Json{
        {"version", "0.7.7"}, {"site", "https://quorvane.app"}, {"reader", true}, {"game", {{"state", "no_game"}}}};
  if (cmd == "diag_info")
    return Json{
        {"version", "0.7.7"}, {"os", "linux"}, {"arch", "x86_64"}, {"optimizer_view", false}, {"site", nullptr}};
  if (cmd == "game_state")
    return Json{{"running", false},    {"pid", 0},
                {"hwnd", 0},           {"client", {{"x", 0}, {"y", 0}, {"w", 0}, {"h", 0}}},
                {"foreground", false}, {"minimized", false}};
  if (cmd == "programs_list") return Json::array();
  if (cmd == "reader_diag")
    return Json{{"session", false}, {"last_error", "no game"}, {"battle_error", nullptr}, {"counters_error", nullptr}};
  return nullptr;
}

class FakeBackend : public Backend {
 public:
  explicit FakeBackend(PageHost& host) : host_(host) {}

  void invoke(const std::string& cmd, const Json& args, const std::string&, Done done) override {
    if (cmd == "settings_get") {
      std::lock_guard lock(mu_);
      Json s = settings_;
      s["autostart"] = autostart_;
      return done(s);
    }
    if (cmd == "settings_set") {
      std::string key = args.is_object() ? args.value("key", "") : "";
      Json value = args.is_object() && args.contains("value") ? args["value"] : Json();
      std::lock_guard lock(mu_);
      if (key == "autostart") {
        autostart_ = value == Json(true);
        return done(nullptr);
      }
      if (!settings_.contains(key)) return done(std::unexpected("unknown setting"));
      settings_[key] = value;
      if (key == "quiet") host_.emit("quiet", value);
      return done(nullptr);
    }
    if (cmd == "overlay_enable" && args.is_object() && args.contains("on")) {
      host_.emit("overlay-enabled", args["on"]);
      return done(nullptr);
    }
    done(default_answer(cmd));
  }

 private:
  PageHost& host_;
  std::mutex mu_;
  Json settings_ = Json{{"close_to_tray", true}, {"quiet", false},      {"lang", "ru"},
                        {"scale", 1.0},          {"optscale", nullptr}, {"live", true}};
  bool autostart_ = false;
};

}  // namespace

std::expected<std::unique_ptr<Backend>, std::string> make_backend(PageHost& host) {
  return std::make_unique<FakeBackend>(host);
}

}  // namespace qz::pagehost
