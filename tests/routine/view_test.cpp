// What the routine's pages are shown: the day checklist from the counters,
// the day plan of the collect bundle and the battle lines, and the routine
// view as routine_get answers it over a temporary routine folder, a scripted
// desktop and a fake clock.
#include <gtest/gtest.h>

#include <fstream>

#include "core/flags.h"
#include "platform/sim/desktop_sim.h"
#include "src/routine/stats.h"
#include "src/routine/view.h"
#include "tests/routine/test_times.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

using test_times::AK;
using test_times::DAY;
using test_times::HOUR;
using test_times::MAY1;
using test_times::MIN;
// 2025-01-08 00:00 UTC, the last open day of a chimera week.
constexpr std::uint64_t JAN8 = 1'736'294'400'000;

Json parse(std::string_view text) {
  auto v = core::parse_json(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : Json();
}

const Json& row_of(const Json& rows, std::string_view id) {
  for (const auto& r : rows)
    if (r["id"] == id) return r;
  static const Json none;
  ADD_FAILURE() << "no row " << id;
  return none;
}

// ---- the checklist ------------------------------------------------------------

TEST(DayChecklist, WithoutCountersEveryReadRowIsUnknownAndTheLastThreeAreManual) {
  const Json rows = build_checklist(nullptr, MAY1 + 12 * HOUR);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"mail", "quests-daily", "quests-weekly", "quests-monthly", "playtime", "cb",
                                           "arena", "tag", "hydra", "chimera", "energy", "quests-advanced", "pass",
                                           "login", "gem-mine", "clan"}));
  for (std::size_t i = 0; i < 13; ++i)
    EXPECT_EQ(rows[i], parse(R"({"id":")" + ids[i] + R"(","state":"na","value":null})"));
  EXPECT_EQ(rows[13], parse(R"({"id":"login","state":"manual","value":null,"reset_at":1714608000000})"));
}

