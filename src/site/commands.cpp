// The site view's commands (optimizer_open, optimizer_bounds, optimizer_hide,
// optimizer_reload) and the program's one site view with its hand-overs.

#include <mutex>
#include <random>

#include "core/try.h"
#include "src/drops/drops_state.h"
#include "src/drops/store.h"
#include "src/drops/view.h"
#include "src/live/box_store.h"
#include "src/live/site_hooks.h"
#include "src/shell/args.h"
#include "src/shell/context.h"
#include "src/shell/registry.h"
#include "src/site/opener.h"
#include "src/site/site_state.h"

namespace qz::app::site {

namespace {

using shell::Access;
using shell::Call;
using shell::Mode;

struct SiteState {
  std::mutex mutex;  // guards the members below while they are set
  SiteSetup setup;
  // The drops view's compact summary of one store.
  DropSummary summary = [](const drops::Store& store, std::size_t weeks, std::size_t months, std::size_t recent) {
    return drops::drops_json(store, true, weeks, months, recent);
  };
  std::optional<SiteConfig> site;
  std::string config_error;
  PushMark mark;
  BoxPayloads payloads;  // the last document's compressed parts
  std::unique_ptr<Opener> opener;
  std::unique_ptr<SiteView> view;
  shell::Events* events = nullptr;
};

SiteState& state() {
  static SiteState* s = new SiteState();  // lives as long as the process
  return *s;
}

std::uint32_t random32() {
  static std::mutex m;
  static std::mt19937 gen{std::random_device{}()};
  std::lock_guard lock(m);
  return static_cast<std::uint32_t>(gen());
}

Rect to_rect(const shell::ViewRect& r) { return Rect{r.x, r.y, r.w, r.h}; }

SiteView* view_or_null() {
  std::lock_guard lock(state().mutex);
  return state().view.get();
}

void register_site_commands(shell::CommandTable& table, shell::ShellContext& ctx) {
  auto& st = state();
  {
    std::lock_guard lock(st.mutex);
    std::optional<std::filesystem::path> file;
    if (ctx.folders.roaming) file = *ctx.folders.roaming / "site.json";
    auto config = load_site_config(file);
    st.events = &ctx.events;
    if (!config) {
      st.config_error = config.error();
    } else {
      st.site = *config;
      ctx.site_origin = config->origin;
      if (st.setup.port) {
        st.opener = std::make_unique<Opener>(st.setup.opener);
        SiteViewDeps deps;
        deps.site = *config;
        deps.port = st.setup.port;
        deps.clock = &core::system_clock();
        deps.zoom = [&ctx] {
          auto s = ctx.settings.load();
          return s.optscale.value_or(s.scale);
        };
        deps.lang = [&ctx] { return ctx.settings.load().lang; };
        deps.open_outside = [](const std::string& url) { (void)state().opener->open(url); };
        deps.report = st.setup.report;
        deps.hand_over = [] {
          send_box_to_optimizer();
          inject_drops();
        };
        deps.mark = &st.mark;
        st.view = std::make_unique<SiteView>(std::move(deps));
      }
    }
  }
  live::set_site_hand_overs({.send_box = [] { send_box_to_optimizer(); }, .inject_drops = [] { inject_drops(); }});

  auto unavailable = [] {
    const auto& st = state();
    return std::unexpected(st.config_error.empty() ? std::string("нет главного окна") : st.config_error);
  };
  table.add({
      .name = "optimizer_open",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [unavailable](const Call& call) -> shell::Answer {
        QZ_TRY(rect, shell::Args(call).rect("rect"));
        QZ_TRY(path, shell::Args(call).opt_text("path"));
        SiteView* view = view_or_null();
        if (!view) return unavailable();
        return view->open(to_rect(rect), path);
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "optimizer_bounds",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [](const Call& call) -> shell::Answer {
        QZ_TRY(rect, shell::Args(call).rect("rect"));
        SiteView* view = view_or_null();
        if (!view) return std::unexpected(std::string("оптимизатор не открыт"));
        return view->bounds(to_rect(rect));
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "optimizer_hide",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [](const Call&) -> shell::Answer {
        SiteView* view = view_or_null();
        return view ? view->hide() : shell::Answer(nullptr);
      },
      .substitute = shell::null_substitute,
  });
  table.add({
      .name = "optimizer_reload",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = [](const Call&) -> shell::Answer {
        SiteView* view = view_or_null();
        return view ? view->reload() : shell::Answer(nullptr);
      },
      .substitute = shell::null_substitute,
  });
}

const shell::SubsystemCommands registration("site", register_site_commands);

}  // namespace

void configure_site_view(SiteSetup setup) {
  std::lock_guard lock(state().mutex);
  state().setup = std::move(setup);
}

void set_drop_summary(DropSummary summary) {
  std::lock_guard lock(state().mutex);
  state().summary = std::move(summary);
}

std::string site_authority() {
  std::lock_guard lock(state().mutex);
  return state().site ? state().site->authority : default_site().authority;
}

void send_box_to_optimizer() {
  SiteView* view = view_or_null();
  if (!view) return;
  BoxHandOverDeps deps;
  deps.view_exists = [view] { return view->port().exists(); };
  deps.with_stored_box = stored_box_of(live::box_store());
  deps.evaluate = [view](const std::string& script) { return view->port().evaluate(script); };
  deps.box_sent = [](std::uint64_t t) {
    if (auto* events = state().events) events->emit("box-sent", core::Json(t));
  };
  deps.authority = view->site().authority;
  deps.payloads = &state().payloads;
  send_box(deps, state().mark);
}

void inject_drops() {
  SiteView* view = view_or_null();
  if (!view) return;
  DropsHandOverDeps deps;
  {
    std::lock_guard lock(state().mutex);
    deps.summary = state().summary;
  }
  deps.view_exists = [view] { return view->port().exists(); };
  deps.stores = [] { return drops::load_drop_stores(drops::process_drops()); };
  deps.folder = [] { return drops::drops_dir(); };
  deps.random32 = random32;
  deps.evaluate = [view](const std::string& script) { return view->port().evaluate(script); };
  deps.authority = view->site().authority;
  site::inject_drops(deps);
}

}  // namespace qz::app::site
