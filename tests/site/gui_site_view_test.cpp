// The site view in the program's own WebKitGTK view under Xvfb, against the
// local HTTPS stand-in of the site: one program start for every case. The
// main page (the probe page's "site" scenario) stores a box of 3000 heroes,
// tries to report as the site, and opens the view; the site page unpacks the
// box with the engine's own DecompressionStream, reads the merged drops,
// reports, hosts a frame of another origin and a plain http frame, and
// finally tries to leave the site, by https and by a script's plain http.

#include <gtest/gtest.h>

#include "core/store.h"
#include "src/drops/store.h"
#include "tests/site/screen.h"
#include "tests/site/site_program.h"
#include "tests/support/files.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

namespace qz::test {
namespace {

namespace fs = std::filesystem;

// The colours of the two pages (ui/dev/probe.js's site scenario and
// tests/site/www/optimizer.html), as the X server stores them.
constexpr unsigned long HOST_COLOUR = 0x5a1e3c;
constexpr unsigned long SITE_COLOUR = 0xeef3fb;

// The program and its site, and the file where the system opener (a
// recorder) writes what it was asked to open.
struct World : SiteProgram {
  fs::path opened;
};

World* world = nullptr;

class SiteViewGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    world = new World{SiteProgram::prepare(), {}};
    auto& w = *world;
    if (!w.skip.empty()) return;
    // Two accounts' drops recorded on this PC, one without events.
    const fs::path drops = w.box->data / "app.quorvane.zeveru" / "drops";
    qz::app::drops::Store with;
    with.v = 1;
    with.t0 = 1713000000000;
    for (std::uint64_t t : {1713000001000ull, 1713000002000ull}) {
      qz::app::drops::Event e;
      e.t = t;
      with.events.push_back(std::move(e));
    }
    EXPECT_TRUE(qz::app::drops::write_drop_store_file(drops, "00000000000000aa", with));
    qz::app::drops::Store empty;
    empty.v = 1;
    EXPECT_TRUE(qz::app::drops::write_drop_store_file(drops, "00000000000000bb", empty));
    // The system opener: a recorder.
    w.opened = w.box->root / "opened.txt";
    const fs::path opener = w.box->root / "opener.sh";
    write_file(opener, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + w.opened.string() + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    fs::create_directories(w.box->root / "shots");
    w.launch({"QZ_PROBE_PAGE=dev/probe.html?site", "QZ_PROBE_OPENER=" + opener.string(),
              "QZ_PROBE_SHOTS=" + (w.box->root / "shots").string()});
  }
  static void TearDownTestSuite() {
    delete world;
    world = nullptr;
  }
  void SetUp() override {
    if (!world->skip.empty()) QZ_CANNOT_RUN(world->skip);
  }
  static std::string program_log() { return world->log(); }
  // The site-report events the main page saw, by name.
  static std::vector<std::string> reported_names() {
    std::vector<std::string> names;
    for (const auto& r : reports(world->box->reports))
      if (r.value("key", "") == "main:site_report" && r["value"]["name"].is_string())
        names.push_back(r["value"]["name"].get<std::string>());
    return names;
  }
  static bool reported(const std::string& name) {
    auto names = reported_names();
    return std::ranges::find(names, name) != names.end();
  }
};

TEST_F(SiteViewGui, TheMainPageCannotReportAsTheSite) {
  auto main = wait_report(world->box->reports, "main:site_report_main");
  ASSERT_TRUE(main) << program_log();
  EXPECT_EQ((*main)["ok"], false);
  EXPECT_EQ((*main)["error"], "Command site_report not allowed by ACL");
  auto bounds = wait_report(world->box->reports, "main:bounds_first");
  ASSERT_TRUE(bounds);
  EXPECT_EQ((*bounds)["error"], "оптимизатор не открыт");
  auto open = wait_report(world->box->reports, "main:open");
  ASSERT_TRUE(open) << program_log();
  EXPECT_EQ((*open)["ok"], true) << *open;
}

TEST_F(SiteViewGui, TheBoxArrivesIntactAndTheSiteReportsFromItsMainFrame) {
  ASSERT_TRUE(eventually([] { return !world->site->results("box").empty(); }, 120s)) << program_log();
  auto box = world->site->results("box").front();
  EXPECT_EQ(box["v"], 1);
  EXPECT_EQ(box["t"], 1714000003000ull);
  EXPECT_EQ(box["src"], "zeveru");
  EXPECT_EQ(box["n"], 3000);
  EXPECT_EQ(box["a"], 2);
  EXPECT_EQ(box["heroes"], 3000);
  EXPECT_EQ(box["last"], "hero 2999");
  EXPECT_EQ(box["name"], "Проба «box»");
  EXPECT_EQ(box["format"], "quorvane-account/v2");
  EXPECT_GT(box["parts"].get<int>(), 10);
  EXPECT_TRUE(world->site->results("box_error").empty());
  auto sent = wait_report(world->box->reports, "main:box_sent");
  ASSERT_TRUE(sent);
  EXPECT_EQ(*sent, 1714000003000ull);

  // The site's reports reach the main page: the first from the loaded page,
  // the second after it read the box.
  ASSERT_TRUE(eventually([] { return reported("box 3000"); }, 60s)) << program_log();
  EXPECT_TRUE(reported("top"));
  for (const auto& r : reports(world->box->reports)) {
    if (r.value("key", "") != "main:site_report" || r["value"]["name"] != "box 3000") continue;
    EXPECT_EQ(r["value"]["signed_in"], true);
    EXPECT_EQ(r["value"]["synced_t"], 1714000003000ull);
    EXPECT_EQ(r["value"]["box_t"], 1714000003000ull);
  }
}

TEST_F(SiteViewGui, TheDropsMergeArrivesWithThisPcsAccounts) {
  ASSERT_TRUE(eventually([] { return !world->site->results("drops").empty(); }, 120s)) << program_log();
  auto drops = world->site->results("drops").front();
  EXPECT_EQ(drops["v"], 2);
  EXPECT_EQ(drops["src"], "zeveru");
  EXPECT_EQ(drops["t"], 1713000002000ull);
  ASSERT_EQ(drops["accounts"].size(), 1u) << drops;
  const std::string key = drops["accounts"].begin().key();
  const core::Json summary = drops["accounts"].begin().value();
  const std::string pc = key.substr(0, key.find('.'));
  EXPECT_EQ(key, pc + ".00000000000000aa");
  EXPECT_EQ(summary, (core::Json{{"chests", 2}, {"recent", {1713000002000ull, 1713000001000ull}}}));
  EXPECT_EQ(drops["pcs"], (core::Json{{pc, 1713000002000ull}}));
  // The PC's id was made once and kept in the drops folder.
  auto id = core::read_file(world->box->data / "app.quorvane.zeveru" / "drops" / "pc.id", 64);
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, pc);
}