TEST(DayChecklist, RowsFromCounters) {
  // Each case: counters, now, the row's id and the whole row expected.
  struct Case {
    const char* name;
    const char* counters;
    std::uint64_t now;
    const char* id;
    const char* row;
  };
  const std::uint64_t noon = MAY1 + 12 * HOUR;
  const Case cases[] = {
      {"mail with rewards and its expiring count passed through", R"({"mail":{"with_prize":2,"expiring_24h":{"n":1}}})",
       noon, "mail", R"({"id":"mail","state":"hot","value":2,"expiring":{"n":1},"reset_at":null})"},
      {"mail without rewards", R"({"mail":{}})", noon, "mail",
       R"({"id":"mail","state":"done","value":0,"expiring":null,"reset_at":null})"},
      {"a mail section holding an error", R"({"mail":{"error":"x","with_prize":3}})", noon, "mail",
       R"({"id":"mail","state":"na","value":null})"},
      {"a float mail count reads as zero", R"({"mail":{"with_prize":2.5}})", noon, "mail",
       R"({"id":"mail","state":"done","value":0,"expiring":null,"reset_at":null})"},
      {"daily quests fall back to the next midnight", R"({"quests":{"periodic":{"daily":{"claimable":3}}}})", noon,
       "quests-daily", R"({"id":"quests-daily","state":"hot","value":3,"reset_at":1714608000000})"},
      {"weekly quests without a reset in memory", R"({"quests":{"periodic":{"daily":{"claimable":3}}}})", noon,
       "quests-weekly", R"({"id":"quests-weekly","state":"done","value":0,"reset_at":null})"},
      {"monthly quests' reset in seconds",
       R"({"quests":{"periodic":{"monthly":{"claimable":1,"reset_at":1717200000}}}})", noon, "quests-monthly",
       R"({"id":"quests-monthly","state":"hot","value":1,"reset_at":1717200000000})"},
      {"quests without periodic", R"({"quests":{"opened":{}}})", noon, "quests-weekly",
       R"({"id":"quests-weekly","state":"na","value":null})"},
      {"advanced quests read 0 from a missing opened", R"({"quests":{}})", noon, "quests-advanced",
       R"({"id":"quests-advanced","state":"done","value":0,"reset_at":1714608000000})"},
      {"the pass", R"({"quests":{"opened":{"battle_pass":{"claimable":2}}}})", noon, "pass",
       R"({"id":"pass","state":"hot","value":2,"reset_at":null})"},
      {"all chests taken", R"({"playtime":{"ready":0,"taken":6,"chests":6,"next_in_s":0}})", noon, "playtime",
       R"({"id":"playtime","state":"done","value":0,"taken":6,"max":6,"next_at":1714564800000,"reset_at":1714608000000})"},
      {"a chest on its timer", R"({"playtime":{"ready":0,"taken":3,"chests":6,"next_in_s":600}})", noon, "playtime",
       R"({"id":"playtime","state":"wait","value":0,"taken":3,"max":6,"next_at":1714565400000,"reset_at":1714608000000})"},
      {"a chest ready, no timer", R"({"playtime":{"ready":1,"taken":3,"chests":6}})", noon, "playtime",
       R"({"id":"playtime","state":"hot","value":1,"taken":3,"max":6,"next_at":null,"reset_at":1714608000000})"},
      {"10 arena tokens", R"({"resources":{"arena_tokens":10}})", noon, "arena",
       R"({"id":"arena","state":"hot","value":10,"reset_at":null})"},
      {"9 arena tokens", R"({"resources":{"arena_tokens":9}})", noon, "arena",
       R"({"id":"arena","state":"info","value":9,"reset_at":null})"},
      {"no arena tokens", R"({"resources":{"arena_tokens":0}})", noon, "arena",
       R"({"id":"arena","state":"done","value":0,"reset_at":null})"},
      {"a float token count", R"({"resources":{"tag_tokens":7.0}})", noon, "tag",
       R"({"id":"tag","state":"na","value":null})"},
      {"clan boss keys at 09:59:59", R"({"resources":{"cb_keys":2}})", MAY1 + 10 * HOUR - 1000, "cb",
       R"({"id":"cb","state":"hot","value":2,"max":null,"reset_at":1714557600000})"},
      {"clan boss keys at 10:00:00", R"({"resources":{"cb_keys":0}})", MAY1 + 10 * HOUR, "cb",
       R"({"id":"cb","state":"done","value":0,"max":null,"reset_at":1714644000000})"},
      {"hydra keys before Wednesday's 08:00 reset", R"({"resources":{"hydra_keys":1}})", MAY1 + 7 * HOUR, "hydra",
       R"({"id":"hydra","state":"hot","value":1,"max":3,"reset_at":1714550400000})"},
      {"hydra keys after it", R"({"resources":{"hydra_keys":1}})", MAY1 + 8 * HOUR, "hydra",
       R"({"id":"hydra","state":"hot","value":1,"max":3,"reset_at":1715155200000})"},
      // Before the first chimera week there is nothing to spend its keys on.
      {"chimera keys before its first week", R"({"resources":{"chimera_keys":2}})", noon, "chimera",
       R"({"id":"chimera","state":"wait","value":2,"max":2,"reset_at":1733398200000})"},
      // The chimera week of 2025-01-02 11:30 is open until 2025-01-08 11:30.
      {"chimera keys on an open day", R"({"resources":{"chimera_keys":2}})", JAN8 + 11 * HOUR, "chimera",
       R"({"id":"chimera","state":"hot","value":2,"max":2,"reset_at":1736335800000})"},
      {"chimera keys on the closed seventh day", R"({"resources":{"chimera_keys":2}})", JAN8 + 12 * HOUR, "chimera",
       R"({"id":"chimera","state":"wait","value":2,"max":2,"reset_at":1736422200000})"},
      {"no chimera keys on the closed day", R"({"resources":{"chimera_keys":0}})", JAN8 + 12 * HOUR, "chimera",
       R"({"id":"chimera","state":"done","value":0,"max":2,"reset_at":1736422200000})"},
      {"energy", R"({"resources":{"energy":-5}})", noon, "energy",
       R"({"id":"energy","state":"info","value":-5,"reset_at":null})"},
      {"a resources section holding an error", R"({"resources":{"error":"x","energy":5}})", noon, "energy",
       R"({"id":"energy","state":"na","value":null})"},
      {"a day boundary: the last millisecond of the day", R"({"quests":{"periodic":{}}})", MAY1 + DAY - 1,
       "quests-daily", R"({"id":"quests-daily","state":"done","value":0,"reset_at":1714608000000})"},
      {"a day boundary: midnight itself", R"({"quests":{"periodic":{}}})", MAY1 + DAY, "quests-daily",
       R"({"id":"quests-daily","state":"done","value":0,"reset_at":1714694400000})"},
  };
  for (const auto& c : cases) {
    const Json counters = parse(c.counters);
    EXPECT_EQ(row_of(build_checklist(&counters, c.now), c.id), parse(c.row)) << c.name;
  }
}

