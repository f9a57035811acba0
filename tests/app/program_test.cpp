// The program on a virtual X display: windows, the page bridge, events,
// links, the single instance and the global shortcuts, seen from outside
// (the X server) and from inside (the probe pages' reports).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"

namespace qz::test {
namespace {

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string TRAY_HOST = std::string(QZ_BIN_DIR) + "/fake_tray_host";
const std::string WINDOW_MANAGER = std::string(QZ_BIN_DIR) + "/mini_wm";
const std::string TITLE = "Quorvane Zeveru";

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QZ_REQUIRE_TOOLS("Xvfb", "xdotool", "xprop");
    display_ = VirtualDisplay::start();
    if (!display_) QZ_CANNOT_RUN("Xvfb could not start");
    env_ = box_.env(*display_);
    // These tests look at both pages with no game window to lie over.
    env_.push_back("QZ_PROBE_OVERLAY_AT_START=1");
  }
  void TearDown() override {
    for (pid_t p : started_) stop(p);
  }
  pid_t start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), PROBE);
    pid_t pid = spawn(args, env_, box_.root / "program.log");
    started_.push_back(pid);
    return pid;
  }
  std::string log() const {
    std::ifstream in(box_.root / "program.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  Sandbox box_;
  std::unique_ptr<VirtualDisplay> display_;
  std::vector<std::string> env_;
  std::vector<pid_t> started_;
};

TEST_F(ProgramTest, StartsWithItsMainWindowAndServesThePagesUnderTheirPolicy) {
  start();
  auto loaded = wait_report(box_.reports, "main:loaded");
  ASSERT_TRUE(loaded) << log();
  EXPECT_EQ((*loaded)["href"], "zeveru://app/dev/probe.html");
  // The policy forbids inline script: the page's inline line never ran.
  EXPECT_EQ((*loaded)["inline"], false);
  ASSERT_TRUE(eventually([&] { return visible_windows(env_, TITLE).size() == 1; }, 10s)) << log();
  // The overlay exists but stays hidden until the game is there.
  EXPECT_TRUE(wait_report(box_.reports, "overlay:loaded"));
  EXPECT_TRUE(visible_windows(env_, "Quorvane Overlay").empty());
}

// Nothing competes with the main page's first frame: the overlay's web
// process starts, and its page begins to load, only once the main page has
// drawn. Each page reports when its navigation began, and the main page its
// first animation frame after loading (one frame before the program hears
// of it) and how many web processes the program had started at its load.
TEST_F(ProgramTest, TheOverlaysWebProcessAndPageStartOnlyOnceTheMainPageHasDrawn) {
  env_.push_back(
      "QZ_PROBE_SCRIPT=(() => { const b = window.qzBridge; if (!b) return;"
      " b.invoke('probe_report', { key: b.label + ':navigated', value: performance.timeOrigin });"
      " addEventListener('load', () => {"
      " b.invoke('probe_child_processes', { name: 'WebKitWebProcess' })"
      ".then((n) => b.invoke('probe_report', { key: b.label + ':web_processes', value: n }));"
      " requestAnimationFrame(() =>"
      " b.invoke('probe_report', { key: b.label + ':frame', value: performance.timeOrigin + performance.now() }));"
      " }); })();");
  start();
  auto processes = wait_report(box_.reports, "main:web_processes");
  auto frame = wait_report(box_.reports, "main:frame");
  auto overlay = wait_report(box_.reports, "overlay:navigated");
  ASSERT_TRUE(processes && frame && overlay) << log();
  EXPECT_EQ(*processes, 1) << "the main page's alone";
  EXPECT_GE(overlay->get<double>(), frame->get<double>()) << "the overlay's page began before the main page drew";
  EXPECT_TRUE(wait_report(box_.reports, "overlay:loaded"));
}

// The main page never shows its controls without their texts: from the
// first frame it draws, the first one in which its body is visible already
// has the texts (here the navigation's first tab).
TEST_F(ProgramTest, TheMainPageShowsItselfOnlyWithItsTexts) {
  env_.push_back("QZ_PROBE_PAGE=index.html");
  env_.push_back(
      "QZ_PROBE_SCRIPT=(() => { const b = window.qzBridge; if (!b || b.label !== 'main') return;"
      " const frame = () => { const body = document.body;"
      " const tab = document.querySelector('[data-t=\"nav.home\"]');"
      " if (body && tab && getComputedStyle(body).visibility === 'visible') {"
      " b.invoke('probe_report', { key: 'first_visible', value: tab.textContent.trim() }); return; }"
      " requestAnimationFrame(frame); };"
      " requestAnimationFrame(frame); })();");
  start();
  auto tab = wait_report(box_.reports, "first_visible");
  ASSERT_TRUE(tab) << log();
  EXPECT_NE(tab->get<std::string>(), "") << "a frame showed the page without its texts";
}

// Text recognition and the network library (with everything they bring)
// are loaded when first used, not with the program: started and drawn, with
// no game and no download yet, it has neither.
TEST_F(ProgramTest, TextRecognitionAndTheNetworkLibraryLoadWhenFirstUsed) {
  pid_t pid = start();
  ASSERT_TRUE(wait_report(box_.reports, "overlay:loaded")) << log();
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string all(std::istreambuf_iterator<char>(maps), {});
  ASSERT_NE(all.find("libgtk-3.so"), std::string::npos) << "the program's own libraries are listed";
  for (const char* library : {"libtesseract.so", "liblept.so", "libcurl.so", "libgomp.so"})
    EXPECT_EQ(all.find(library), std::string::npos) << library << " is loaded at start";
}

// Until its page has drawn, the main window shows the page's own frame (the
// title bar and the navigation column with their edges over the page's
// colour), not one colour: here the page never draws, its script never ends.
TEST_F(ProgramTest, BeforeItsPageDrawsTheMainWindowShowsThePagesFrame) {
  env_.push_back("QZ_PROBE_SCRIPT=for (;;) {}");
  env_.push_back("QZ_PROBE_PAGE=index.html");
  start();
  std::string where;
  for (const auto& var : env_)
    if (var.rfind("DISPLAY=", 0) == 0) where = var.substr(8);
  Display* d = XOpenDisplay(where.c_str());
  ASSERT_NE(d, nullptr);
  // The window's place and size asked of the X server itself, again until the
  // window is found and laid out: a helper process started for it can come
  // back empty on a busy machine, and a window being mapped has no size yet.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  int x = 0, y = 0, width = 0;
  bool placed = eventually(
      [&] {
        auto ids = visible_windows(env_, TITLE);
        if (ids.size() != 1) return false;
        Window w = std::strtoul(ids[0].c_str(), nullptr, 10);
        XWindowAttributes attrs{};
        Window child = 0;
        if (!XGetWindowAttributes(d, w, &attrs) ||
            !XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child))
          return false;
        width = attrs.width;
        return width > 600;
      },
      30s);
  if (!placed) XCloseDisplay(d);
  ASSERT_TRUE(placed) << "width " << width << "\n" << log();
  // (x, y) in the window and the colour the page's frame has there.
  const std::vector<std::tuple<int, int, unsigned long>> spots = {
      {300, 20, 0x10151d},   // title bar
      {300, 43, 0x222c38},   // its lower edge
      {100, 300, 0x10151d},  // navigation column
      {199, 300, 0x222c38},  // its edge
      {600, 400, 0x0b0f15},  // the page
  };
  std::string seen;
  bool framed = eventually(
      [&] {
        seen.clear();
        bool all = true;
        for (auto [sx, sy, want] : spots) {
          XImage* img = XGetImage(d, DefaultRootWindow(d), x + sx, y + sy, 1, 1, AllPlanes, ZPixmap);
          unsigned long got = img ? XGetPixel(img, 0, 0) & 0xffffff : 0;
          if (img) XDestroyImage(img);
          char text[64];
          std::snprintf(text, sizeof text, "(%d,%d) %06lx want %06lx; ", sx, sy, got, want);
          seen += text;
          all = all && got == want;
        }
        return all;
      },
      20s);
  XCloseDisplay(d);
  EXPECT_TRUE(framed) << seen << log();
}