TEST_F(SiteViewGui, AnotherOriginsFrameCannotReportAndHttpFramesDoNotLoad) {
  ASSERT_TRUE(eventually([] { return reported("after frame"); }, 120s)) << program_log();
  auto tried = world->site->results("frame", "other");
  ASSERT_EQ(tried.size(), 1u);
  EXPECT_EQ(tried[0]["channel"], false);
  EXPECT_EQ(tried[0]["bridge"], "undefined");
  EXPECT_EQ(tried[0]["parent"], "blocked");
  EXPECT_FALSE(reported("frame"));
  EXPECT_FALSE(reported("frame-parent"));
  for (const auto& line : world->site->requests()) EXPECT_FALSE(line.starts_with("plain ")) << line;
}

// The view lies exactly over the rectangle the host page reserves (x 40.5,
// y 80, w 900, h 560 CSS pixels at scale 1: device pixels 41..940 and
// 80..639, the edges taken to the nearest pixel): the site page's colour on
// every edge inside it, the host page's own colour right outside it.
TEST_F(SiteViewGui, TheViewCoversExactlyTheReservedBoxOnTheScreen) {
  ASSERT_TRUE(eventually([] { return reported("still here"); }, 120s)) << program_log();
  struct Probe {
    const char* where;
    int x, y;
    unsigned long colour;
  };
  const Probe probes[] = {
      {"inside, left edge", 41, 400, SITE_COLOUR},    {"outside, left", 40, 400, HOST_COLOUR},
      {"inside, right edge", 940, 400, SITE_COLOUR},  {"outside, right", 941, 400, HOST_COLOUR},
      {"inside, top edge", 600, 80, SITE_COLOUR},     {"outside, above", 600, 79, HOST_COLOUR},
      {"inside, bottom edge", 600, 639, SITE_COLOUR}, {"outside, below", 600, 640, HOST_COLOUR},
      {"inside, lower right", 930, 630, SITE_COLOUR}, {"outside, far right", 1000, 300, HOST_COLOUR},
  };
  std::string seen;
  // The view paints a little after the page reports: the capture is taken
  // again until it matches or the time is up.
  bool matched = eventually(
      [&] {
        auto shot = capture_screen(world->display->name(), "Quorvane Zeveru");
        if (!shot) {
          seen = "no capture (or no main window)";
          return false;
        }
        seen.clear();
        bool all = true;
        for (const auto& p : probes) {
          long got = shot->at(p.x, p.y);
          if (got == static_cast<long>(p.colour)) continue;
          all = false;
          char line[128];
          std::snprintf(line, sizeof line, "%s (%d, %d): #%06lx, not #%06lx\n", p.where, p.x, p.y,
                        static_cast<unsigned long>(got), p.colour);
          seen += line;
        }
        return all;
      },
      30s);
  EXPECT_TRUE(matched) << seen;
  // The capture to look at, as a plain PPM picture.
  if (const char* keep = std::getenv("QZ_TEST_SHOTS")) {
    if (auto shot = capture_screen(world->display->name(), "Quorvane Zeveru"))
      shot->save_ppm((fs::path(keep) / "site-view-screen.ppm").string());
  }
}