// ---- the plan and the view ------------------------------------------------------------

constexpr platform::WindowHandle GAME = 77;

class RoutineViews : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_routine_catalog();
    ASSERT_TRUE(loaded) << loaded.error();
    catalog = std::move(loaded->catalog);
    clock.set_wall((MAY1 + 12 * HOUR) / 1000.0);
    deps.dir = [this]() -> std::optional<std::filesystem::path> {
      if (!has_dir) return std::nullopt;
      return dir.path();
    };
    deps.counters = [this] { return counters; };
    deps.windows = desktop;
    deps.now_ms = [this] { return clock.wall_ms(); };
    counters = parse(R"({"account":{"id_hash":")" + std::string(AK) + std::string(48, 'a') +
                     R"(","level":71},"resources":{"energy":300,"arena_tokens":12,"tag_tokens":4,"cb_keys":2},
        "mail":{"with_prize":0},"quests":{"periodic":{"daily":{"claimable":0}}}})");
  }
  void TearDown() override {
    core::ROUTINE_RUNNING = false;
    core::ROUTINE_CONFIRMED = false;
  }

  void game(std::int32_t w, std::int32_t h, std::vector<platform::ProcessEntry> extra = {}) {
    std::vector<platform::ProcessEntry> processes{{100, {"Raid.exe"}}};
    for (auto& p : extra) processes.push_back(p);
    desktop->set_processes(processes);
    platform::sim::SimWindow g;
    g.top = {GAME, 100, true, "UnityWndClass"};
    g.client = {0, 0, w, h};
    desktop->set_windows({g});
    desktop->set_foreground(GAME);
  }

  void write_account(const std::string& json) { dir.write(std::string("acc-") + AK + ".json", json); }

  Json plan(const AccountCfg& cfg, bool with_counters = true) {
    return build_day_plan(catalog, cfg, with_counters ? &*counters : nullptr, clock.wall_ms());
  }

  Catalog catalog;
  test::TempDir dir;
  bool has_dir = true;
  test::FakeClock clock;
  std::optional<Json> counters;
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  ViewDeps deps;
};

LineCfg line(std::string id, std::string kind, bool on = true) {
  LineCfg l;
  l.id = std::move(id);
  l.kind = std::move(kind);
  l.on = on;
  return l;
}

TEST_F(RoutineViews, PlanCollectRow) {
  AccountCfg all_off;
  for (const auto& t : catalog.tasks) all_off.tasks[t.id].on = false;
  all_off.lines = std::vector<LineCfg>{};
  // An account with nothing enabled: no tasks, the row unreadable even with counters; no lines.
  EXPECT_EQ(plan(all_off), parse(R"([{"id":"collect","kind":"collect","state":"na","value":0,"tasks":[]}])"));

  // Mail 0 and quests 0 read, playtime does not: nothing to collect.
  AccountCfg defaults;
  EXPECT_EQ(plan(defaults)[0], parse(R"({"id":"collect","kind":"collect","state":"done","value":0,
                                          "tasks":["mail","quests","playtime"]})"));
  // Work in memory.
  (*counters)["playtime"] = parse(R"({"ready":1})");
  (*counters)["mail"]["with_prize"] = 2;
  EXPECT_EQ(plan(defaults)[0]["state"], "ready");
  EXPECT_EQ(plan(defaults)[0]["value"], 3);
  // No counters: unreadable, value 0.
  EXPECT_EQ(plan(defaults, false)[0]["state"], "na");
  EXPECT_EQ(plan(defaults, false)[0]["value"], 0);
}