TEST_F(ProgramTest, PageCallsEventsAndPageEventsTravelThroughTheRealTransport) {
  start();
  auto info = wait_report(box_.reports, "main:app_info");
  ASSERT_TRUE(info) << log();
  EXPECT_EQ((*info)["ok"], true);
  EXPECT_EQ((*info)["value"]["version"], "0.7.7");

  // Rejections arrive as plain texts, never as Error objects.
  const std::pair<const char*, const char*> refusals[] = {
      {"main:unknown", "Command no_such_command not allowed by ACL"},
      {"main:bad_args", "invalid args `action` for command `window_action`: "},
  };
  for (const auto& [key, text] : refusals) {
    auto r = wait_report(box_.reports, key);
    ASSERT_TRUE(r) << key;
    EXPECT_EQ((*r)["ok"], false) << key;
    EXPECT_EQ((*r)["type"], "string") << key;
    EXPECT_TRUE((*r)["error"].get<std::string>().starts_with(text)) << (*r)["error"];
  }

  // An event emitted on a worker thread reaches the page.
  auto event = wait_report(box_.reports, "main:probe_event");
  ASSERT_TRUE(event) << log();
  EXPECT_EQ((*event)["from"], "worker");

  // A page event of "main" reaches the overlay's page, and both windows
  // share one local storage.
  auto relayed = wait_report(box_.reports, "overlay:probe_page");
  ASSERT_TRUE(relayed) << log();
  EXPECT_EQ((*relayed)["from"], "main");
  EXPECT_TRUE(wait_report(box_.reports, "overlay:storage_event")) << log();
  EXPECT_TRUE(wait_report(box_.reports, "main:probe_page"));
}

