// The optimizer view's commands and handlers over a fake window system: what
// is created, placed, shown, navigated and reloaded, when; what the
// navigation handlers let through and send to the browser; and the page
// loads that start the hand-overs.

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/exit_list.h"
#include "src/site/site_view.h"
#include "tests/support/fake_clock.h"

namespace qz::app::site {
namespace {

struct FakePort : ViewPort {
  bool view = false, window = true, shown = false;
  double scale = 1.25;
  PhysicalBounds bounds;
  std::optional<std::string> url;
  std::vector<std::string> log;
  std::optional<double> zoom;
  platform::SiteViewHandlers handlers;

  bool exists() override { return view; }
  bool main_window_exists() override { return window; }
  std::expected<double, std::string> scale_factor() override { return scale; }
  std::expected<void, std::string> create(const std::string& u, const PhysicalBounds& b, const SiteConfig&,
                                          platform::SiteViewHandlers h) override {
    view = shown = true;
    url = u;
    bounds = b;
    handlers = std::move(h);
    log.push_back("create " + u);
    return {};
  }
  std::expected<void, std::string> set_bounds(const PhysicalBounds& b) override {
    bounds = b;
    log.push_back("bounds");
    return {};
  }
  std::expected<void, std::string> show() override {
    shown = true;
    log.push_back("show");
    return {};
  }
  std::expected<void, std::string> hide() override {
    shown = false;
    log.push_back("hide");
    return {};
  }
  std::expected<void, std::string> navigate(const std::string& u) override {
    url = u;
    log.push_back("navigate " + u);
    return {};
  }
  std::expected<void, std::string> reload() override {
    log.push_back("reload");
    return {};
  }
  std::optional<std::string> current_url() override { return url; }
  void set_zoom(double f) override { zoom = f; }
  bool evaluate(const std::string&) override { return view; }
};

class SiteViewTest : public ::testing::Test {
 protected:
  SiteViewTest() {
    SiteViewDeps deps;
    deps.site = *parse_site_address("https://127.0.0.1:8443");
    deps.port = port;
    deps.clock = &clock;
    deps.zoom = [] { return 1.5; };
    deps.lang = [this] { return lang; };
    deps.open_outside = [this](const std::string& u) { opened.push_back(u); };
    deps.report = [this](const std::string&, const std::string& r) { reports.push_back(r); };
    deps.hand_over = [this] {
      std::unique_lock lock(m);
      ++hand_overs;
      cv.notify_all();
      cv.wait(lock, [this] { return !hold; });
      ++finished;
      cv.notify_all();
    };
    deps.mark = &mark;
    view = std::make_unique<SiteView>(std::move(deps));
  }
  const std::string base = "https://127.0.0.1:8443";
  std::string lang = "ru";
  std::shared_ptr<FakePort> port = std::make_shared<FakePort>();
  test::FakeClock clock;
  PushMark mark;
  std::vector<std::string> opened, reports;
  std::mutex m;
  std::condition_variable cv;
  int hand_overs = 0;
  bool hold = false;  // a hand-over that started waits while this is set
  int finished = 0;
  std::unique_ptr<SiteView> view;
};

TEST_F(SiteViewTest, CommandsBeforeAndAfterTheViewExists) {
  EXPECT_EQ(view->bounds({0, 0, 10, 10}).error(), "оптимизатор не открыт");
  EXPECT_EQ(*view->hide(), nullptr);
  EXPECT_EQ(*view->reload(), nullptr);
  EXPECT_TRUE(port->log.empty());

  EXPECT_EQ(view->open({0, 0, 10, 10}, "/zive-da/../x").error(), "bad page");
  port->window = false;
  EXPECT_EQ(view->open({0, 0, 10, 10}, std::nullopt).error(), "нет главного окна");
  port->window = true;
  EXPECT_TRUE(port->log.empty()) << "nothing half-built";

  ASSERT_TRUE(view->open({10.4, 0, 100.2, 50}, std::nullopt));
  EXPECT_EQ(port->log, (std::vector<std::string>{"create " + base + "/zive-da/optimizer?app=1"}));
  EXPECT_EQ(port->bounds, (PhysicalBounds{13, 0, 125, 63}));
  EXPECT_EQ(port->zoom, 1.5);

  // A bad path on an existing view: it is moved and shown first.
  port->log.clear();
  EXPECT_EQ(view->open({0, 0, 10, 10}, "/elsewhere").error(), "bad page");
  EXPECT_EQ(port->log, (std::vector<std::string>{"bounds", "show"}));
  ASSERT_TRUE(view->hide());
  EXPECT_FALSE(port->shown);
}

TEST_F(SiteViewTest, OpenNavigatesOrReloadsByPathQueryAndAge) {
  ASSERT_TRUE(view->open({0, 0, 10, 10}, "/zive-da/optimizer"));
  port->handlers.on_load(*port->url, false);  // the site page starts loading now
  const std::uint64_t started = view->loaded_at();
  EXPECT_EQ(started, clock.wall_ms());

  auto step = [&](std::optional<std::string> path) {
    port->log.clear();
    EXPECT_TRUE(view->open({0, 0, 10, 10}, path));
    return port->log;
  };
  clock.advance(std::chrono::minutes(5));
  EXPECT_EQ(step(std::nullopt), (std::vector<std::string>{"bounds", "show"}));
  EXPECT_EQ(step("/zive-da/optimizer#mercy"), (std::vector<std::string>{"bounds", "show"}));
  EXPECT_EQ(step("/en/zive-da/optimizer"),
            (std::vector<std::string>{"bounds", "show", "navigate " + base + "/en/zive-da/optimizer?app=1"}));
  clock.advance(std::chrono::minutes(6));
  // Eleven quiet minutes: the current site page is loaded afresh.
  EXPECT_EQ(step(std::nullopt),
            (std::vector<std::string>{"bounds", "show", "navigate " + base + "/en/zive-da/optimizer?app=1"}));
  // A view that wandered off the site is reloaded, not navigated.
  port->url = "about:blank";
  EXPECT_EQ(step(std::nullopt), (std::vector<std::string>{"bounds", "show", "reload"}));
  port->log.clear();
  EXPECT_TRUE(view->reload());
  EXPECT_EQ(port->log, (std::vector<std::string>{"reload"}));
}

TEST_F(SiteViewTest, HandlersKeepTheViewOnTheSiteAndStartHandOvers) {
  ASSERT_TRUE(view->open({0, 0, 10, 10}, std::nullopt));
  auto& h = port->handlers;
  // Any frame under the engine's screen: http and https pass to it (it
  // stops the top frame's off-site loads before they are sent), other
  // schemes never load. Without the screen nothing off the site loads: a
  // clicked link goes to the browser, a script's navigation is dropped.
  EXPECT_TRUE(h.on_request("https://cdn.example/frame", false, true));
  EXPECT_TRUE(h.on_request("http://127.0.0.1:8443/zive-da/x", false, true));
  EXPECT_FALSE(h.on_request("data:text/html,x", true, true));
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(h.on_request(base + "/zive-da/y", false, false));
  EXPECT_FALSE(h.on_request("https://cdn.example/frame", false, false));
  EXPECT_FALSE(h.on_request("http://127.0.0.1:8443/zive-da/x", true, false));
  EXPECT_EQ(opened, (std::vector<std::string>{"http://127.0.0.1:8443/zive-da/x"}));
  opened.clear();
  EXPECT_TRUE(h.on_top_level(base + "/zive-da/other"));
  EXPECT_FALSE(h.on_top_level("https://elsewhere.example/"));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://elsewhere.example/"}));
  opened.clear();
  h.on_new_window(base + "/zive-da/x");
  h.on_new_window("http://elsewhere.example/");
  h.on_new_window("https://elsewhere.example/");
  EXPECT_EQ(*port->url, base + "/zive-da/x");
  EXPECT_EQ(opened, (std::vector<std::string>{"https://elsewhere.example/"}));

  // Reports pass only while the view shows the site.
  h.on_report(base + "/zive-da/x", "{\"signed_in\":true}");
  h.on_report("https://elsewhere.example/", "{\"signed_in\":true}");
  EXPECT_EQ(reports.size(), 1u);

  // A finished site page resets the mark and starts the hand-over thread; another address does not.
  ASSERT_TRUE(mark.claim(99));
  h.on_load("https://elsewhere.example/", true);
  EXPECT_EQ(mark.get(), 99u);
  h.on_load(base + "/zive-da/x", true);
  EXPECT_EQ(mark.get(), 0u);
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return hand_overs == 1; }));
  // Only site pages set the load time; every load start sets the zoom.
  port->zoom.reset();
  clock.advance(std::chrono::seconds(3));
  h.on_load("about:blank", false);
  EXPECT_NE(view->loaded_at(), clock.wall_ms());
  EXPECT_EQ(port->zoom, 1.5);
}