TEST_F(RoutineViews, PlanLineRows) {
  AccountCfg cfg;
  cfg.day.key = "2024-05-01";
  LineCfg arena = line("arena-classic", "arena-classic");
  LineCfg dungeon = line("dungeon-dragon", "dungeon");
  dungeon.target = "dragon";
  dungeon.stage = 7;
  dungeon.reserve = 120;
  LineCfg cb = line("clan-boss", "clan-boss");
  LineCfg twins = line("twins", "iron-twins");
  LineCfg gone = line("old", "no-such-kind");
  LineCfg late = line("late", "clan-boss");
  late.start_h = 13;
  cfg.lines = std::vector<LineCfg>{arena, dungeon, cb, twins, gone, late, line("off", "clan-boss", false)};
  cfg.day.tasks["arena-classic"].off = true;  // the arena task is off until tomorrow
  cfg.day.lines["clan-boss"].done = true;
  cfg.day.lines["clan-boss"].why = "ключи кончились";
  cfg.day.lines["clan-boss"].note = "заметка";
  cfg.day.lines["twins"].fails = 2;
  cfg.day.lines["twins"].note = "сбой «Начать»";
  (*counters)["resources"]["energy"] = 100;

  const Json rows = plan(cfg);
  ASSERT_EQ(rows.size(), 7u) << rows.dump();  // the line of a removed kind has no row
  EXPECT_EQ(rows[1], parse(R"({"id":"arena-classic","kind":"arena-classic","on":true,"state":"done","info":12,
      "have":12,"reserve":0,"battles":0,"max":10,"wins":0,"losses":0,"stage":1,"why":null,"live_check":false})"));
  EXPECT_EQ(rows[2], parse(R"({"id":"dungeon-dragon","kind":"dungeon","on":true,"state":"empty","info":null,
      "have":100,"reserve":120,"battles":0,"max":10,"wins":0,"losses":0,"stage":7,"why":null,"live_check":true})"));
  EXPECT_EQ(rows[3]["state"], "done");
  EXPECT_EQ(rows[3]["info"], "ключи кончились");
  EXPECT_EQ(rows[3]["why"], "ключи кончились");
  EXPECT_EQ(rows[4]["state"], "done");  // two failures end the line without a why
  EXPECT_EQ(rows[4]["info"], "сбой «Начать»");
  EXPECT_EQ(rows[4]["why"], nullptr);
  EXPECT_EQ(rows[4]["have"], nullptr);
  EXPECT_EQ(rows[5]["state"], "waiting");
  EXPECT_EQ(rows[5]["info"], MAY1 + 13 * HOUR);
  EXPECT_EQ(rows[6]["state"], "off");

  // One more energy above the reserve; the fight's stage of today; the start hour has come.
  (*counters)["resources"]["energy"] = 121;
  cfg.day.lines["dungeon-dragon"].stage = 9;
  clock.advance(std::chrono::hours(1));
  const Json later = plan(cfg);
  EXPECT_EQ(later[2]["state"], "ready");
  EXPECT_EQ(later[2]["info"], 1);
  EXPECT_EQ(later[2]["stage"], 9);
  EXPECT_EQ(later[5]["state"], "ready");
  EXPECT_EQ(later[5]["info"], 2);

  // Without counters a line that is on and not finished is unreadable.
  const Json blind = plan(cfg, false);
  EXPECT_EQ(blind[2]["state"], "na");
  EXPECT_EQ(blind[2]["have"], nullptr);
  EXPECT_EQ(blind[3]["state"], "done");
}