TEST_F(ProgramTest, WebLinksOpenOutsideAndNothingElseOpens) {
  start();
  auto after = wait_report(box_.reports, "main:after_click");
  ASSERT_TRUE(after) << log();
  EXPECT_EQ(*after, "zeveru://app/dev/probe.html");  // the view did not navigate
  std::set<std::string> opened;
  for (const auto& r : reports(box_.reports))
    if (r["key"] == "open_url") opened.insert(r["value"].get<std::string>());
  EXPECT_EQ(opened, (std::set<std::string>{"https://example.com/outside", "https://example.org/docs?q=1"}));
  // The page learns whether a link was opened.
  auto refused = wait_report(box_.reports, "main:open_refused", 30s);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)["ok"], false);
  EXPECT_EQ((*refused)["error"], "only http and https links can be opened");
  auto done = wait_report(box_.reports, "main:open_done", 30s);
  ASSERT_TRUE(done);
  EXPECT_EQ((*done)["ok"], true);
}

TEST_F(ProgramTest, APageCopyFillsTheClipboardThatCtrlVPastes) {
  env_.push_back("QZ_PROBE_PAGE=dev/probe.html?copy");
  start();
  auto copied = wait_report(box_.reports, "main:copy");
  ASSERT_TRUE(copied) << log();
  EXPECT_EQ(*copied, true);
  auto clipboard = wait_report(box_.reports, "main:clipboard", 20s);
  ASSERT_TRUE(clipboard) << log();
  EXPECT_EQ((*clipboard)["value"]["clipboard"], "qz-copied-text") << *clipboard;
}

// The pages' fonts come from the program itself: every face of Fira Sans
// (400, 500, 600) and Fira Sans Condensed (700), Latin and Cyrillic, loads
// in the real web view, and the text falls back to the system's UI font.
TEST_F(ProgramTest, ThePagesFontsLoadFromTheProgramsOwnResources) {
  env_.push_back("QZ_PROBE_PAGE=dev/probe.html?fonts");
  start();
  auto fonts = wait_report(box_.reports, "main:fonts");
  ASSERT_TRUE(fonts) << log() << testing::PrintToString(reports(box_.reports));
  std::set<std::string> loaded, other;
  for (const auto& face : *fonts) {
    std::string name = face["family"].get<std::string>() + " " + face["weight"].get<std::string>() +
                       (face["cyrillic"] == true ? " cyrillic" : " latin");
    (face["status"] == "loaded" ? loaded : other)
        .insert(name + (face["status"] == "loaded" ? "" : " " + face["status"].get<std::string>()));
  }
  EXPECT_EQ(loaded, (std::set<std::string>{"Fira Sans 400 cyrillic", "Fira Sans 400 latin", "Fira Sans 500 cyrillic",
                                           "Fira Sans 500 latin", "Fira Sans 600 cyrillic", "Fira Sans 600 latin",
                                           "Fira Sans Condensed 700 cyrillic", "Fira Sans Condensed 700 latin"}))
      << *fonts;
  EXPECT_TRUE(other.empty()) << *fonts;
  auto body = wait_report(box_.reports, "main:body_font");
  ASSERT_TRUE(body);
  const std::string family = body->get<std::string>();
  EXPECT_TRUE(family.starts_with("\"Fira Sans\"") || family.starts_with("Fira Sans")) << family;
  EXPECT_NE(family.find("system-ui"), std::string::npos) << family;
}

