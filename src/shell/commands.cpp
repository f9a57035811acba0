// The table of the pages' commands: each name with its mode, the arguments
// it reads (in declared order, the first failure wins) and the work it
// hands them to.

#include <filesystem>
#include <fstream>
#include <thread>

#include "core/calendar.h"
#include "core/flags.h"
#include "core/store.h"
#include "core/ui_log.h"
#include "shell/app_config.h"
#include "shell/app_info.h"
#include "shell/args.h"
#include "shell/shell.h"

// Reads one argument into `var`, or returns the reader's rejection.
#define QZ_ARG(var, expr)                                      \
  auto var##_read = (expr);                                    \
  if (!var##_read) return std::unexpected(var##_read.error()); \
  auto var = std::move(*var##_read)

namespace qz::app::shell {

namespace fs = std::filesystem;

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
  std::expected<void, std::string> reveal_folder(const fs::path&) override {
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

Json null_substitute(std::string_view) { return nullptr; }

Json fit_substitute(std::string_view) { return Json{{"ok", false}, {"error", "ошибка"}}; }

Json failure_substitute(std::string_view failure) { return Json{{"ok", false}, {"error", std::string(failure)}}; }

// --- the shell's own commands -------------------------------------------

Answer save_box(ShellContext& ctx) {
  return ctx.services.live->with_stored_box([&](const Json* document, std::uint64_t t) -> Answer {
    if (!document) return std::unexpected(std::string("сначала считайте аккаунт"));
    if (!ctx.folders.documents) return std::unexpected(std::string("нет папки документов"));
    fs::path dir = *ctx.folders.documents / "Quorvane";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(ec.message());
    fs::path file = dir / ("raid-box-" + std::to_string(t) + ".json");
    auto text = write_answer(*document);  // refuses text that is not UTF-8
    if (!text) return std::unexpected(text.error());
    std::string pretty = core::write_pretty(*document);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("не удалось открыть " + file.string());
    out.write(pretty.data(), static_cast<std::streamsize>(pretty.size()));
    out.close();
    if (!out) return std::unexpected("не удалось записать " + file.string());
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

Answer settings_set(ShellContext& ctx, const std::string& key, const Json& value) {
  if (key == "autostart") {
    bool on = value.is_boolean() && value.get<bool>();
    auto r = ctx.ports.autostart->set_enabled(on);
    if (!r) return std::unexpected(r.error());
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
    else {
      s.quiet = on;
      ctx.events.emit("quiet", on);
    }
  } else if (key == "lang") {
    if (!value.is_string()) return fail("string");
    const auto& lang = value.get_ref<const std::string&>();
    if (lang != "ru" && lang != "en") return fail("ru | en");
    s.lang = lang;
    ctx.ports.desktop->rebuild_tray_menu(lang);
  } else if (key == "scale" || key == "optscale") {
    if (!value.is_number()) return fail("number");
    double v = value.get<double>();
    if (!is_allowed_scale(v)) return fail("1 | 1.25 | 1.5");
    if (key == "scale") {
      s.optscale = s.optscale.value_or(s.scale);
      s.scale = v;
    } else {
      s.optscale = v;
      if (ctx.ports.desktop->has_view(OPTIMIZER_LABEL))
        ctx.ports.desktop->set_view_zoom(OPTIMIZER_LABEL, applied_zoom(v));
    }
  } else {
    return fail("unknown setting");
  }
  auto saved = ctx.settings.save(s);
  if (!saved) return std::unexpected(saved.error());
  return nullptr;
}

Answer open_logs(ShellContext& ctx) {
  auto logs = ctx.folders.logs();
  if (!logs) return std::unexpected(std::string("нет папки логов"));
  std::error_code ec;
  fs::create_directories(*logs, ec);
  if (ec) return std::unexpected(ec.message());
  auto shown = ctx.ports.desktop->reveal_folder(*logs);
  if (!shown) return std::unexpected(shown.error());
  return nullptr;
}

Answer run_program(ShellContext& ctx, const std::string& id, const std::optional<Json>& options) {
  auto body = ctx.services.automation->prepare_run(id, options);
  if (!body) return std::unexpected(body.error());
  // Claimed in one step, so two quick calls cannot both start a program.
  if (core::PROGRAM_RUNNING.exchange(true)) return std::unexpected(std::string("уже выполняется другая программа"));
  try {
    std::thread([run = std::move(*body)] {
      try {
        run();
      } catch (const std::exception& e) {
        core::log_diag(std::string("program thread failed: ") + e.what());
      } catch (...) {
        core::log_diag("program thread failed");
      }
      core::PROGRAM_RUNNING.store(false);
    }).detach();
  } catch (const std::exception& e) {
    core::PROGRAM_RUNNING.store(false);
    return std::unexpected(std::string(e.what()));
  }
  return nullptr;
}

}  // namespace

ShellPorts ShellPorts::absent() {
  return ShellPorts{std::make_shared<AbsentWindow>(), std::make_shared<AbsentDesktop>(),
                    std::make_shared<AbsentAutostart>(), std::make_shared<AbsentProbe>()};
}

Services Services::placeholders() {
  return Services{unavailable_live(),    unavailable_overlay(),    unavailable_keep(),
                  unavailable_offers(),  unavailable_automation(), unavailable_routine(),
                  unavailable_content(), unavailable_history(),    unavailable_site()};
}

namespace {
std::optional<fs::path> in_folder(const std::optional<fs::path>& folder, const char* name) {
  if (!folder) return std::nullopt;
  return *folder / name;
}
}  // namespace

ShellContext::ShellContext(core::Folders folders_in, Events& events_in, ShellPorts ports_in, Services services_in)
    : folders(std::move(folders_in)),
      events(events_in),
      ports(std::move(ports_in)),
      services(std::move(services_in)),
      settings(in_folder(folders.roaming, "settings.json")),
      geometry(in_folder(folders.roaming, "window.json")),
      clock([] { return core::now_ms(); }) {
  // A missing port or service stands in as absent, never as a null pointer.
  ShellPorts absent = ShellPorts::absent();
  if (!ports.window) ports.window = absent.window;
  if (!ports.desktop) ports.desktop = absent.desktop;
  if (!ports.autostart) ports.autostart = absent.autostart;
  if (!ports.probe) ports.probe = absent.probe;
  Services none = Services::placeholders();
  if (!services.live) services.live = none.live;
  if (!services.overlay) services.overlay = none.overlay;
  if (!services.keep) services.keep = none.keep;
  if (!services.offers) services.offers = none.offers;
  if (!services.automation) services.automation = none.automation;
  if (!services.routine) services.routine = none.routine;
  if (!services.content) services.content = none.content;
  if (!services.history) services.history = none.history;
  if (!services.site) services.site = none.site;
}

std::shared_ptr<CommandTable> build_command_table(ShellContext& ctx) {
  auto table = std::make_shared<CommandTable>();
  CommandTable& t = *table;
  auto& svc = ctx.services;

  // The shell.
  t.add_sync("app_info", [&ctx](const Call&) -> Answer { return app_info_json(ctx.ports.probe->probe()); });
  t.add_sync("diag_info", [&ctx](const Call&) -> Answer {
    return diag_info_json(ctx.ports.desktop->has_view(OPTIMIZER_LABEL), ctx.site_status.get());
  });
  t.add_sync("save_box", [&ctx](const Call&) { return save_box(ctx); });
  t.add_sync("site_report", [&ctx](const Call& c) -> Answer {
    QZ_ARG(report, Args(c).any("report"));
    Json status = site_status_from_report(report, ctx.clock());
    ctx.site_status.set(status);
    // Emitted after the store's lock is released.
    ctx.events.emit("site-report", status);
    return nullptr;
  });
  t.add_sync("site_status", [&ctx](const Call&) -> Answer { return ctx.site_status.get(); });
  t.add_async(
      "settings_get", [&ctx](const Call&) { return settings_get(ctx); }, null_substitute);
  t.add_async(
      "settings_set",
      [&ctx](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(key, a.text("key"));
        QZ_ARG(value, a.any("value"));
        return settings_set(ctx, key, value);
      },
      null_substitute);
  t.add_async(
      "shell_log",
      [&ctx](const Call& c) -> Answer {
        QZ_ARG(line, Args(c).text("line"));
        if (auto logs = ctx.folders.logs()) core::append_ui_log(*logs, line, ctx.clock());
        return nullptr;
      },
      null_substitute);
  t.add_async(
      "open_logs", [&ctx](const Call&) { return open_logs(ctx); }, null_substitute);
  t.add_sync("window_action", [&ctx](const Call& c) -> Answer {
    QZ_ARG(action, Args(c).text("action"));
    WindowPort& window = *ctx.ports.window;
    if (!window.exists()) return nullptr;
    if (action == "close")
      ctx.geometry.close_main_window(window, ctx.settings, *ctx.ports.desktop);
    else if (action == "minimize")
      window.minimize();
    return nullptr;
  });

  // Live game link.
  t.add_async(
      "read_box", [&svc](const Call&) { return svc.live->read_box(); }, null_substitute);
  t.add_sync("box_summary", [&svc](const Call&) { return svc.live->box_summary(); });
  t.add_async(
      "counters", [&svc](const Call&) { return svc.live->counters(); }, null_substitute);
  t.add_sync("game_state", [&svc](const Call&) { return svc.live->game_state(); });
  t.add_async(
      "game_fit",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(w, a.i32("w"));
        QZ_ARG(h, a.i32("h"));
        if (w < 800 || w > 3840 || h < 500 || h > 2400) return Json{{"ok", false}, {"error", "недопустимый размер"}};
        return svc.live->fit_game_window(w, h);
      },
      fit_substitute);
  t.add_async(
      "battle_state", [&svc](const Call&) { return svc.live->battle_state(); }, null_substitute);
  t.add_async(
      "reader_diag", [&svc](const Call&) { return svc.live->reader_diag(); }, null_substitute);
  t.add_sync("screen_state", [&svc](const Call&) { return svc.live->screen_state(); });

  // Overlay window and keep store.
  t.add_sync("overlay_enable", [&ctx](const Call& c) -> Answer {
    QZ_ARG(on, Args(c).boolean("on"));
    core::OVERLAY_ENABLED.exchange(on);
    ctx.events.emit("overlay-enabled", on);
    return nullptr;
  });
  t.add_sync("overlay_edit", [&svc](const Call& c) -> Answer {
    QZ_ARG(on, Args(c).boolean("on"));
    return svc.overlay->set_edit(on);
  });
  t.add_sync("overlay_hit_rects", [&svc](const Call& c) -> Answer {
    QZ_ARG(rects, Args(c).hit_rects("rects"));
    return svc.overlay->set_hit_rects(std::move(rects));
  });
  t.add_async(
      "keep_get",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(key, Args(c).text("key"));
        return svc.keep->get(key);
      },
      null_substitute);
  t.add_async(
      "keep_set",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(key, a.text("key"));
        QZ_ARG(value, a.any("value"));
        return svc.keep->set(key, value);
      },
      null_substitute);
  t.add_async(
      "keep_delete",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(key, Args(c).text("key"));
        return svc.keep->remove(key);
      },
      null_substitute);

  // Offers and purchases.
  t.add_async(
      "offers_list",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(force, Args(c).opt_bool("force"));
        return svc.offers->list(force);
      },
      null_substitute);
  t.add_async(
      "offers_history",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(ak, a.opt_text("ak"));
        QZ_ARG(tz, a.opt_i64("tzMin"));
        return svc.offers->history(ak, tz);
      },
      null_substitute);
  t.add_async(
      "offers_cards", [&svc](const Call&) { return svc.offers->cards(); }, null_substitute);
  t.add_sync("offers_settings_get", [&svc](const Call&) { return svc.offers->settings_get(); });
  t.add_sync("offers_settings_set", [&svc](const Call& c) -> Answer {
    QZ_ARG(patch, Args(c).any("patch"));
    return svc.offers->settings_set(patch);
  });
  t.add_sync("offers_forget", [&svc](const Call& c) -> Answer {
    QZ_ARG(ak, Args(c).text("ak"));
    return svc.offers->forget(ak);
  });

  // Automation engine.
  t.add_sync("programs_list", [&svc](const Call&) { return svc.automation->programs_list(); });
  t.add_sync("run_program", [&ctx](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(id, a.text("id"));
    QZ_ARG(options, a.opt_object("options"));
    return run_program(ctx, id, options);
  });
  t.add_sync("stop_program", [](const Call&) -> Answer {
    core::CLICKER_STOP.exchange(true);
    core::CLICKER_PAUSED.exchange(false);
    return nullptr;
  });

  // Routine.
  t.add_async(
      "routine_get", [&svc](const Call&) { return svc.routine->get(); }, null_substitute);
  t.add_async(
      "routine_checklist", [&svc](const Call&) { return svc.routine->checklist(); }, null_substitute);
  t.add_async(
      "routine_plan", [&svc](const Call&) { return svc.routine->plan(); }, null_substitute);
  t.add_sync("routine_set", [&svc](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(ak, a.text("ak"));
    QZ_ARG(patch, a.any("patch"));
    return svc.routine->set(ak, patch);
  });
  t.add_sync("routine_confirm", [&svc](const Call&) { return svc.routine->confirm(); });
  t.add_sync("routine_run", [&svc](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(dry, a.boolean("dry"));
    QZ_ARG(only, a.opt_text_list("only"));
    return svc.routine->run(dry, only);
  });
  t.add_sync("routine_stop", [&svc](const Call&) { return svc.routine->stop(); });
  t.add_sync("routine_pause", [&svc](const Call& c) -> Answer {
    QZ_ARG(paused, Args(c).boolean("paused"));
    return svc.routine->pause(paused);
  });
  t.add_sync("routine_off", [&svc](const Call&) { return svc.routine->off(); });
  t.add_sync("routine_log", [&svc](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(ak, a.text("ak"));
    QZ_ARG(limit, a.opt_u64("limit"));
    return svc.routine->log(ak, limit);
  });
  t.add_sync("routine_stats", [&svc](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(ak, a.text("ak"));
    QZ_ARG(days, a.opt_u64("days"));
    return svc.routine->stats(ak, days);
  });
  t.add_sync("routine_line_reset", [&svc](const Call& c) -> Answer {
    Args a(c);
    QZ_ARG(ak, a.text("ak"));
    QZ_ARG(id, a.text("id"));
    return svc.routine->line_reset(ak, id);
  });

  // Boss content and drops.
  t.add_async(
      "content_get",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(ak, Args(c).opt_text("ak"));
        return svc.content->content_get(ak);
      },
      null_substitute);
  t.add_async(
      "content_history",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(ak, a.opt_text("ak"));
        QZ_ARG(days, a.opt_u32("days"));
        return svc.content->content_history(ak, days);
      },
      null_substitute);
  t.add_async(
      "drops_get",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(ak, Args(c).opt_text("ak"));
        return svc.content->drops_get(ak);
      },
      null_substitute);

  // Account history and spending limit.
  t.add_async(
      "account_stats",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(ak, Args(c).opt_text("ak"));
        return svc.history->account_stats(ak);
      },
      null_substitute);
  t.add_async(
      "souls_history",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(ak, a.opt_text("ak"));
        QZ_ARG(limit, a.opt_u64("limit"));
        return svc.history->souls_history(ak, limit);
      },
      failure_substitute);
  t.add_async(
      "spend_limit_get",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(tz, a.opt_i64("tzMin"));
        QZ_ARG(fresh, a.opt_bool("fresh"));
        return svc.history->spend_limit_get(tz, fresh);
      },
      null_substitute);
  t.add_sync("spend_limit_set", [&svc](const Call& c) -> Answer {
    QZ_ARG(patch, Args(c).any("patch"));
    return svc.history->spend_limit_set(patch);
  });
  t.add_sync("spend_limit_hide", [&svc](const Call&) { return svc.history->spend_limit_hide(); });

  // Site view and updates.
  t.add_async(
      "update_check", [&svc](const Call&) { return svc.site->update_check(); }, null_substitute);
  t.add_async(
      "update_install", [&svc](const Call&) { return svc.site->update_install(); }, null_substitute);
  t.add_async(
      "optimizer_open",
      [&svc](const Call& c) -> Answer {
        Args a(c);
        QZ_ARG(rect, a.rect("rect"));
        QZ_ARG(path, a.opt_text("path"));
        return svc.site->optimizer_open(rect, path);
      },
      null_substitute);
  t.add_async(
      "optimizer_bounds",
      [&svc](const Call& c) -> Answer {
        QZ_ARG(rect, Args(c).rect("rect"));
        return svc.site->optimizer_bounds(rect);
      },
      null_substitute);
  t.add_async(
      "optimizer_hide", [&svc](const Call&) { return svc.site->optimizer_hide(); }, null_substitute);
  t.add_async(
      "optimizer_reload", [&svc](const Call&) { return svc.site->optimizer_reload(); }, null_substitute);

  return table;
}

}  // namespace qz::app::shell