TEST_F(RoutineViews, WindowsNextOpenAndOpen) {
  const auto defaults = default_windows();
  const Window& before_reset = defaults[0];  // day, -90 min, 75 min
  const Window& after_cb = defaults[2];      // clan_boss, +15 min
  const std::uint64_t at_2300 = MAY1 + 23 * HOUR;
  EXPECT_EQ(window_next_open(before_reset, at_2300), MAY1 + DAY + 22 * HOUR + 30 * MIN);
  EXPECT_TRUE(window_bounds(before_reset, at_2300));
  EXPECT_EQ(window_next_open(after_cb, MAY1), MAY1 + 10 * HOUR + 15 * MIN);
  EXPECT_EQ(window_next_open(after_cb, MAY1 + 10 * HOUR + 15 * MIN), MAY1 + DAY + 10 * HOUR + 15 * MIN);
}

TEST_F(RoutineViews, UnavailableWithoutAFolder) {
  has_dir = false;
  EXPECT_EQ(routine_get_task(deps), parse(R"({"error":"routine unavailable"})"));
  EXPECT_EQ(routine_plan_task(deps), nullptr);
  EXPECT_EQ(routine_checklist_task(deps).size(), 16u);  // the checklist needs no folder
}

TEST_F(RoutineViews, RoutineGetOfAnAccount) {
  game(1680, 1050, {{300, {"rslbot.exe"}}});
  core::ROUTINE_CONFIRMED = true;
  // Yesterday's counters, a live-check task switched on, the classic arena's line on under another id.
  write_account(R"({"tasks":{"missions":{"on":true,"opts":{"x":1}}},"skip_list":["<b>Кантра</b>"],
      "day":{"key":"2024-04-30","runs":3,"ms":60000,"battles":5,"tasks":{"mail":{"runs":1}},"lines":{}},
      "paused":true,
      "lines":[{"id":"arena-2","kind":"arena-classic","on":true,"mode":"replay","stage":0,"max_battles":10,
                "max_defeats":3,"down_after":0,"up_after":0,"reserve":0,"gems":0}]})");
  const auto before = std::filesystem::last_write_time(dir.path() / (std::string("acc-") + AK + ".json"));
  const Json v = routine_get_task(deps);

  std::vector<std::string> keys;
  for (const auto& [k, _] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"kinds",     "lines",     "plan",     "stats_today", "limits",
                                            "account",   "ak",        "memory",   "checklist",   "tasks",
                                            "skip_list", "today",     "settings", "windows",     "paused",
                                            "running",   "confirmed", "game",     "foreign",     "now"}));
  EXPECT_EQ(v["ak"], AK);
  EXPECT_EQ(v["account"], parse(R"({"ak":"0123456789abcdef","level":71})"));
  EXPECT_EQ(v["memory"], true);
  EXPECT_EQ(v["lines"].size(), 1u);
  EXPECT_EQ(v["plan"].size(), 2u);
  EXPECT_EQ(v["stats_today"], nullptr);
  EXPECT_EQ(v["limits"]["lines"], 15);
  EXPECT_EQ(v["today"], parse(R"({"key":"2024-05-01","runs":0,"ms":0,"battles":0,"tasks":{},"lines":{}})"));
  EXPECT_EQ(v["skip_list"], parse(R"(["<b>Кантра</b>"])"));
  EXPECT_EQ(v["paused"], true);
  EXPECT_EQ(v["running"], false);
  EXPECT_EQ(v["confirmed"], true);
  EXPECT_EQ(v["game"], parse(R"({"running":true,"foreground":true,"ratio_ok":true,"client":{"w":1680,"h":1050}})"));
  EXPECT_EQ(v["foreign"], "rslbot.exe");
  EXPECT_EQ(v["now"], MAY1 + 12 * HOUR);
  EXPECT_EQ(v["settings"]["schedule"]["windows"].size(), 4u);
  EXPECT_EQ(v["windows"][0]["next_open"], MAY1 + 22 * HOUR + 30 * MIN);
  EXPECT_EQ(v["windows"][0]["open"], false);
  EXPECT_EQ(v["checklist"].size(), 16u);
  for (const auto& k : v["kinds"]) EXPECT_FALSE(k.contains("battle")) << k["id"];

  const auto task = [&](std::string_view id) -> const Json& { return row_of(v["tasks"], id); };
  EXPECT_EQ(task("mail")["on"], true);
  EXPECT_EQ(task("mail")["work"], 0);
  EXPECT_EQ(task("mail")["today"]["runs"], 0);  // yesterday's runs are gone
  EXPECT_EQ(task("missions")["on"], true);      // live_check, switched on by the account
  EXPECT_EQ(task("missions")["opts"], parse(R"({"x":1})"));
  EXPECT_EQ(task("quests-advanced")["on"], false);  // live_check, never switched
  EXPECT_EQ(task("login")["on"], false);            // planned
  EXPECT_EQ(task("playtime")["work"], nullptr);     // not in memory
  EXPECT_EQ(task("arena-classic")["on"], false);    // its line has another id
  EXPECT_EQ(task("arena-classic")["today"], parse(R"({"runs":0,"count":0,"verified":0,"unverified":0,"fails":0,
      "off":false,"battles":0,"wins":0,"losses":0,"last_t":0,"note":""})"));

  // Today's statistics once a run kept them.
  ASSERT_TRUE(update_stats_file(dir.path(), AK, clock.wall_ms(), [](Stats& s) {
    s.days["2024-05-01"].runs = 2;
    s.days["2024-05-01"].taps = 40;
  }));
  EXPECT_EQ(routine_get_task(deps)["stats_today"]["runs"], 2);
  std::filesystem::remove(dir.path() / (std::string("stats-") + AK + ".json"));

  // A 16:9 window is not the bot's shape; the view wrote nothing.
  game(1280, 720);
  const Json v2 = routine_get_task(deps);
  EXPECT_EQ(v2["game"]["ratio_ok"], false);
  EXPECT_EQ(v2["foreign"], nullptr);
  EXPECT_EQ(std::filesystem::last_write_time(dir.path() / (std::string("acc-") + AK + ".json")), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1u);
}