TEST_F(ProgramTest, GlobalShortcutsToggleTheOverlayFlagsOncePerPress) {
  start();
  // Both pages report "loaded" only after they listen, and an event sent
  // before a page listens is gone: the keys wait for both.
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_TRUE(wait_report(box_.reports, "overlay:loaded")) << log();
  auto toggles = [&] {
    std::vector<core::Json> seen;
    for (const auto& r : reports(box_.reports))
      if (r["key"] == "main:overlay_enabled") seen.push_back(r["value"]);
    return seen;
  };
  run_output({"xdotool", "key", "alt+grave"}, env_);
  auto enabled = wait_report(box_.reports, "main:overlay_enabled", 30s);
  ASSERT_TRUE(enabled) << log();
  EXPECT_EQ(*enabled, false);
  run_output({"xdotool", "key", "alt+shift+grave"}, env_);
  // Edit mode is the overlay page's own business.
  auto edit = wait_report(box_.reports, "overlay:overlay_edit", 30s);
  ASSERT_TRUE(edit) << log();
  EXPECT_EQ(*edit, true);
  // With NumLock on, the same keys still arrive.
  run_output({"xdotool", "key", "Num_Lock"}, env_);
  run_output({"xdotool", "key", "alt+grave"}, env_);
  ASSERT_TRUE(eventually([&] { return toggles().size() >= 2; }, 30s)) << log();
  // One press is one toggle: a second one would have come with the first.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(toggles(), (std::vector<core::Json>{false, true}));
  std::vector<core::Json> edits;
  for (const auto& r : reports(box_.reports))
    if (r["key"] == "overlay:overlay_edit") edits.push_back(r["value"]);
  EXPECT_EQ(edits, (std::vector<core::Json>{true}));
}

// Watches one file by polling, counting its changes: a save writes a new
// file and renames it over the old one, so each shows as a new inode or
// modification time.
class FileWatch {
 public:
  explicit FileWatch(std::filesystem::path file) : file_(std::move(file)) {}  // a file already there counts as a change
  int changes = 0;

  void look() {
    std::string now = signature();
    if (now != seen_ && !now.empty()) ++changes;
    seen_ = now;
  }
  void watch_until(std::chrono::steady_clock::time_point end) {
    do {
      look();
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    look();
  }
  // Waits up to `timeout` for the next change.
  bool wait_change(std::chrono::milliseconds timeout) {
    int before = changes;
    auto end = std::chrono::steady_clock::now() + timeout;
    while (changes == before && std::chrono::steady_clock::now() < end) watch_until(std::chrono::steady_clock::now());
    return changes != before;
  }
  // Waits up to `timeout` for the file to stay unchanged for `still`.
  bool wait_still(std::chrono::milliseconds still, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      int before = changes;
      watch_until(std::chrono::steady_clock::now() + still);
      if (changes == before) return true;
    }
    return false;
  }
  std::string content() const {
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string signature() const {
    struct stat st {};
    if (::stat(file_.c_str(), &st) != 0) return "";
    return std::to_string(st.st_ino) + ":" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ":" + std::to_string(st.st_size);
  }
  std::filesystem::path file_;
  std::string seen_;
};

TEST_F(ProgramTest, SettingsAndGeometryLandInTheXdgFolders) {
  start();
  auto set = wait_report(box_.reports, "main:settings_set");
  ASSERT_TRUE(set) << log();
  EXPECT_EQ((*set)["ok"], true) << *set;
  std::ifstream in(box_.settings_file());
  std::string text((std::istreambuf_iterator<char>(in)), {});
  auto parsed = core::parse_json(text);
  ASSERT_TRUE(parsed) << text;
  EXPECT_EQ((*parsed)["lang"], "en");
  auto got = wait_report(box_.reports, "main:settings_get");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["value"]["lang"], "en");
  EXPECT_EQ((*got)["value"]["autostart"], false);

  ASSERT_TRUE(eventually([&] { return visible_windows(env_, TITLE).size() == 1; }, 10s));
  std::string id = visible_windows(env_, TITLE).front();
  // Showing the window places it, which is saved once; then a burst of
  // moves, each its own xdotool run 200 ms apart (well inside the quiet
  // period, so the program's main loop gets each on its own), is saved once
  // after it ends.
  FileWatch saved(box_.window_file());
  ASSERT_TRUE(saved.wait_change(10s)) << log();
  ASSERT_TRUE(saved.wait_still(1500ms, 10s)) << "the first place kept being written";
  saved.changes = 0;
  for (int i = 0; i < 6; ++i) {
    auto next = std::chrono::steady_clock::now() + 200ms;
    run_output({"xdotool", "windowmove", "--sync", id, std::to_string(100 + 10 * i), std::to_string(90 + 5 * i)}, env_);
    saved.watch_until(next);
  }
  EXPECT_EQ(saved.changes, 0) << "written during the burst";
  ASSERT_TRUE(saved.wait_change(10s)) << log();
  EXPECT_TRUE(saved.wait_still(1500ms, 10s));
  EXPECT_EQ(saved.changes, 1) << "one burst, one write";
  EXPECT_EQ(saved.content(), R"({"x":150,"y":115,"w":1040,"h":720,"max":false})");
}

TEST_F(ProgramTest, ClosingMainWithCloseToTrayOffEndsTheProgram) {
  env_.push_back("QZ_PROBE_PAGE=dev/probe.html?close-exit");
  pid_t first = start();
  auto code = wait_exit(first, 150s);
  ASSERT_TRUE(code) << "closing with close_to_tray off ends the program";
  EXPECT_EQ(*code, 0);
  EXPECT_TRUE(std::filesystem::exists(box_.window_file())) << "closing saves the place";
}

