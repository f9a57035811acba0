#include "src/shell/access.h"

#include <gtest/gtest.h>

#include <set>

#include "src/shell/app_config.h"

namespace qz::app::shell {
namespace {

// The pages' commands with their declared access, as a registry holds them.
const CommandTable& commands() {
  static const CommandTable table = [] {
    CommandTable t;
    for (const char* name : {"counters", "settings_set", "site_status", "app_info"})
      t.add({
          .name = name,
          .mode = Mode::Sync,
          .access = Access::Pages,
          .handler = [](const Call&) -> Answer { return nullptr; },
      });
    t.add({
        .name = "site_report",
        .mode = Mode::Sync,
        .access = Access::Site,
        .handler = [](const Call&) -> Answer { return nullptr; },
    });
    return t;
  }();
  return table;
}

TEST(UrlOrigin, NormalisesOrRefuses) {
  struct Case {
    const char* url;
    const char* origin;  // nullptr: refused
  };
  const Case cases[] = {
      {"https://quorvane.app/zive-da/optimizer", "https://quorvane.app"},
      {"https://QUORVANE.app", "https://quorvane.app"},
      {"HTTPS://quorvane.app:443/x", "https://quorvane.app"},
      {"https://quorvane.app:0443/x", "https://quorvane.app"},
      {"https://quorvane.app:8443/x", "https://quorvane.app:8443"},
      {"http://127.0.0.1:5173/index.html", "http://127.0.0.1:5173"},
      {"http://127.0.0.1:80/", "http://127.0.0.1"},
      {"zeveru://app/index.html", "zeveru://app"},
      {"https://quorvane.app?x=1", "https://quorvane.app"},
      {"https://quorvane.app#frag", "https://quorvane.app"},
      {"https://[::1]:9/x", "https://[::1]:9"},
      {"https://user@quorvane.app/", nullptr},
      {"https://evil.example@quorvane.app/", nullptr},
      {"https://evil.example\\@quorvane.app/", nullptr},
      {"https://quorvane.app:99999/", nullptr},
      {"https://quorvane.app:/", nullptr},
      {"https://quorvane.app:x/", nullptr},
      {"https:///path", nullptr},
      {"https://quor vane.app/", nullptr},
      {"about:blank", nullptr},
      {"", nullptr},
      {"://x", nullptr},
      {"1https://x/", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto o = url_origin(c.url);
    if (!c.origin) {
      EXPECT_FALSE(o) << *o;
    } else {
      ASSERT_TRUE(o);
      EXPECT_EQ(*o, c.origin);
    }
  }
}

TEST(AccessTable, StandardTableAllowsOwnPagesAndTheSiteOnly) {
  auto table = AccessTable::standard(commands(), {std::string(PAGE_ORIGIN)}, SITE_HOST);
  struct Case {
    const char* command;
    const char* window;
    const char* view;
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"counters", "main", "main", "zeveru://app/index.html", true},
      {"counters", "overlay", "overlay", "zeveru://app/overlay.html", true},
      {"settings_set", "main", "main", "zeveru://app/", true},
      {"site_report", "main", "main", "zeveru://app/index.html", false},
      {"site_report", "overlay", "overlay", "zeveru://app/overlay.html", false},
      // the site view, right origin, any path
      {"site_report", "main", "optimizer", "https://quorvane.app/zive-da/optimizer", true},
      {"site_report", "main", "optimizer", "https://quorvane.app/", true},
      {"site_report", "main", "optimizer", "https://quorvane.app", true},
      {"site_report", "main", "optimizer", "https://quorvane.app/en/zive-da/optimizer#sort", true},
      {"site_report", "main", "optimizer", "https://quorvane.app:443/a", true},
      // wrong scheme, port, host, caller
      {"site_report", "main", "optimizer", "http://quorvane.app/zive-da/optimizer", false},
      {"site_report", "main", "optimizer", "https://quorvane.app:8443/zive-da/optimizer", false},
      {"site_report", "main", "optimizer", "https://www.quorvane.app/", false},
      {"site_report", "main", "optimizer", "https://quorvane.app.evil.example/", false},
      {"site_report", "main", "optimizer", "https://evil.example/quorvane.app/", false},
      {"site_report", "main", "optimizer", "https://x@quorvane.app/", false},
      {"site_report", "main", "optimizer", "zeveru://app/index.html", false},
      {"site_report", "overlay", "optimizer", "https://quorvane.app/", false},
      // the site view may call nothing else
      {"counters", "main", "optimizer", "https://quorvane.app/zive-da/optimizer", false},
      {"site_status", "main", "optimizer", "https://quorvane.app/", false},
      {"app_info", "main", "optimizer", "zeveru://app/index.html", false},
      // own pages from another origin, or a stranger's label
      {"counters", "main", "main", "https://quorvane.app/", false},
      {"counters", "main", "main", "http://127.0.0.1:5173/index.html", false},
      {"counters", "main", "overlay", "zeveru://app/index.html", false},
      {"counters", "settings", "settings", "zeveru://app/index.html", false},
      // names outside the table, case and prefixes
      {"foo", "main", "main", "zeveru://app/index.html", false},
      {"Counters", "main", "main", "zeveru://app/index.html", false},
      {"counters ", "main", "main", "zeveru://app/index.html", false},
      {"counter", "main", "main", "zeveru://app/index.html", false},
      {"", "main", "main", "zeveru://app/index.html", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.window + "/" + c.view + " " + c.url);
    EXPECT_EQ(table.allows(c.command, c.window, c.view, c.url), c.allowed);
  }
}

TEST(AccessTable, TestHostOriginIsAddedNotSubstituted) {
  auto table = AccessTable::standard(commands(), {std::string(PAGE_ORIGIN), "http://127.0.0.1:5173"}, SITE_HOST);
  EXPECT_TRUE(table.allows("counters", "main", "main", "http://127.0.0.1:5173/index.html"));
  EXPECT_TRUE(table.allows("counters", "main", "main", "zeveru://app/index.html"));
  EXPECT_FALSE(table.allows("counters", "main", "main", "http://127.0.0.1:5174/index.html"));
  EXPECT_FALSE(table.allows("counters", "main", "main", "http://localhost:5173/index.html"));
}

}  // namespace
}  // namespace qz::app::shell
