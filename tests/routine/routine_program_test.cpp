// One short routine in the real program on a virtual X display. The fake
// game's X client stands for the game: its window belongs to a stand-in game
// process whose memory the program cannot read, so the run's account is
// "nomem". With the main window on its routine section, the page starts
// routine_run through the bridge for the mail and the playtime chests; the
// program finds the game's window, reads it with Tesseract and taps through
// XTest; the routine page shows the run's progress, and the run ends with
// "routine-done" on the page and its day log on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "core/json.h"
#include "tests/support/files.h"
#include "tests/support/game_process.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"
#include "tests/support/x_server.h"

// Last: it brings in Xlib, whose macros clash with C++ headers.
#include "tests/automation/x_game_client.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;
using core::Json;

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string DATA = std::string(QZ_SOURCE_DIR) + "/tests/automation/data/";

// Runs in the main window before its scripts: the player opens the routine
// section; once the test raises the flag "start", the player confirms the
// automation and starts the routine for two tasks. What the routine tells
// the page comes back as reports, each followed by what the routine page
// shows once it has taken the same event (its status, the timeline's rows,
// the log's last line).
const char* RUN_SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  const report = (key, value) => b.invoke('probe_report', { key, value }).catch(() => {});
  const text = (e) => (e ? e.textContent.replace(/\s+/g, ' ').trim() : null);
  const page = (after) =>
    setTimeout(() => {
      const rows = [...document.querySelectorAll('[data-rt-tl] li')].map((li) => [li.dataset.state, text(li.querySelector('.rt-tl__name'))]);
      const log = [...document.querySelectorAll('#rt-log .rt-log__line')].map(text);
      report('page', { after, status: text(document.querySelector('[data-rt-status-text]')), rows, log: log[log.length - 1] || null });
    }, 300);
  b.listen('routine', (p) => {
    report('routine', p);
    page('routine');
  });
  b.listen('routine-done', (p) => {
    report('routine-done', p);
    page('routine-done');
  });
  const start = async () => {
    if (!(await b.invoke('probe_flag', { name: 'start' }))) {
      setTimeout(start, 200);
      return;
    }
    try {
      await b.invoke('routine_confirm', {});
      report('run', { ok: true, value: await b.invoke('routine_run', { dry: false, only: ['mail', 'playtime'] }) });
    } catch (e) {
      report('run', { ok: false, error: String(e) });
    }
  };
  window.addEventListener('load', () => {
    document.querySelector('.nav [data-tab="routine"]').click();
    report('ready', true);
    start();
  });
})();
)JS";

// The game's window at (0, 0), 960 x 600: 16:10, as the taps at fixed points
// of the two programs need. The city's mail chest opens the inbox, whose
// «Забрать все» shows the rewards, whose «Продолжить» empties it; the
// hourglass opens the playtime chests, whose «Забрать» takes them; Esc closes
// any window back to the city.
std::unique_ptr<XGameClient> routine_game(const std::string& display, std::uint32_t pid) {
  std::map<std::string, std::string> files;
  for (const char* name : {"city", "inbox", "rewards", "empty", "playtime", "taken"})
    files[name] = DATA + "routine_" + name + "_960.png";
  auto game = std::make_unique<XGameClient>(display, pid, 960, 600, files, "city");
  std::vector<GameKey> esc;
  for (const char* name : {"inbox", "rewards", "empty", "playtime", "taken"}) esc.push_back({name, XK_Escape, "city"});
  game->set_actions({{"city", 0.85, 0.0, 0.95, 0.1, "inbox"},
                     {"city", 0.88, 0.72, 0.98, 0.90, "playtime"},
                     {"inbox", 0.60, 0.76, 0.98, 0.96, "rewards"},
                     {"rewards", 0.30, 0.58, 0.70, 0.80, "empty"},
                     {"playtime", 0.30, 0.62, 0.70, 0.84, "taken"}},
                    esc);
  return game;
}

// The values of the reports with this key, in order.
std::vector<Json> reports_of(const std::filesystem::path& file, const std::string& key) {
  std::vector<Json> out;
  for (const Json& r : reports(file))
    if (r.value("key", "") == key) out.push_back(r["value"]);
  return out;
}

// The records of a day log, one JSON object a line.
std::vector<Json> day_log(const std::filesystem::path& file) {
  std::vector<Json> out;
  std::istringstream in(read_file(file));
  for (std::string line; std::getline(in, line);)
    if (auto j = core::parse_json(line)) out.push_back(*j);
  return out;
}