std::string text_of(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Stores a change that only the orderly exit writes, then tells the test.
constexpr const char* STORE_SCRIPT = R"JS(
(async () => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  await b.invoke('probe_store_set', { value: 'changed just before the end' });
  await b.invoke('probe_report', { key: 'stored', value: true });
})();
)JS";

// Logging out, shutting down, kill and Ctrl+C end the program as the tray's
// Quit does: the orderly exit runs and writes what changed just before.
TEST_F(ProgramTest, EachSignalToEndRunsTheOrderlyExit) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::strsignal(signal));
    Sandbox box;
    auto env = box.env(*display_);
    const auto store = box.root / "store.txt";
    env.push_back(std::string("QZ_PROBE_SCRIPT=") + STORE_SCRIPT);
    env.push_back("QZ_PROBE_STORE=" + store.string());
    pid_t pid = spawn({PROBE}, env, box.root / "program.log");
    started_.push_back(pid);
    ASSERT_TRUE(wait_report(box.reports, "stored")) << text_of(box.root / "program.log");
    EXPECT_FALSE(std::filesystem::exists(store)) << "written before the exit";
    ASSERT_EQ(::kill(pid, signal), 0);
    auto code = wait_exit(pid, 60s);
    ASSERT_TRUE(code) << "the program did not end";
    EXPECT_EQ(*code, 128 + signal);
    EXPECT_EQ(text_of(store), "changed just before the end");
    std::string log = text_of(box.data / "app.quorvane.zeveru" / "logs" / "zeveru.log");
    EXPECT_NE(log.find("orderly exit"), std::string::npos) << log;
  }
}

// Logging out can take the X server away before any signal comes: the
// program ends as on a request to end, and writes what changed just before.
TEST_F(ProgramTest, TheDisplayGoingAwayRunsTheOrderlyExit) {
  const auto store = box_.root / "store.txt";
  env_.push_back(std::string("QZ_PROBE_SCRIPT=") + STORE_SCRIPT);
  env_.push_back("QZ_PROBE_STORE=" + store.string());
  pid_t pid = start();
  ASSERT_TRUE(wait_report(box_.reports, "stored")) << log();
  ASSERT_TRUE(wait_report(box_.reports, "overlay:loaded")) << log();
  EXPECT_FALSE(std::filesystem::exists(store)) << "written before the exit";
  display_.reset();
  auto code = wait_exit(pid, 60s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 1) << log();
  EXPECT_EQ(text_of(store), "changed just before the end");
  std::string diag = text_of(box_.data / "app.quorvane.zeveru" / "logs" / "zeveru.log");
  EXPECT_NE(diag.find("the X display went away"), std::string::npos) << diag;
  EXPECT_NE(diag.find("orderly exit"), std::string::npos) << diag;
}

// A second request to end while the orderly exit runs (here one that waits)
// ends the program at once.
TEST_F(ProgramTest, ASecondSignalDuringTheExitEndsAtOnce) {
  env_.push_back("QZ_PROBE_EXIT_HOLD=" + (box_.root / "never").string());
  pid_t pid = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(wait_report(box_.reports, "exit_held", 60s)) << log();
  ASSERT_EQ(::kill(pid, SIGINT), 0);
  // The held exit would go on for a minute and end with the first signal's
  // code: the code tells which ended the program, so the wait can be as long
  // as a busy machine needs to tear a large process down.
  auto code = wait_exit(pid, 120s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 128 + SIGINT) << "the second signal did not end the program";
}

