// The boss content in the real program on a virtual X display, reading the
// fake game: the content dashboard shows the account's keys from the
// counters poll and the battle table the Clan Boss fight going on; then the
// player opens a hydra chest and the fight ends, and the drops page shows the
// chest and the dashboard the fight's damage after their next polls.

#include <gtest/gtest.h>

#include "tests/fakegame/fights/battle_model.h"
#include "tests/reader/counters_graph.h"
#include "tests/support/files.h"
#include "tests/support/gui_harness.h"
#include "tests/support/require_tools.h"
#include "tests/support/temp_dir.h"

namespace qz::test {
namespace {

using namespace std::chrono_literals;

const std::string PROBE = std::string(QZ_BIN_DIR) + "/quorvane-probe";
const std::string BUILD = "a0a46287a6a8";  // a build the program has layouts for

// Runs in the main window before its scripts: every 1.5 s the page goes to
// the routine page, the drops page and the overlay section (each showing
// asks its command again; the overlay section polls the battle while shown)
// and reports what they show.
const char* PAGES_SCRIPT = R"JS(
(() => {
  const b = window.qzBridge;
  if (!b || b.label !== 'main') return;
  localStorage.setItem('qh:lang', 'ru');
  localStorage.setItem('qh:tab', 'routine');
  const texts = (sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent);
  let n = 0;
  const tick = () => {
    const tab = document.querySelector(`[data-tab="${['routine', 'drops', 'overlay'][n % 3]}"]`);
    if (tab) tab.click();
    n += 1;
    setTimeout(() => {
      b.invoke('probe_report', { key: 'main:content', value: {
        tiles: texts('.ct--dash .ct-tile b'), recent: texts('.dr-page .dr-ev'), empty: texts('.dr-page .dr-empty'),
        damage: [...document.querySelectorAll('.ct--dash .ct-dmg tr')].slice(1).map((tr) =>
          [...tr.children].map((td) => td.textContent)),
        battle: document.querySelectorAll('#battle-table tbody tr').length } });
      setTimeout(tick, 1500);
    }, 500);
  };
  window.addEventListener('load', () => setTimeout(tick, 500));
})();
)JS";

// The reports of the pages so far, newest last.
std::vector<Json> page_reports(const std::filesystem::path& file) {
  std::vector<Json> out;
  for (const Json& r : reports(file))
    if (r.value("key", "") == "main:content") out.push_back(r["value"]);
  return out;
}

// A Clan Boss fight going on (nightmare, void), which the scenario's second
// step ends by the turn limit.
Json with_boss_fight(Json scenario) {
  FightData fight = generate_fight(4, 6, 11);
  fight.setup = SetupData{3, 4019017};
  FightGrowth end;
  end.current_turn = fight.turn;
  end.finish_cause = 2;  // turn_limit
  return add_fights(std::move(scenario), {fight}, end);
}

TEST(ContentProgram, KeysOnTheDashboardAChestOnTheDropsPageAndABossFightOnTheDashboardAfterTheNextPoll) {
  QZ_REQUIRE_TOOLS("Xvfb");
  auto display = VirtualDisplay::start();
  if (!display) QZ_CANNOT_RUN("Xvfb could not start");
  Sandbox box;

  CountersGraph g;
  FullAccountLabels labels = full_account(g);
  Json scenario = g.scenario();
  scenario["steps"] = Json::array({hydra_chest_step(labels, 18, 3)});
  scenario = with_boss_fight(std::move(scenario));
  TempDir folder;
  auto game = start_counters_game(folder, scenario);
  ASSERT_TRUE(game) << game.error();

  auto env = box.env(*display);
  env.push_back("QZ_PROBE_PAGE=index.html");
  env.push_back("QZ_PROBE_SCRIPT=" + std::string(PAGES_SCRIPT));
  env.push_back("QZ_PROBE_GAME_PID=" + std::to_string(game->pid()));
  env.push_back("QZ_PROBE_GAME_BUILD=" + BUILD);
  pid_t program = spawn({PROBE}, env, box.root / "program.log");
  auto log = [&] {
    auto all = page_reports(box.reports);
    return read_file(box.root / "program.log") +
           "\nlast report: " + (all.empty() ? std::string("none") : core::write_compact(all.back()));
  };

  // The dashboard's tiles: the account's Clan Boss, Hydra and Chimera keys
  // as content_get recorded them from its counters poll.
  ASSERT_TRUE(eventually(
      [&] {
        auto all = page_reports(box.reports);
        return !all.empty() && all.back()["tiles"].size() == 3 && all.back()["tiles"][0] != "—";
      },
      120s))
      << log();
  // No chest yet, and the fight going on is in the overlay section's
  // battle table (its two heroes) but not among the damages.
  ASSERT_TRUE(eventually(
      [&] {
        auto all = page_reports(box.reports);
        return !all.empty() && all.back()["empty"].size() == 1 && all.back()["battle"] == 2;
      },
      60s))
      << log();
  EXPECT_EQ(page_reports(box.reports).back()["damage"], Json::array());

  // The player opens the chest, and the fight ends.
  ASSERT_TRUE(game->step()) << log();
  ASSERT_TRUE(game->step()) << log();
  ASSERT_TRUE(eventually(
      [&] {
        auto all = page_reports(box.reports);
        if (all.empty() || all.back()["recent"].size() != 1 || all.back()["damage"].size() != 1) return false;
        const std::string line = all.back()["recent"][0].get<std::string>();
        return line.find("Гидра · Невозможный") != std::string::npos;
      },
      120s))
      << log();
  // One hit of the Clan Boss on nightmare: its damage both the best and the last.
  const Json row = page_reports(box.reports).back()["damage"][0];
  ASSERT_EQ(row.size(), 6u) << row;
  EXPECT_EQ(row[0], "Владыка демонов · Адский");
  EXPECT_NE(row[1], "");
  EXPECT_EQ(row[1], row[2]);
  EXPECT_EQ(row[4], "1");
  stop(program);
}

}  // namespace
}  // namespace qz::test
