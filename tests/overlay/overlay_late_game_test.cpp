// The game started well after the program, as a player does who keeps the
// program in the tray: until there is a game window the overlay's page is
// not loaded (no web process of its own); once the game's window is there
// the overlay lies on it, its page learns the edit mode switched on
// meanwhile, and its first cues show.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/reader/counters_graph.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"

// Xlib's macros come after every C++ header.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace qz::test {
namespace {

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string GAME_WINDOW = std::string(QZ_BIN_DIR) + "/overlay-stand-in-game";
const std::string BUILD = "a0a46287a6a8";  // a build the program has layouts for
constexpr auto GAME_LATER = std::chrono::seconds(10);

// The main page reports its load; the overlay's page, whenever it
// changes, its cues and whether its edit veil shows.
const char* SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b) return;
  if (b.label === 'main') {
    // Minimised, the main window draws no frame: its load is what tells.
    const loaded = () => b.invoke('probe_report', { key: 'main:loaded', value: true });
    if (document.readyState === 'complete') loaded();
    else addEventListener('load', loaded);
    return;
  }
  let told = '';
  setInterval(() => {
    const veil = document.getElementById('veil');
    const now = JSON.stringify({
      cues: [...document.querySelectorAll('#cues .cue')].map((e) => e.dataset.cue),
      edit: !!veil && !veil.hidden,
    });
    if (now === told) return;
    told = now;
    b.invoke('probe_report', { key: 'overlay:page', value: JSON.parse(now) });
  }, 300);
})();
)JS";

std::string read_text(const std::filesystem::path& p) {
  std::ifstream in(p);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The web processes among the descendants of `pid`.
int web_processes(pid_t pid) {
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> name;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string id = entry.path().filename().string();
    if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_text(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    parent[std::stoi(id)] = ppid;
    name[std::stoi(id)] = stat.substr(open + 1, close - open - 1);
  }
  int count = 0;
  for (const auto& [p, n] : name) {
    if (!n.starts_with("WebKitWebProces")) continue;
    for (pid_t up = parent[p]; up > 1; up = parent.contains(up) ? parent[up] : 0) {
      if (up == pid) {
        ++count;
        break;
      }
    }
  }
  return count;
}

TEST(OverlayLateGame, LoadsThePageOnlyOnceAGameWindowIsThereAndShowsItsFirstCues) {
  QZ_REQUIRE_TOOLS("Xvfb", "openbox", "xdotool");
  auto display = VirtualDisplay::start();
  if (!display) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;
  auto env = box.env(*display);
  std::vector<pid_t> started;
  struct Stop {
    std::vector<pid_t>& pids;
    ~Stop() {
      for (auto it = pids.rbegin(); it != pids.rend(); ++it) stop(*it);
    }
  } stop_all{started};
  Display* x = XOpenDisplay(display->name().c_str());
  ASSERT_NE(x, nullptr);
  struct Close {
    Display* x;
    ~Close() { XCloseDisplay(x); }
  } close{x};
  started.push_back(spawn({"openbox", "--sm-disable"}, env, box.root / "wm.log"));

  const auto pid_file = box.root / "game.pid";
  auto program_env = env;
  program_env.push_back("QZ_PROBE_PAGE=index.html");
  program_env.push_back("QZ_PROBE_OVERLAY_PAGE=overlay.html");
  program_env.push_back(std::string("QZ_PROBE_SCRIPT=") + SCRIPT);
  program_env.push_back("QZ_PROBE_GAME_PID_FILE=" + pid_file.string());
  program_env.push_back("QZ_PROBE_GAME_BUILD=" + BUILD);
  const auto program_start = std::chrono::steady_clock::now();
  const pid_t program = spawn({PROBE, "--minimized"}, program_env, box.root / "program.log");
  started.push_back(program);
  auto log = [&] {
    std::string text = read_text(box.root / "program.log");
    for (const auto& r : reports(box.reports)) text += "\n" + r.dump();
    return text;
  };
  auto overlay_page = [&] {
    std::optional<core::Json> last;
    for (const auto& r : reports(box.reports))
      if (r.value("key", "") == "overlay:page") last = r["value"];
    return last;
  };

  ASSERT_TRUE(wait_report(box.reports, "main:loaded")) << log();
  // Edit mode switched on while there is no game.
  run_output({"xdotool", "key", "alt+shift+grave"}, env);
  // Ten seconds with no game: the main page's web process alone, and no
  // overlay page.
  std::this_thread::sleep_until(program_start + GAME_LATER);
  EXPECT_EQ(web_processes(program), 1) << log();
  EXPECT_FALSE(overlay_page()) << log();

  // The game starts, with its window.
  CountersGraph g;
  full_account(g);
  TempDir game_folder;
  auto game = start_counters_game(game_folder, g.scenario());
  ASSERT_TRUE(game) << game.error();
  started.push_back(
      spawn({GAME_WINDOW, "80", "60", "1024", "768", std::to_string(game->pid())}, env, box.root / "window.log"));
  {
    std::ofstream out(pid_file.string() + ".new");
    out << game->pid() << "\n";
  }
  std::filesystem::rename(pid_file.string() + ".new", pid_file);

  // The overlay shows over the game, its page in edit mode.
  auto overlay_shown = [&] { return !visible_windows(env, "Quorvane Overlay").empty(); };
  ASSERT_TRUE(eventually(overlay_shown, 120s)) << log();
  ASSERT_TRUE(eventually(
      [&] {
        auto page = overlay_page();
        return page && (*page)["edit"] == true;
      },
      120s))
      << "the overlay's page missed the edit mode switched on before it loaded\n"
      << log();
  EXPECT_EQ(web_processes(program), 2);

  // Edit mode off: the account's first cues beside the seal.
  run_output({"xdotool", "key", "alt+shift+grave"}, env);
  ASSERT_TRUE(eventually(
      [&] {
        auto page = overlay_page();
        return page && (*page)["edit"] == false && !(*page)["cues"].empty();
      },
      120s))
      << log();
  EXPECT_TRUE(overlay_shown());
  game->stop();
}

}  // namespace
}  // namespace qz::test
