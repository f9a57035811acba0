#include "src/shell/commands.h"

#include <cmath>
#include <filesystem>

#include "core/notices.h"
#include "core/store.h"
#include "core/try.h"
#include "core/ui_log.h"
#include "src/shell/app_config.h"
#include "src/shell/app_info.h"
#include "src/shell/args.h"

namespace qz::app::shell {

namespace fs = std::filesystem;

namespace {

Answer save_box(ShellContext& ctx) {
  return ctx.stored_box([&](const Json* document, std::uint64_t t) -> Answer {
    if (!document) return std::unexpected(std::string("сначала считайте аккаунт"));
    if (!ctx.folders.documents) return std::unexpected(std::string("нет папки документов"));
    fs::path dir = *ctx.folders.documents / "Quorvane";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    fs::path file = dir / ("raid-box-" + std::to_string(t) + ".json");
    QZ_CHECK(write_answer(*document));  // refuses text that is not UTF-8
    std::string pretty = core::write_pretty(*document);
    // Through a temporary file and a rename: a save that fails (a full
    // disk) leaves no partial file named like a good one.
    if (auto w = core::write_file_atomic(file, pretty); !w) {
      return std::unexpected("не удалось записать " + file.string() + ": " + w.error());
    }
    return Json(file.string());
  });
}

Answer settings_get(ShellContext& ctx) {
  Json j = settings_json(ctx.settings.load());
  auto autostart = ctx.ports.autostart->enabled();
  j["autostart"] = autostart ? *autostart : false;
  return j;
}

bool is_allowed_scale(double v) {
  for (double allowed : {1.0, 1.25, 1.5})
    if (std::abs(v - allowed) <= 1e-6) return true;
  return false;
}

// `sync`: a page's start-up sync of the program's copy, not a change the
// player made (see SettingsStore::sync).
Answer settings_set(ShellContext& ctx, const std::string& key, const Json& value, bool sync) {
  if (key == "autostart") {
    bool on = value.is_boolean() && value.get<bool>();
    QZ_CHECK(ctx.ports.autostart->set_enabled(on));
    return nullptr;
  }
  // One change at a time: read, change and save under one lock.
  auto lock = ctx.settings.change_lock();
  Settings s = ctx.settings.load();
  auto fail = [](const char* text) -> Answer { return std::unexpected(std::string(text)); };
  if (key == "close_to_tray" || key == "quiet" || key == "live") {
    if (!value.is_boolean()) return fail("bool");
    bool on = value.get<bool>();
    if (key == "close_to_tray")
      s.close_to_tray = on;
    else if (key == "live")
      s.live = on;
    else
      s.quiet = on;
  } else if (key == "lang") {
    if (!value.is_string()) return fail("string");
    const auto& lang = value.get_ref<const std::string&>();
    if (lang != "ru" && lang != "en") return fail("ru | en");
    s.lang = lang;
  } else if (key == "scale" || key == "optscale") {
    if (!value.is_number()) return fail("number");
    double v = value.get<double>();
    if (!is_allowed_scale(v)) return fail("1 | 1.25 | 1.5");
    if (key == "scale") {
      s.optscale = s.optscale.value_or(s.scale);
      s.scale = v;
    } else {
      s.optscale = v;
    }
  } else {
    return fail("unknown setting");
  }
  // The tray, the pages and the site view follow only a change that was
  // saved: a failed save leaves all of them agreeing with the file.
  QZ_CHECK(sync ? ctx.settings.sync(s) : ctx.settings.save(s));
  if (key == "quiet") {
    ctx.events.emit("quiet", s.quiet);
  } else if (key == "lang") {
    ctx.ports.desktop->rebuild_tray_menu(s.lang);
  } else if (key == "optscale" && ctx.ports.desktop->has_view(OPTIMIZER_LABEL)) {
    ctx.ports.desktop->set_view_zoom(OPTIMIZER_LABEL, applied_zoom(*s.optscale));
  }
  return nullptr;
}

Answer open_logs(ShellContext& ctx) {
  auto logs = ctx.folders.logs();
  if (!logs) return std::unexpected(std::string("нет папки логов"));
  std::error_code ec;
  fs::create_directories(*logs, ec);
  if (ec) return std::unexpected(ec.message());
  QZ_CHECK(ctx.ports.desktop->reveal_folder(*logs));
  return nullptr;
}

}  // namespace

void register_shell_commands(CommandTable& table, ShellContext& ctx) {
  table.add({
      .name = "app_info",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) -> Answer {
        Json info = app_info_json(ctx.ports.probe->probe());
        if (!ctx.site_origin.empty()) info["site"] = ctx.site_origin;
        return info;
      },
  });

  table.add({
      .name = "diag_info",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) -> Answer {
        return diag_info_json(ctx.ports.desktop->has_view(OPTIMIZER_LABEL), ctx.ports.desktop->tray_shown(),
                              ctx.site_status.get());
      },
  });

  table.add({
      .name = "save_box",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) { return save_box(ctx); },
  });

  table.add({
      .name = "site_report",
      .mode = Mode::Sync,
      .access = Access::Site,
      .handler = [&ctx](const Call& call) -> Answer {
        QZ_TRY(report, Args(call).any("report"));
        Json status = site_status_from_report(report, ctx.clock());
        ctx.site_status.set(status);
        // Emitted after the store's lock is released.
        ctx.events.emit("site-report", status);
        return nullptr;
      },
  });

  table.add({
      .name = "site_status",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) -> Answer { return ctx.site_status.get(); },
  });

  table.add({
      .name = "settings_get",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) { return settings_get(ctx); },
      .substitute = null_substitute,
  });

  table.add({
      .name = "settings_set",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [&ctx](const Call& call) -> Answer {
        Args args(call);
        QZ_TRY(key, args.text("key"));
        QZ_TRY(value, args.any("value"));
        QZ_TRY(sync, args.opt_bool("sync"));
        return settings_set(ctx, key, value, sync.value_or(false));
      },
      .substitute = null_substitute,
  });

  table.add({
      .name = "shell_log",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [&ctx](const Call& call) -> Answer {
        QZ_TRY(line, Args(call).text("line"));
        if (auto logs = ctx.folders.logs()) core::append_ui_log(*logs, line, ctx.clock());
        return nullptr;
      },
      .substitute = null_substitute,
  });

  table.add({
      .name = "open_logs",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [&ctx](const Call&) { return open_logs(ctx); },
      .substitute = null_substitute,
  });

  // What the player is told of the program's own files in this run: damaged
  // files set aside, data folders that cannot be written (event "notice"
  // brings each later one).
  table.add({
      .name = "notices",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [](const Call&) -> Answer {
        Json list = Json::array();
        for (const auto& n : core::notices().all()) list.push_back(core::notice_json(n));
        return list;
      },
  });

  table.add({
      .name = "window_action",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = [&ctx](const Call& call) -> Answer {
        QZ_TRY(action, Args(call).text("action"));
        WindowPort& window = *ctx.ports.window;
        if (!window.exists()) return nullptr;
        if (action == "close")
          ctx.geometry.close_main_window(window, ctx.settings, *ctx.ports.desktop);
        else if (action == "minimize")
          window.minimize();
        return nullptr;
      },
  });
}

}  // namespace qz::app::shell