// The orderly exit waits for a hand-over in progress (it reads the stores
// that the exit writes next): the view's worker is on the exit list.
TEST_F(SiteViewTest, TheOrderlyExitWaitsForAHandOverInProgress) {
  ASSERT_TRUE(view->open({0, 0, 10, 10}, std::nullopt));
  {
    std::lock_guard lock(m);
    hold = true;
  }
  port->handlers.on_load(base + "/zive-da/x", true);
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return hand_overs == 1; }));
  }
  bool finished_when_exit_ended = false;
  std::thread exit([&] {
    core::exit_list().run_exit();
    std::lock_guard lock(m);
    finished_when_exit_ended = finished == 1;
  });
  // The exit has taken the worker's entry (it is stopping it) before the
  // hand-over may end.
  auto taken = [] {
    auto names = core::exit_list().pending();
    return std::find(names.begin(), names.end(), "site hand-over") == names.end();
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!taken() && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  {
    std::lock_guard lock(m);
    hold = false;
    cv.notify_all();
  }
  exit.join();
  EXPECT_TRUE(finished_when_exit_ended) << "the exit ended while a hand-over was reading the stores";
}

// A page of the site that cannot be reached is told in the player's
// language, with the engine's text as text; other addresses keep the
// engine's own handling.
TEST_F(SiteViewTest, AnUnreachableSitePageIsToldInThePlayersLanguage) {
  ASSERT_TRUE(view->open({0, 0, 10, 10}, std::nullopt));
  auto& h = port->handlers;
  const std::string reason = "Error resolving <b>\"x\"</b> & co";
  struct Case {
    std::string lang, title, advice;
  };
  for (const Case& c : {Case{"ru", "Сайт 127.0.0.1:8443 не открывается", "нажмите «Обновить»"},
                        Case{"en", "127.0.0.1:8443 cannot be reached", "press “Reload”"}}) {
    SCOPED_TRACE(c.lang);
    lang = c.lang;
    auto page = h.on_unreachable(base + "/zive-da/optimizer", reason);
    ASSERT_TRUE(page);
    EXPECT_NE(page->find("<html lang=\"" + c.lang + "\">"), std::string::npos);
    EXPECT_NE(page->find("<h1>" + c.title + "</h1>"), std::string::npos) << *page;
    EXPECT_NE(page->find(c.advice), std::string::npos);
    EXPECT_NE(page->find("(Error resolving &lt;b&gt;&quot;x&quot;&lt;/b&gt; &amp; co)"), std::string::npos) << *page;
    EXPECT_EQ(page->find("<b>"), std::string::npos);
  }
  EXPECT_FALSE(h.on_unreachable("https://elsewhere.example/", reason));
  EXPECT_FALSE(h.on_unreachable("http://127.0.0.1:8443/zive-da/optimizer", reason));
}

}  // namespace
}  // namespace qz::app::site