TEST_F(SiteViewGui, LeavingTheSiteOpensTheSystemOpenerAndTheViewStays) {
  ASSERT_TRUE(eventually([] { return reported("still here"); }, 120s)) << program_log();
  auto here = world->site->results("still_here");
  ASSERT_EQ(here.size(), 1u);
  EXPECT_TRUE(here[0].get<std::string>().starts_with(world->site->base() + "/zive-da/optimizer?test=webkit&app=1"))
      << here[0];
  // Both went to the system opener, the https one and the script's plain-http one.
  const std::string want =
      world->site->other_base() + "/away.html?from=site\n" + world->site->plain_base() + "/away.html?from=script\n";
  std::string opened;
  EXPECT_TRUE(eventually(
      [&] {
        auto text = core::read_file(world->opened, 4096);
        opened = text ? *text : "";
        return opened == want;
      },
      30s))
      << opened;
  // Decided before any request left the view: neither host was asked for the page.
  for (const auto& line : world->site->requests()) EXPECT_EQ(line.find("/away.html"), std::string::npos) << line;

  // The screen as the user sees it then: the main page with the site's page over its box.
  auto shot = wait_report(world->box->reports, "main:screenshot", 60s);
  ASSERT_TRUE(shot);
  EXPECT_EQ(*shot, true);
  const fs::path png = world->box->root / "shots" / "site-view.png";
  EXPECT_GT(fs::file_size(png), 1000u);
  if (const char* keep = std::getenv("QZ_TEST_SHOTS"))
    fs::copy_file(png, fs::path(keep) / "site-view.png", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace qz::test