TEST(RoutineProgram, MailAndPlaytimeStartedThroughTheBridgeEndWithTheirRecordsOnDisk) {
  QZ_REQUIRE_TOOLS("Xvfb", "tesseract");
  // Wide enough for the game's window and the main window side by side: the
  // program's taps land on the game.
  XServer server("1920x1080x24", {"-noreset"});
  if (server.display().empty()) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;
  FakeGameProcess process;
  ASSERT_GT(process.pid, 0);
  auto game = routine_game(server.display(), static_cast<std::uint32_t>(process.pid));
  ASSERT_TRUE(game->ok());
  ASSERT_TRUE(write_file(box.window_file(), R"({"x":1000,"y":0,"w":860,"h":600,"max":false})"));

  const auto flags = box.root / "flags";
  std::filesystem::create_directories(flags);
  auto env = box.env(server.display());
  env.push_back("QZ_PROBE_PAGE=index.html");
  env.push_back("QZ_PROBE_SCRIPT=" + std::string(RUN_SCRIPT));
  env.push_back("QZ_PROBE_FLAGS=" + flags.string());
  env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(process.pid));
  // Each tap of the run waits for the game's word that it drew the screen the tap leads to.
  env.push_back("QZ_PROBE_GAME_DRAWN=" + std::to_string(game->win));
  pid_t program = spawn({PROBE}, env, box.root / "program.log");
  auto log = [&] {
    std::string text = read_file(box.root / "program.log");
    for (const Json& r : reports(box.reports)) text += "\n" + r.dump();
    return text;
  };

  // The program's windows are up; the player clicks on the game (the
  // program's window may have taken the focus as it showed) and starts the
  // routine on the page.
  ASSERT_TRUE(wait_report(box.reports, "ready")) << log();
  game->activate();
  ASSERT_TRUE(write_file(flags / "start", ""));

  ASSERT_TRUE(wait_report(box.reports, "routine-done", 240s)) << log();
  const std::uint64_t end_ms = core::now_ms();
  const std::vector<Json> run = reports_of(box.reports, "run");
  ASSERT_EQ(run.size(), 1u) << log();
  EXPECT_EQ(run[0], (Json{{"ok", true}, {"value", nullptr}})) << log();

  // The run as the page heard it: both tasks ran without a memory check, the
  // game is back in the city.
  const Json done = reports_of(box.reports, "routine-done").front();
  EXPECT_EQ(done["ok"], true) << done;
  EXPECT_EQ(done["trigger"], "button");
  EXPECT_EQ(done["memory"], false);
  ASSERT_EQ(done["tasks"].size(), 2u) << done;
  EXPECT_EQ(done["tasks"][0]["id"], "mail");
  EXPECT_EQ(done["tasks"][0]["state"], "unchecked");
  EXPECT_EQ(done["tasks"][1]["id"], "playtime");
  EXPECT_EQ(done["tasks"][1]["state"], "unchecked");
  EXPECT_EQ(done["taps"], 5) << done;  // the chest, «Забрать все», «Продолжить»; the hourglass, «Забрать»
  EXPECT_EQ(game->showing(), "city");
  std::vector<std::string> progress;
  for (const Json& p : reports_of(box.reports, "routine"))
    if (p["task"].is_null()) progress.push_back(p["kind"].get<std::string>() + " " + p["text"].get<std::string>());
  ASSERT_FALSE(progress.empty()) << log();
  EXPECT_EQ(progress.front(), "info рутина: задач 2, боёв 0");
  EXPECT_EQ(progress.back(), "done готово: mail 0 · playtime 0");

  // The routine page followed the run: while it went, its status and a
  // timeline row per task as it came; at the end, no status, both tasks done
  // and the run's summary in the log.
  ASSERT_TRUE(wait_report(box.reports, "page")) << log();
  const std::vector<Json> shown = reports_of(box.reports, "page");
  const Json going = Json{{"after", "routine"},
                          {"status", "Рутина выполняется — Esc или движение мыши остановят её"},
                          {"rows", Json::array({Json::array({"run", "Почта с наградами"})})}};
  EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const Json& p) {
    return p["after"] == going["after"] && p["status"] == going["status"] && p["rows"] == going["rows"];
  })) << log();
  ASSERT_TRUE(eventually([&] { return reports_of(box.reports, "page").back()["after"] == "routine-done"; }, 10s))
      << log();
  const Json end = reports_of(box.reports, "page").back();
  EXPECT_EQ(end["status"], "") << end;
  EXPECT_EQ(end["rows"],
            Json::array({Json::array({"ok", "Почта с наградами"}), Json::array({"ok", "Сундуки за время в игре"})}))
      << end;
  EXPECT_TRUE(end["log"].is_string() &&
              end["log"].get<std::string>().ends_with(" Рутина: Почта с наградами 0 · Сундуки за время в игре 0"))
      << end;

  // The day log on disk, in the program's logs folder: a record per task and
  // one for the run, all of the account "nomem".
  const auto data = box.data / "app.quorvane.zeveru";
  const auto records = day_log(data / "logs" / ("routine-" + core::format_day(end_ms) + ".jsonl"));
  ASSERT_EQ(records.size(), 3u) << log();
  EXPECT_EQ(records[0]["kind"], "task");
  EXPECT_EQ(records[0]["id"], "mail");
  EXPECT_EQ(records[0]["taps"], 3);
  EXPECT_EQ(records[1]["kind"], "task");
  EXPECT_EQ(records[1]["id"], "playtime");
  EXPECT_EQ(records[1]["taps"], 2);
  EXPECT_EQ(records[2]["kind"], "run");
  EXPECT_EQ(records[2]["ok"], true);
  for (const Json& r : records) {
    EXPECT_EQ(r["ak"], "nomem");
    EXPECT_EQ(r["dry"], false);
  }
  // Statistics are kept for read accounts only.
  EXPECT_FALSE(std::filesystem::exists(data / "routine" / "stats-nomem.json"));
  stop(program);
}

}  // namespace
}  // namespace qz::test