// Whether the kernel answers `signal` to `pid` by dropping it: the program
// ignores it.
bool ignores(pid_t pid, int signal) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("SigIgn:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

// Started with nohup, the program keeps ignoring SIGHUP, so closing the
// terminal it came from ends nothing: neither the program nor its orderly
// exit (here one that waits for the test), which ends as the signal that
// began it asked.
TEST_F(ProgramTest, ANohupStartKeepsIgnoringSighupToTheEndOfItsExit) {
  const auto release = box_.root / "release";
  env_.push_back("QZ_PROBE_EXIT_HOLD=" + release.string());
  pid_t pid = spawn({"nohup", PROBE}, env_, box_.root / "program.log");
  started_.push_back(pid);
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  EXPECT_TRUE(ignores(pid, SIGHUP)) << "while it runs";
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(wait_report(box_.reports, "exit_held", 60s)) << log();
  EXPECT_TRUE(ignores(pid, SIGHUP)) << "during its orderly exit";
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  std::ofstream(release) << "go";
  auto code = wait_exit(pid, 60s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 128 + SIGTERM) << log();
}

// The window manager's view of a client window: "Normal", "Iconic", or ""
// when it manages none (hidden, withdrawn).
std::string wm_state(const std::vector<std::string>& env, const std::string& id) {
  std::string out = run_output({"xprop", "-id", id, "WM_STATE"}, env);
  for (const char* state : {"Normal", "Iconic"})
    if (out.find(std::string("window state: ") + state) != std::string::npos) return state;
  return "";
}

// The program's main window, shown or not (the tray library's own window
// of that title has the class "main").
std::string main_window_id(const std::vector<std::string>& env) {
  std::string out = run_output({"xdotool", "search", "--name", "^" + TITLE + "$"}, env);
  std::istringstream in(out);
  std::string id;
  while (in >> id) {
    if (id.empty() || !std::isdigit(static_cast<unsigned char>(id[0]))) continue;
    if (run_output({"xprop", "-id", id, "WM_CLASS"}, env).find("\"main\"") == std::string::npos) return id;
  }
  return "";
}

// A desktop as a user has it: a window manager that minimises, and
// with `tray` a session bus whose tray host takes the program's icon.
class DesktopTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    started_.push_back(spawn({WINDOW_MANAGER}, env_, box_.root / "wm.log"));
    ASSERT_TRUE(eventually([&] { return file_text(box_.root / "wm.log").find("ready") != std::string::npos; }, 10s));
    flags_ = box_.root / "flags";
    std::filesystem::create_directories(flags_);
    env_.push_back("QZ_PROBE_FLAGS=" + flags_.string());
    env_.push_back("QZ_PROBE_PAGE=dev/probe.html?close-on-flag");
  }
  void start_tray_host() {
    std::string bus = (box_.root / "bus").string();
    started_.push_back(spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus},
                             env_, box_.root / "dbus.log"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(bus); }, 10s));
    env_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
    started_.push_back(spawn({TRAY_HOST}, env_, box_.root / "tray.log"));
    ASSERT_TRUE(eventually([&] { return file_text(box_.root / "tray.log").find("ready") != std::string::npos; }, 10s));
  }
  void close_main() { std::ofstream(flags_ / "close") << "1"; }
  std::string zeveru_log() const { return file_text(box_.data / "app.quorvane.zeveru" / "logs" / "zeveru.log"); }
  static std::string file_text(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::path flags_;
};

TEST_F(DesktopTest, WithoutATrayClosingMinimisesAndTheWindowComesBack) {
  pid_t first = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = main_window_id(env_)).empty() && wm_state(env_, id) == "Normal"; }, 10s));
  close_main();
  ASSERT_TRUE(wait_report(box_.reports, "main:close1", 10s)) << log();
  EXPECT_TRUE(eventually([&] { return wm_state(env_, id) == "Iconic"; }, 10s)) << "minimised, not hidden";
  EXPECT_FALSE(wait_exit(first, 500ms)) << "the program keeps running";

  // Started again, it brings its window back.
  pid_t second = spawn({PROBE}, env_, box_.root / "second.log");
  ASSERT_EQ(wait_exit(second, 60s), 0);
  EXPECT_TRUE(eventually([&] { return wm_state(env_, id) == "Normal"; }, 10s));
  stop(first);

  // "--minimized" without a tray starts minimised, never invisible.
  Sandbox other;
  auto env = other.env(*display_);
  env.push_back("QZ_PROBE_OVERLAY_AT_START=1");
  env.push_back("QZ_PROBE_PAGE=dev/probe.html?close-on-flag");
  pid_t hidden = spawn({PROBE, "--minimized"}, env, other.root / "program.log");
  started_.push_back(hidden);
  ASSERT_TRUE(wait_report(other.reports, "main:loaded")) << log();
  EXPECT_TRUE(eventually([&] { return !(id = main_window_id(env)).empty() && wm_state(env, id) == "Iconic"; }, 10s));
  // The overlay's page, which waits for the main page's first frame, loads
  // all the same.
  EXPECT_TRUE(wait_report(other.reports, "overlay:loaded", 30s));
}

TEST_F(DesktopTest, WithATrayHostClosingHidesTheWindowInTheTray) {
  start_tray_host();
  pid_t first = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_TRUE(eventually([&] { return zeveru_log().find("tray icon shown") != std::string::npos; }, 20s))
      << file_text(box_.root / "tray.log") << log();
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = main_window_id(env_)).empty() && wm_state(env_, id) == "Normal"; }, 10s));
  close_main();
  ASSERT_TRUE(wait_report(box_.reports, "main:close1", 10s)) << log();
  EXPECT_TRUE(eventually([&] { return wm_state(env_, id).empty(); }, 10s)) << "hidden in the tray";
  EXPECT_TRUE(visible_windows(env_, TITLE).empty());
  EXPECT_FALSE(wait_exit(first, 500ms));
}