TEST_F(RoutineViews, DefaultLinesAndTheArenaSwitch) {
  // No lines stored: the four default lines, the classic arena's from its task switch.
  write_account(R"({"tasks":{"arena-classic":{"on":true,"opts":{"max_battles":7}}}})");
  const Json v = routine_get_task(deps);
  std::vector<std::string> ids;
  for (const auto& l : v["lines"]) ids.push_back(l["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"clan-boss", "arena-classic", "arena-tag", "dungeon-dragon"}));
  EXPECT_EQ(v["lines"][1]["on"], true);
  EXPECT_EQ(v["lines"][1]["max_battles"], 7);
  EXPECT_EQ(row_of(v["tasks"], "arena-classic")["on"], true);
  EXPECT_EQ(row_of(v["plan"], "arena-classic")["state"], "ready");
  EXPECT_EQ(row_of(v["plan"], "arena-classic")["info"], 12);
  // Stored empty lines stay empty.
  write_account(R"({"lines":[]})");
  EXPECT_EQ(routine_get_task(deps)["lines"], Json::array());
}

TEST_F(RoutineViews, WithoutTheGame) {
  counters.reset();
  desktop->set_processes({});
  desktop->set_windows({});
  core::ROUTINE_RUNNING = true;
  const Json v = routine_get_task(deps);
  EXPECT_EQ(v["ak"], "nomem");
  EXPECT_EQ(v["account"], nullptr);
  EXPECT_EQ(v["memory"], false);
  EXPECT_EQ(v["running"], true);
  EXPECT_EQ(v["game"]["running"], false);
  for (const auto& t : v["tasks"]) EXPECT_EQ(t["work"], nullptr) << t["id"];
  EXPECT_EQ(row_of(v["checklist"], "mail")["state"], "na");
  EXPECT_EQ(row_of(v["plan"], "collect")["state"], "na");

  const Json p = routine_plan_task(deps);
  EXPECT_EQ(p["ak"], "nomem");
  EXPECT_EQ(p["running"], true);
  EXPECT_EQ(p["now"], MAY1 + 12 * HOUR);
  EXPECT_EQ(p["plan"][0]["id"], "collect");
}

}  // namespace
}  // namespace qz::app::routine
