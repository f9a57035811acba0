// The site's addresses: which page paths become which addresses, which
// addresses are the site's, the view's device-pixel bounds, what an open
// request does to a shown page, and the navigation rules.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/site/urls.h"

namespace qz::app::site {
namespace {

const SiteConfig& site() {
  static const SiteConfig s = *parse_site_address("https://quorvane.app");
  return s;
}
const SiteConfig& local_site() {
  static const SiteConfig s = *parse_site_address("https://127.0.0.1:8443");
  return s;
}

TEST(SiteAddress, SettingTakesOnlyAPlainHttpsOrigin) {
  struct Case {
    const char* address;
    const char* origin;  // nullptr: refused
  } cases[] = {
      {"https://quorvane.app", "https://quorvane.app"},
      {"https://Quorvane.APP/", "https://quorvane.app"},
      {"HTTPS://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"https://quorvane.app:443", "https://quorvane.app"},
      {"http://quorvane.app", nullptr},
      {"https://user@quorvane.app", nullptr},
      {"https://quorvane.app/zive-da/", nullptr},
      {"https://quorvane.app?x", nullptr},
      {"https://quorvane.app:99999", nullptr},
      {"https://quorvane.app:", nullptr},
      {"https://", nullptr},
      {"https://.app", nullptr},
      {"https://quo vane.app", nullptr},
  };
  for (const auto& c : cases) {
    auto got = parse_site_address(c.address);
    if (!c.origin) {
      EXPECT_FALSE(got) << c.address;
    } else {
      ASSERT_TRUE(got) << c.address << ": " << got.error();
      EXPECT_EQ(got->origin, c.origin) << c.address;
    }
  }
  EXPECT_EQ(local_site().authority, "127.0.0.1:8443");
  EXPECT_EQ(local_site().host, "127.0.0.1");
  EXPECT_EQ(site().authority, "quorvane.app");
}

TEST(OptimizerUrl, PathsAsTheViewTakesThem) {
  const std::string base = "https://quorvane.app";
  struct Case {
    const char* path;
    const char* url;  // nullptr: "bad page"
  } cases[] = {
      {"/zive-da/optimizer", "/zive-da/optimizer?app=1"},
      {"/en/zive-da/optimizer", "/en/zive-da/optimizer?app=1"},
      {"/zive-da/optimizer#sort", "/zive-da/optimizer?app=1#sort"},
      {"/zive-da/optimizer?app=0", "/zive-da/optimizer?app=0"},
      {"/zive-da/optimizer?ap%70=2", "/zive-da/optimizer?ap%70=2"},
      {"/zive-da/x?y=2", "/zive-da/x?y=2&app=1"},
      {"/zive-da/x?apple=1", "/zive-da/x?apple=1&app=1"},
      {"/zive-da/./x", "/zive-da/x?app=1"},
      {"/zive-da/", "/zive-da/?app=1"},
      {"/zive-da/../x", nullptr},
      {"/zive-da/x/..", nullptr},
      {"/zive-da", nullptr},
      {"/EN/zive-da/x", nullptr},
      {"zive-da/x", nullptr},
      {"/zive-da/%2e%2e/x", nullptr},
      {"/zive-da/%2E%2E/x", nullptr},
      {"/zive-da/%2e./x", nullptr},
      {"/zive-da/\\..\\x", nullptr},
      {"/zive-da/a\\b", nullptr},
      {"/zive-da/./../x", nullptr},
      {"/en/zive-da/.", "/en/zive-da/?app=1"},
      {"/zive-da/x?q=..", nullptr},
  };
  for (const auto& c : cases) {
    auto got = optimizer_url(c.path, site());
    if (!c.url) {
      ASSERT_FALSE(got) << c.path << " gave " << *got;
      EXPECT_EQ(got.error(), "bad page") << c.path;
    } else {
      ASSERT_TRUE(got) << c.path << ": " << got.error();
      EXPECT_EQ(*got, base + c.url) << c.path;
    }
  }
  // Characters the address parser does not take are its error, not "bad page".
  for (const char* path : {"/zive-da/a b", "/zive-da/\n", "/zive-da/\xd0\xb0"}) {
    auto got = optimizer_url(path, site());
    ASSERT_FALSE(got) << path;
    EXPECT_EQ(got.error(), "invalid character in address");
  }
  EXPECT_EQ(*optimizer_url("/zive-da/optimizer", local_site()), "https://127.0.0.1:8443/zive-da/optimizer?app=1");
}

TEST(OptimizerUrl, SiteAddressesAreHttpsOfTheHostAndPort) {
  struct Case {
    const char* url;
    bool main_site;
    bool local;
  } cases[] = {
      {"https://quorvane.app/zive-da/optimizer?app=1", true, false},
      {"https://QUORVANE.app/anything", true, false},
      {"https://quorvane.app:443/", true, false},
      {"https://quorvane.app:8443/", false, false},
      {"http://quorvane.app/zive-da/", false, false},
      {"https://quorvane.app.evil.example/", false, false},
      {"https://evil.example/?https://quorvane.app", false, false},
      {"https://quorvane.app@evil.example/", false, false},
      {"https://127.0.0.1:8443/zive-da/optimizer", false, true},
      {"https://127.0.0.1/zive-da/optimizer", false, false},
      {"https://127.0.0.1:08443/", false, true},
      {"https://quorvane.app\\@evil.example/", false, false},
      {"about:blank", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_site_url(c.url, site()), c.main_site) << c.url;
    EXPECT_EQ(is_site_url(c.url, local_site()), c.local) << c.url;
  }
}

TEST(PhysicalBounds, EdgesAreRoundedSoTouchingBoxesTouch) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    Rect rect;
    double scale;
    PhysicalBounds want;
  } cases[] = {
      {{10.4, 0, 100.2, 50}, 1.25, {13, 0, 125, 63}}, {{0, 0, 0, 0}, 1.0, {0, 0, 1, 1}},
      {{0, 0, -5, 10}, 2.0, {0, 0, 2, 20}},           {{0.5, 0.5, 0.3, 0.3}, 1.0, {1, 1, 1, 1}},
      {{-0.5, -1.5, 10, 10}, 1.0, {-1, -2, 11, 11}},  {{1e12, -1e12, 5, 5}, 1.0, {2147483647, -2147483647 - 1, 1, 1}},
      {{nan, nan, 10, 10}, 1.0, {0, 0, 1, 1}},  // every edge not-a-number: 0
      {{0, 0, nan, nan}, 1.0, {0, 0, 1, 1}},          {{100.25, 20.75, 300.5, 200.25}, 1.5, {150, 31, 451, 301}},
  };
  for (const auto& c : cases) {
    auto got = physical_bounds(c.rect, c.scale);
    EXPECT_EQ(got, c.want) << c.rect.x << "," << c.rect.y << "," << c.rect.w << "," << c.rect.h << " @" << c.scale
                           << " -> " << got.left << "," << got.top << "," << got.width << "," << got.height;
  }
  // Two boxes side by side share their edge in device pixels.
  auto a = physical_bounds({0, 0, 33.3, 10}, 1.5), b = physical_bounds({33.3, 0, 33.3, 10}, 1.5);
  EXPECT_EQ(a.left + a.width, b.left);
}

TEST(OpenPlan, NavigatesOnlyWhenThePageOrItsQueryChangesOrItIsOld) {
  using K = OpenPlan::Kind;
  const std::string shown = "https://quorvane.app/zive-da/optimizer?app=1";
  const std::uint64_t fresh = 5 * 60000, old = 11 * 60000;
  struct Case {
    std::optional<std::string> target, current;
    std::uint64_t elapsed;
    K kind;
    std::string url;
  } cases[] = {
      {std::nullopt, shown, fresh, K::Nothing, ""},
      {std::nullopt, shown, old, K::Reload, ""},
      {std::nullopt, shown, 600000, K::Nothing, ""},
      {shown, shown, fresh, K::Nothing, ""},
      {"https://quorvane.app/zive-da/optimizer?app=1#mercy", shown, fresh, K::Nothing, ""},
      {"https://quorvane.app/en/zive-da/optimizer?app=1", shown, fresh, K::Navigate,
       "https://quorvane.app/en/zive-da/optimizer?app=1"},
      {shown, shown + "#sort", old, K::Navigate, shown + "#sort"},
      {"https://quorvane.app/zive-da/optimizer?app=0", shown + "#sort", fresh, K::Navigate,
       "https://quorvane.app/zive-da/optimizer?app=0#sort"},
      {shown, "https://quorvane.app/zive-da/optimizer", fresh, K::Navigate, shown},
      {shown, std::nullopt, fresh, K::Navigate, shown},
  };
  for (const auto& c : cases) {
    auto plan = plan_open(c.target, c.current, c.elapsed);
    EXPECT_EQ(plan.kind, c.kind) << c.target.value_or("-") << " on " << c.current.value_or("-");
    EXPECT_EQ(plan.url, c.url) << c.target.value_or("-") << " on " << c.current.value_or("-");
  }
}

TEST(Navigation, TopLevelSubFrameAndNewWindowRules) {
  // any_*: a navigation of a frame WebKit does not name, with the engine's
  // screen in force, and without it for a link clicked and for a script.
  struct Case {
    const char* url;
    Nav top, sub, any_screened, any_clicked, any_script, window;
  } cases[] = {
      {"https://127.0.0.1:8443/zive-da/x", Nav::Allow, Nav::Allow, Nav::Allow, Nav::Allow, Nav::Allow, Nav::ShowInView},
      {"about:blank", Nav::Allow, Nav::Allow, Nav::Allow, Nav::Allow, Nav::Allow, Nav::Refuse},
      {"https://elsewhere.example/", Nav::OpenOutside, Nav::Allow, Nav::Allow, Nav::OpenOutside, Nav::Refuse,
       Nav::OpenOutside},
      {"https://127.0.0.1:8444/zive-da/x", Nav::OpenOutside, Nav::Allow, Nav::Allow, Nav::OpenOutside, Nav::Refuse,
       Nav::OpenOutside},
      {"http://127.0.0.1:8443/zive-da/x", Nav::OpenOutside, Nav::Refuse, Nav::Allow, Nav::OpenOutside, Nav::Refuse,
       Nav::Refuse},
      {"http://elsewhere.example/", Nav::OpenOutside, Nav::Refuse, Nav::Allow, Nav::OpenOutside, Nav::Refuse,
       Nav::Refuse},
      {"data:text/html,hi", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
      {"blob:https://127.0.0.1:8443/1", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
      {"javascript:alert(1)", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
      {"file:///etc/passwd", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
      {"zeveru://app/index.html", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
      {"https://a@elsewhere.example/", Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse, Nav::Refuse},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(top_level_navigation(c.url, local_site()), c.top) << c.url;
    EXPECT_EQ(sub_frame_navigation(c.url), c.sub) << c.url;
    for (bool click : {true, false})
      EXPECT_EQ(any_frame_request(c.url, local_site(), click, true), c.any_screened) << c.url;
    EXPECT_EQ(any_frame_request(c.url, local_site(), true, false), c.any_clicked) << c.url;
    EXPECT_EQ(any_frame_request(c.url, local_site(), false, false), c.any_script) << c.url;
    EXPECT_EQ(new_window_request(c.url, local_site()), c.window) << c.url;
  }
}

}  // namespace
}  // namespace qz::app::site