// Clicks the tray menu's item with one of these labels as a desktop panel does: the
// item's menu on the session bus, its layout, then a "clicked" event.
bool click_tray_item(const std::vector<std::string>& env, const std::string& tray_log,
                     const std::vector<std::string>& labels, std::string& why) {
  auto at = tray_log.find("registered ");
  if (at == std::string::npos) return why = "no tray item registered", false;
  std::string item = tray_log.substr(at + 11, tray_log.find('\n', at) - at - 11);
  // An item is its bus name, or its bus name and object path.
  auto slash = item.find('/');
  std::string bus = item.substr(0, slash);
  std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
  auto call = [&](std::string object, std::vector<std::string> method) {
    // "--" before the arguments: a negative number is not an option.
    std::vector<std::string> argv = {"gdbus",         "call", "--session", "--dest",  bus,
                                     "--object-path", object, "--method",  method[0], "--"};
    argv.insert(argv.end(), method.begin() + 1, method.end());
    return run_output(argv, env);
  };
  std::string menu = call(path, {"org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "Menu"});
  auto quote = menu.find('\'');
  if (quote == std::string::npos) return why = "no menu: " + menu, false;
  menu = menu.substr(quote + 1, menu.find('\'', quote + 1) - quote - 1);
  std::string layout = call(menu, {"com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []"});
  // ... <(7, {'label': <'Quit'>, ...}, [])> ...: the number before the label.
  auto label_at = std::string::npos;
  for (const auto& label : labels)
    if (label_at == std::string::npos) label_at = layout.find("'label': <'" + label + "'>");
  if (label_at == std::string::npos) return why = "no such item in " + layout, false;
  auto open = layout.rfind("<(", label_at);
  if (open == std::string::npos) return why = "no item id in " + layout, false;
  std::string id = layout.substr(open + 2, layout.find(',', open) - open - 2);
  call(menu, {"com.canonical.dbusmenu.Event", id, "clicked", "<0>", "0"});
  return true;
}

// Quit from the tray is an orderly exit: what changed just before is written
// (here the window's new place, which otherwise waits for a quiet second).
TEST_F(DesktopTest, QuitFromTheTrayWritesWhatChangedJustBefore) {
  QZ_REQUIRE_TOOLS("gdbus", "dbus-daemon");
  start_tray_host();
  pid_t first = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_TRUE(eventually([&] { return zeveru_log().find("tray icon shown") != std::string::npos; }, 20s)) << log();
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = main_window_id(env_)).empty() && wm_state(env_, id) == "Normal"; }, 10s));
  FileWatch saved(box_.window_file());
  ASSERT_TRUE(saved.wait_change(10s)) << log();
  ASSERT_TRUE(saved.wait_still(1500ms, 10s));
  run_output({"xdotool", "windowmove", "--sync", id, "210", "170"}, env_);
  std::string why;
  ASSERT_TRUE(click_tray_item(env_, file_text(box_.root / "tray.log"), {"Quit", "Выход"}, why)) << why;
  auto code = wait_exit(first, 60s);
  ASSERT_TRUE(code) << "quit from the tray did not end the program" << log();
  EXPECT_EQ(*code, 0);
  auto place = core::parse_json(saved.content());
  ASSERT_TRUE(place) << saved.content();
  EXPECT_EQ((*place)["x"], 210) << saved.content();
  EXPECT_EQ((*place)["y"], 170) << saved.content();
  EXPECT_NE(zeveru_log().find("orderly exit"), std::string::npos) << zeveru_log();
}

// An exit begun by the tray's Quit is ended at once by a signal, as one begun
// by a signal is: here the exit waits, and would go on for a minute and then
// end with 0.
TEST_F(DesktopTest, ASignalDuringTheExitOfATrayQuitEndsAtOnce) {
  QZ_REQUIRE_TOOLS("gdbus", "dbus-daemon");
  start_tray_host();
  env_.push_back("QZ_PROBE_EXIT_HOLD=" + (box_.root / "never").string());
  pid_t pid = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_TRUE(eventually([&] { return zeveru_log().find("tray icon shown") != std::string::npos; }, 20s)) << log();
  std::string why;
  ASSERT_TRUE(click_tray_item(env_, file_text(box_.root / "tray.log"), {"Quit", "Выход"}, why)) << why;
  ASSERT_TRUE(wait_report(box_.reports, "exit_held", 60s)) << log();
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  auto code = wait_exit(pid, 90s);
  ASSERT_TRUE(code) << "the program did not end";
  EXPECT_EQ(*code, 128 + SIGTERM) << "the signal did not end the exit";
}

TEST_F(DesktopTest, ASecondStartShowsTheFirstWindowAndEnds) {
  start_tray_host();
  start({"--minimized"});
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  // With a tray, "--minimized" starts hidden in it.
  ASSERT_TRUE(eventually([&] { return zeveru_log().find("tray icon shown") != std::string::npos; }, 20s)) << log();
  std::string id;
  ASSERT_TRUE(eventually([&] { return !(id = main_window_id(env_)).empty() && wm_state(env_, id).empty(); }, 10s));
  EXPECT_TRUE(visible_windows(env_, TITLE).empty()) << "--minimized starts hidden";
  // The hidden main page draws nothing; the overlay's page, which waits for
  // its first frame, loads all the same.
  EXPECT_TRUE(wait_report(box_.reports, "overlay:loaded", 30s)) << log();

  // How fast it ends is measured by the benchmark script, not here.
  pid_t second = spawn({PROBE}, env_, box_.root / "second.log");
  auto code = wait_exit(second, 60s);
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0);
  ASSERT_TRUE(eventually([&] { return visible_windows(env_, TITLE).size() == 1; }, 30s));
  // And stays the only one: watched for a bounded time, failing at once.
  EXPECT_FALSE(eventually([&] { return visible_windows(env_, TITLE).size() != 1; }, 500ms))
      << visible_windows(env_, TITLE).size() << " windows";
}

// Every file under `root` (but the web view's own data) with its bytes.
std::map<std::string, std::string> files_under(const std::filesystem::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec); !ec && it != decltype(it)();
       it.increment(ec)) {
    if (it->path().filename() == "webview") {
      it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    out[it->path().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

// The same files with another runtime folder: a start from a script, ssh or
// another session. It hands over to the program that holds the files, and
// where it cannot reach it, says so and ends; either way it writes nothing.
TEST_F(ProgramTest, ASecondStartOnTheSameFilesFromAnotherRuntimeFolderTouchesNothing) {
  std::filesystem::create_directories(box_.settings_file().parent_path());
  std::ofstream(box_.settings_file()) << R"({"close_to_tray":false,"lang":"ru"})";
  auto other_env = env_;
  const auto other_runtime = box_.root / "run2";
  std::filesystem::create_directories(other_runtime);
  ::chmod(other_runtime.c_str(), 0700);
  for (auto& e : other_env)
    if (e.rfind("XDG_RUNTIME_DIR=", 0) == 0) e = "XDG_RUNTIME_DIR=" + other_runtime.string();

  pid_t first = start();
  ASSERT_TRUE(wait_report(box_.reports, "main:loaded")) << log();
  ASSERT_TRUE(eventually([&] { return visible_windows(env_, TITLE).size() == 1; }, 10s));
  pid_t second = spawn({PROBE}, other_env, box_.root / "second.log");
  auto code = wait_exit(second, 60s);
  ASSERT_TRUE(code) << "the second start did not end";
  EXPECT_EQ(*code, 0) << "it handed over to the first";
  EXPECT_EQ(visible_windows(env_, TITLE).size(), 1u);
  stop(first);

  // The holder cannot be reached (another machine on a shared home, say):
  // here the test holds the lock, with no socket in it.
  const auto lock_path = box_.data / "app.quorvane.zeveru" / "zeveru.lock";
  int held = ::open(lock_path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::ftruncate(held, 0), 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  const auto data_before = files_under(box_.data);
  const auto config_before = files_under(box_.config);
  pid_t third = spawn({PROBE}, other_env, box_.root / "third.log");
  // Started from a launcher nobody reads its error output: it says so in a
  // box too, and ends when the box is closed.
  std::vector<std::string> notice;
  ASSERT_TRUE(eventually([&] { return (notice = visible_windows(env_, TITLE)).size() == 1; }, 30s)) << "no notice box";
  EXPECT_FALSE(wait_exit(third, 0ms)) << "the box waits for the user";
  run_output({"xdotool", "windowfocus", "--sync", notice[0], "key", "Return"}, env_);
  code = wait_exit(third, 60s);
  ::close(held);
  ASSERT_TRUE(code) << "the start did not end";
  EXPECT_EQ(*code, 1);
  std::ifstream in(box_.root / "third.log");
  std::string said(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(said.find("уже запущен с этими файлами (" + (box_.data / "app.quorvane.zeveru").string()),
            std::string::npos)
      << said;
  EXPECT_EQ(files_under(box_.data), data_before);
  EXPECT_EQ(files_under(box_.config), config_before);
  EXPECT_TRUE(visible_windows(env_, TITLE).empty()) << "no window stays open";
}

}  // namespace
}  // namespace qz::test
