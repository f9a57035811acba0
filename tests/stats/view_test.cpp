// The account statistics view: day rows from a history, period sums, the
// choice of account, and account_stats through the command dispatcher.

#include "src/stats/view.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "core/calendar.h"
#include "src/shell/call.h"
#include "src/stats/commands.h"
#include "tests/stats/accounts.h"
#include "tests/support/bridge.h"
#include "tests/support/temp_dir.h"

namespace qz::app::stats {
namespace {

namespace fs = std::filesystem;
using fixtures::AK;
using fixtures::AK2;
using fixtures::T0;
using namespace std::chrono_literals;
using test::args_of;

// 2023-03-01 12:00:00 UTC
constexpr std::uint64_t NOW = 1677672000000;

Json rows_of(const History& h, std::vector<std::string> dates, const RoutineBattles& routine = {}) {
  return build_day_rows(dates, h, routine);
}

Json row_without_date(Json row) {
  row.erase("date");
  return row;
}

TEST(StatsView, DayRowsTakeTheirBaselineFromTheDayBeforeOnlyWhenItIsTheCalendarDayBefore) {
  struct Case {
    const char* name;
    const char* prev;  // the predecessor entry
    std::int64_t expect_xp;
  } cases[] = {
      {"28 February of a non-leap year is the day before 1 March", "2023-02-28", 10},
      {"27 February is not", "2023-02-27", 3},
  };
  for (const auto& c : cases) {
    History h;
    h.days[c.prev].c1 = {{"xp", 90}};
    Day& d = h.days["2023-03-01"];
    d.c0 = {{"xp", 97}};
    d.c1 = {{"xp", 100}};
    Json rows = rows_of(h, {c.prev, "2023-03-01"});
    EXPECT_EQ(rows[1].at("xp"), c.expect_xp) << c.name;
  }
}

TEST(StatsView, DayRowsBattlesByModeFromTheGamesCountersElseTheMeter) {
  struct Case {
    const char* name;
    std::map<std::string, std::int64_t> c0, c1;
    std::map<std::string, Meter> meter;
    const char* row;  // the row without its date
  } cases[] = {
      {"game counters",
       {{"b.dungeon.win", 10}, {"b.dungeon.loss", 10}, {"battles", 100}},
       {{"b.dungeon.win", 15}, {"b.dungeon.loss", 11}, {"battles", 107}},
       {{"story", {9, 9, 0, 2}}},
       R"({"online_min":0,"game_min":0,"battles":7,"wins":5,"losses":1,"retreats":2,"battles_src":"game",)"
       R"("by_mode":{"dungeon":{"battles":6,"wins":5,"losses":1}},"summons":0,"heroes_gained":0,"daily_quests":0,)"
       R"("skill_ups":0,"xp":0})"},
      {"the battle meter",
       {{"battles", 100}},
       {{"battles", 104}},
       {{"arena3x3", {3, 2, 1, 0}}},
       R"({"online_min":0,"game_min":0,"battles":3,"wins":2,"losses":1,"retreats":0,"battles_src":"meter",)"
       R"("by_mode":{"arena3x3":{"battles":3,"wins":2,"losses":1}},"summons":0,"heroes_gained":0,"daily_quests":0,)"
       R"("skill_ups":0,"xp":0})"},
      {"neither, though the total rose",
       {{"battles", 100}, {"summons", 50}, {"spent.gems", 10}},
       {{"battles", 104}, {"summons", 40}, {"spent.gems", 25}},
       {},
       R"({"online_min":0,"game_min":0,"gems_spent_game":15,"battles":0,"wins":0,"losses":0,"retreats":0,)"
       R"("battles_src":"none","by_mode":{},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0})"},
  };
  for (const auto& c : cases) {
    History h;
    Day& d = h.days["2023-03-01"];
    d.c0 = c.c0;
    d.c1 = c.c1;
    d.meter = c.meter;
    EXPECT_EQ(core::write_compact(row_without_date(rows_of(h, {"2023-03-01"})[0])), c.row) << c.name;
  }
}

// The modes of a row by their names' byte order, which is not always the
// order of their counters' keys: "b.a-b.win" and "b.a+.loss" come before
// "b.a.win" ('+' and '-' sort before '.').
TEST(StatsView, DayRowsListTheirModesByName) {
  History h;
  Day& d = h.days["2023-03-01"];
  d.c0 = {{"b.a.win", 0}, {"b.a-b.win", 0}, {"b.a+.loss", 0}, {"b..win", 0}, {"b.\"q.loss", 0}, {"b.é.win", 0}};
  d.c1 = {{"b.a.win", 1}, {"b.a-b.win", 2}, {"b.a+.loss", 3}, {"b..win", 4}, {"b.\"q.loss", 5}, {"b.é.win", 6}};
  EXPECT_EQ(core::write_compact(rows_of(h, {"2023-03-01"})[0].at("by_mode")),
            R"({"":{"battles":4,"wins":4,"losses":0},"\"q":{"battles":5,"wins":0,"losses":5},)"
            R"("a":{"battles":1,"wins":1,"losses":0},"a+":{"battles":3,"wins":0,"losses":3},)"
            R"("a-b":{"battles":2,"wins":2,"losses":0},"é":{"battles":6,"wins":6,"losses":0}})");
}

TEST(StatsView, DayRowsCarryRecordedFiguresAndRoutineBattles) {
  History h;
  Day& d = h.days["2023-02-28"];
  d.online_s = 3659;
  d.game_min = 12.5;
  d.res = {{"silver", {1000, 5}}, {"energy", {30, 12}}};
  Json rows = rows_of(h, {"2023-02-27", "2023-02-28"}, {{"2023-02-27", {4, 3, 1}}});
  EXPECT_EQ(core::write_compact(rows[0]),
            R"({"date":"2023-02-27","online_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,)"
            R"("battles_src":"none","by_mode":{},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0,)"
            R"("routine_battles":4,"routine_wins":3,"routine_losses":1})");
  // Resources in the tracked order; minutes rounded half away from zero.
  std::vector<std::string> keys;
  for (const auto& [k, v] : rows[1].items()) keys.push_back(k);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 7),
            (std::vector<std::string>{"date", "online_min", "game_min", "energy_spent", "energy_gained", "silver_spent",
                                      "silver_gained"}));
  EXPECT_EQ(rows[1].at("online_min"), 60);
  EXPECT_EQ(rows[1].at("game_min"), 13);
  EXPECT_EQ(rows[1].at("silver_spent"), 1000);
}

TEST(StatsView, RoutineBattlesFromTheRoutineStatistics) {
  Json view = Json::parse(R"({"list":[
    {"key":"2023-02-27","lines":{"a":{"battles":3,"wins":2,"losses":1},"b":{"battles":4294967297,"wins":-1,"losses":1.5}}},
    {"key":"2023-02-28","lines":{"a":{"battles":0}}},
    {"key":7,"lines":{}},
    {"key":"2023-02-27","lines":{"a":{"battles":2,"wins":2,"losses":0}}}]})");
  EXPECT_EQ(routine_battles_of(view), (RoutineBattles{{"2023-02-27", {2, 2, 0}}}));
  view["list"].erase(3);
  EXPECT_EQ(routine_battles_of(view), (RoutineBattles{{"2023-02-27", {4, 2, 1}}}));
}

TEST(StatsView, PeriodsSumTheirRowsFromTheirStartDate) {
  Json rows = Json::array();
  auto row = [](const char* date, int online, int game_min, const char* src, Json by_mode = Json::object()) {
    return Json{{"date", date}, {"online_min", online}, {"game_min", game_min},
                {"battles", 2}, {"battles_src", src},   {"by_mode", std::move(by_mode)}};
  };
  rows.push_back(row("2023-02-20", 0, 0, "none"));
  rows.push_back(row("2023-02-23", 0, 1, "meter", {{"arena", {{"battles", 2}, {"wins", 1}, {"losses", 1}}}}));
  rows.push_back(row("2023-03-01", 5, 0, "game", {{"arena", {{"battles", 1}, {"wins", 1}, {"losses", 0}}}}));
  rows.push_back(row("2023-03-04", 0, 0, "none"));  // after today: the clock went back
  rows[2]["silver_spent"] = 10;
  EXPECT_EQ(core::write_compact(period_of(rows, "2023-02-23")),
            R"({"online_min":5,"game_min":1,"battles":6,"silver_spent":10,"days":3,"active_days":2,)"
            R"("battles_src":["game","meter"],"by_mode":{"arena":{"battles":3,"wins":2,"losses":1}}})");
  EXPECT_EQ(period_of(rows, "").at("days"), 4);
  EXPECT_EQ(period_of(rows, "2023-03-05").at("days"), 0);
}

struct ViewRig {
  test::TempDir dir;
  Stats stats{{.folder = [this] { return std::optional(dir.path()); }}};
  test::TableBridge bridge;
  std::uint64_t now = NOW;
  ViewRig() {
    register_stats_commands(*bridge.table, {.stats = &stats, .routine = {}, .now_ms = [this] { return now; }});
    bridge.open();
  }
  Json ask(const char* args = "{}") {
    auto reply = bridge.ask("account_stats", args_of(args));
    if (!reply) return Json{{"rejected", reply.error()}};
    return Json::parse(*reply);
  }
  void file(const std::string& ak, const History& h, fs::file_time_type when) {
    ASSERT_TRUE(write_history_file(dir.path(), ak, h));
    fs::last_write_time(dir.path() / (ak + ".json"), when);
  }
};

TEST(AccountStats, NoFileAndNoHeldAccount) {
  ViewRig r;
  EXPECT_EQ(r.ask(), Json::parse(R"({"ok":true,"ak":null,"empty":true,"accounts":[]})"));
  // An argument that is no account key is as good as none.
  EXPECT_EQ(r.ask(R"({"ak":"../../etc/passwd"})"), Json::parse(R"({"ok":true,"ak":null,"empty":true,"accounts":[]})"));
  EXPECT_EQ(r.ask(R"({"ak":null})"), Json::parse(R"({"ok":true,"ak":null,"empty":true,"accounts":[]})"));
}

TEST(AccountStats, TheHeldAccountFromMemoryAnotherFromItsFile) {
  ViewRig r;
  const auto now = fs::file_time_type::clock::now();
  History other;
  other.t0 = 5;
  other.days["2023-02-28"].online_s = 600;
  r.file(AK2, other, now - 1h);
  r.file("ABCDEF0123456789", History{}, now);  // upper case is still an account key
  std::ofstream(r.dir.path() / "0123.json") << "{}";
  std::ofstream(r.dir.path() / "fedcba9876543210.json.bad") << "x";
  {
    auto locked = r.stats.lock();
    ASSERT_TRUE(select_account_stats(locked, AK, T0));
    locked->history->t0 = NOW - 1000;
    locked->history->days["2023-03-01"].online_s = 120;
  }
  Json held = r.ask();
  EXPECT_EQ(held.at("ak"), AK);
  EXPECT_EQ(held.at("recording"), true);
  EXPECT_EQ(held.at("empty"), false);
  EXPECT_EQ(held.at("t0"), NOW - 1000);
  EXPECT_EQ(held.at("accounts"), Json::parse(R"(["ABCDEF0123456789","fedcba9876543210"])"));
  EXPECT_EQ(held.at("periods").at("day").at("online_min"), 2);
  std::vector<std::string> keys;
  for (const auto& [k, v] : held.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"t0", "kept_days", "recorded_days", "game", "days", "periods", "day_key",
                                            "ok", "ak", "recording", "empty", "accounts"}));
  EXPECT_EQ(r.ask(R"({"ak":"0123456789abcdef"})"), held);

  Json second = r.ask(R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(second.at("recording"), false);
  EXPECT_EQ(second.at("t0"), 5);
  EXPECT_EQ(second.at("recorded_days"), 1);
  EXPECT_EQ(second.at("periods").at("week").at("online_min"), 10);
  // Rows for the history's days and today.
  EXPECT_EQ(second.at("days").size(), 2u);
  // A bad key: the held account is not preferred, the newest file is shown.
  EXPECT_EQ(r.ask(R"({"ak":"nope"})").at("ak"), "ABCDEF0123456789");
}

TEST(AccountStats, AnEmptyHistoryHasOneRowForTodayAndPeriodsByTheirWindows) {
  ViewRig r;
  History h;
  // Today, 6 and 7 days back, 29 and 30 days back.
  for (auto [date, online] : std::vector<std::pair<const char*, int>>{
           {"2023-01-30", 1}, {"2023-01-31", 2}, {"2023-02-22", 4}, {"2023-02-23", 8}, {"2023-03-01", 16}})
    h.days[date].online_s = online * 60;
  r.file(AK, h, fs::file_time_type::clock::now());
  r.file(AK2, History{}, fs::file_time_type::clock::now() - 1h);
  Json a = r.ask();
  EXPECT_EQ(a.at("ak"), AK);
  EXPECT_EQ(a.at("periods").at("day").at("online_min"), 16);
  EXPECT_EQ(a.at("periods").at("week").at("online_min"), 24);
  EXPECT_EQ(a.at("periods").at("month").at("online_min"), 30);
  EXPECT_EQ(a.at("periods").at("all").at("online_min"), 31);
  EXPECT_EQ(a.at("day_key"), "2023-03-01");

  Json empty = r.ask(R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(empty.at("empty"), true);
  EXPECT_EQ(empty.at("recorded_days"), 0);
  EXPECT_EQ(
      core::write_compact(empty.at("days")),
      R"([{"date":"2023-03-01","online_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,)"
      R"("battles_src":"none","by_mode":{},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0}])");
}

TEST(AccountStats, AnUnreadableFileIsARejectionNotAnEmptyHistory) {
  ViewRig r;
  // A folder in the file's place cannot be read, even by root.
  fs::create_directories(r.dir.path() / (AK + ".json") / "x");
  EXPECT_EQ(r.ask(R"({"ak":"0123456789abcdef"})"),
            (Json{{"rejected", "статистика аккаунта не прочитана: Is a directory"}}));
  EXPECT_TRUE(fs::is_directory(r.dir.path() / (AK + ".json")));
  // A wrong type of argument is the dispatcher's argument error.
  EXPECT_EQ(r.ask(R"({"ak":5})"),
            (Json{{"rejected",
                   "invalid args `ak` for command `account_stats`: invalid type: integer `5`, expected a string"}}));
}

// Whole answers over a few histories, text for text: the rows' increases from
// either baseline, every shape of battle counter, the meter, resources,
// routine days inside and outside the history, and the period windows.
TEST(AccountStats, WholeAnswersOverFixedHistories) {
  auto rich = [] {
    History h;
    h.v = 1;
    h.t0 = 1670000000000;
    h.game = Json{{"k", 1}};
    Day& jan = h.days["2023-01-15"];  // outside the month's window
    jan.online_s = 125;
    jan.c0 = {{"xp", 5}};
    jan.c1 = {{"xp", 9}, {"summons", 3}};
    Day& a = h.days["2023-02-26"];
    a.c1 = {{"b.arena.win", 10}, {"b.arena.loss", 4}, {"b.arena.draw", 1}, {"b.hydra.win.extra", 1}, {"b.solo", 2},
            {"xp", 100},         {"battles", 30},     {"spent.energy", 1}, {"spent.silver", 0}};
    Day& b = h.days["2023-02-27"];  // the day after a: a's latest counters are its baseline
    b.online_s = 3599;
    b.game_min = 2.5;
    b.res = {{"gems", {7, 1}}, {"energy", {30, 12}}, {"unknown", {1, 1}}};
    b.c0 = {{"b.arena.win", 0}};
    b.c1 = {{"b.arena.win", 13}, {"b.arena.loss", 3}, {"b.arena.draw", 2}, {"b.hydra.win.extra", 4}, {"b.solo", 9},
            {"xp", 110},         {"battles", 40},     {"spent.energy", 5}, {"spent.silver", 1}};
    b.meter = {{"dungeon", {5, 4, 1, 2}}};
    Day& c = h.days["2023-03-01"];  // two days after b: its own first counters are the baseline
    c.c0 = {{"b.dungeon.win", 1},
            {"b.dungeon.loss", 9223372036854775807},
            {"summons", -9223372036854775807 - 1},
            {"heroes", 4},
            {"daily_quests", 0},
            {"spent.gems", 2}};
    c.c1 = {{"b.dungeon.win", 6}, {"b.dungeon.loss", -5}, {"summons", 9223372036854775807},
            {"heroes", 7},        {"daily_quests", 3},    {"skill_ups", 2},
            {"spent.gems", 8}};
    c.meter = {{"arena3x3", {3, 2, 1, 1}}};
    Day& d = h.days["2023-03-02"];  // after today: the clock went back
    d.meter = {{"clan_boss", {2, 1, 0, 0}}, {"arena3x3", {1, 0, 1, 3}}};
    return h;
  };
  struct Case {
    const char* name;
    History history;
    RoutineBattles routine;
    const char* answer;
  } cases[] = {
      {"no history",
       History{},
       {},
       R"({"t0":0,"kept_days":400,"recorded_days":0,"game":null,"days":[{"date":"2023-03-01","online_min":0,"g)"
       R"(ame_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"battles_src":"none","by_mode":{},"summons":)"
       R"(0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0}],"periods":{"day":{"online_min":0,"game_m)"
       R"(in":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_quests":0,"s)"
       R"(kill_ups":0,"xp":0,"days":1,"active_days":0,"battles_src":[],"by_mode":{}},"week":{"online_min":0,"g)"
       R"(ame_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_quests")"
       R"(:0,"skill_ups":0,"xp":0,"days":1,"active_days":0,"battles_src":[],"by_mode":{}},"month":{"online_min)"
       R"(":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_q)"
       R"(uests":0,"skill_ups":0,"xp":0,"days":1,"active_days":0,"battles_src":[],"by_mode":{}},"all":{"online)"
       R"(_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"dai)"
       R"(ly_quests":0,"skill_ups":0,"xp":0,"days":1,"active_days":0,"battles_src":[],"by_mode":{}}},"day_key")"
       R"(:"2023-03-01","ok":true,"ak":"0123456789abcdef","recording":false,"empty":true,"accounts":["01234567)"
       R"(89abcdef"]})"},
      {"routine days only",
       History{},
       {{"2023-02-20", {4, 3, 1}}, {"2023-03-01", {1, 1, 0}}},
       R"({"t0":0,"kept_days":400,"recorded_days":0,"game":null,"days":[{"date":"2023-02-20","online_min":0,"g)"
       R"(ame_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"battles_src":"none","by_mode":{},"summons":)"
       R"(0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0,"routine_battles":4,"routine_wins":3,"rout)"
       R"(ine_losses":1},{"date":"2023-03-01","online_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"ret)"
       R"(reats":0,"battles_src":"none","by_mode":{},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups)"
       R"(":0,"xp":0,"routine_battles":1,"routine_wins":1,"routine_losses":0}],"periods":{"day":{"online_min":)"
       R"(0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_que)"
       R"(sts":0,"skill_ups":0,"xp":0,"routine_battles":1,"routine_wins":1,"routine_losses":0,"days":1,"active)"
       R"(_days":0,"battles_src":[],"by_mode":{}},"week":{"online_min":0,"game_min":0,"battles":0,"wins":0,"lo)"
       R"(sses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0,"routine_ba)"
       R"(ttles":1,"routine_wins":1,"routine_losses":0,"days":1,"active_days":0,"battles_src":[],"by_mode":{}})"
       R"(,"month":{"online_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"hero)"
       R"(es_gained":0,"daily_quests":0,"skill_ups":0,"xp":0,"routine_battles":5,"routine_wins":4,"routine_los)"
       R"(ses":1,"days":2,"active_days":0,"battles_src":[],"by_mode":{}},"all":{"online_min":0,"game_min":0,"b)"
       R"(attles":0,"wins":0,"losses":0,"retreats":0,"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups)"
       R"(":0,"xp":0,"routine_battles":5,"routine_wins":4,"routine_losses":1,"days":2,"active_days":0,"battles)"
       R"(_src":[],"by_mode":{}}},"day_key":"2023-03-01","ok":true,"ak":"0123456789abcdef","recording":false,")"
       R"(empty":true,"accounts":["0123456789abcdef"]})"},
      {"a rich history",
       rich(),
       {{"2023-02-27", {2, 1, 1}}, {"2023-02-28", {5, 5, 0}}},
       R"({"t0":1670000000000,"kept_days":400,"recorded_days":5,"game":{"k":1},"days":[{"date":"2023-01-15","o)"
       R"(nline_min":2,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"battles_src":"none","by_mode)"
       R"(":{},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":4},{"date":"2023-02-26","onli)"
       R"(ne_min":0,"game_min":0,"battles":0,"wins":0,"losses":0,"retreats":0,"battles_src":"none","by_mode":{)"
       R"(},"summons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":0},{"date":"2023-02-27","online_)"
       R"(min":59,"game_min":3,"energy_spent":30,"energy_gained":12,"gems_spent":7,"gems_gained":1,"energy_spe)"
       R"(nt_game":4,"silver_spent_game":1,"battles":10,"wins":6,"losses":0,"retreats":2,"battles_src":"game",)"
       R"("by_mode":{"arena":{"battles":4,"wins":3,"losses":0},"hydra":{"battles":3,"wins":3,"losses":0}},"sum)"
       R"(mons":0,"heroes_gained":0,"daily_quests":0,"skill_ups":0,"xp":10,"routine_battles":2,"routine_wins":)"
       R"(1,"routine_losses":1},{"date":"2023-02-28","online_min":0,"game_min":0,"battles":0,"wins":0,"losses")"
       R"(:0,"retreats":0,"battles_src":"none","by_mode":{},"summons":0,"heroes_gained":0,"daily_quests":0,"sk)"
       R"(ill_ups":0,"xp":0,"routine_battles":5,"routine_wins":5,"routine_losses":0},{"date":"2023-03-01","onl)"
       R"(ine_min":0,"game_min":0,"gems_spent_game":6,"battles":5,"wins":5,"losses":0,"retreats":1,"battles_sr)"
       R"(c":"game","by_mode":{"dungeon":{"battles":5,"wins":5,"losses":0}},"summons":0,"heroes_gained":3,"dai)"
       R"(ly_quests":3,"skill_ups":0,"xp":0},{"date":"2023-03-02","online_min":0,"game_min":0,"battles":3,"win)"
       R"(s":1,"losses":1,"retreats":3,"battles_src":"meter","by_mode":{"arena3x3":{"battles":1,"wins":0,"loss)"
       R"(es":1},"clan_boss":{"battles":2,"wins":1,"losses":0}},"summons":0,"heroes_gained":0,"daily_quests":0)"
       R"(,"skill_ups":0,"xp":0}],"periods":{"day":{"online_min":0,"game_min":0,"gems_spent_game":6,"battles":)"
       R"(8,"wins":6,"losses":1,"retreats":4,"summons":0,"heroes_gained":3,"daily_quests":3,"skill_ups":0,"xp")"
       R"(:0,"days":2,"active_days":0,"battles_src":["game","meter"],"by_mode":{"arena3x3":{"battles":1,"wins")"
       R"(:0,"losses":1},"clan_boss":{"battles":2,"wins":1,"losses":0},"dungeon":{"battles":5,"wins":5,"losses)"
       R"(":0}}},"week":{"online_min":59,"game_min":3,"battles":18,"wins":12,"losses":1,"retreats":6,"summons")"
       R"(:0,"heroes_gained":3,"daily_quests":3,"skill_ups":0,"xp":10,"energy_spent":30,"energy_gained":12,"ge)"
       R"(ms_spent":7,"gems_gained":1,"energy_spent_game":4,"silver_spent_game":1,"routine_battles":7,"routine)"
       R"(_wins":6,"routine_losses":1,"gems_spent_game":6,"days":5,"active_days":1,"battles_src":["game","mete)"
       R"(r"],"by_mode":{"arena":{"battles":4,"wins":3,"losses":0},"arena3x3":{"battles":1,"wins":0,"losses":1)"
       R"(},"clan_boss":{"battles":2,"wins":1,"losses":0},"dungeon":{"battles":5,"wins":5,"losses":0},"hydra":)"
       R"({"battles":3,"wins":3,"losses":0}}},"month":{"online_min":59,"game_min":3,"battles":18,"wins":12,"lo)"
       R"(sses":1,"retreats":6,"summons":0,"heroes_gained":3,"daily_quests":3,"skill_ups":0,"xp":10,"energy_sp)"
       R"(ent":30,"energy_gained":12,"gems_spent":7,"gems_gained":1,"energy_spent_game":4,"silver_spent_game":)"
       R"(1,"routine_battles":7,"routine_wins":6,"routine_losses":1,"gems_spent_game":6,"days":5,"active_days")"
       R"(:1,"battles_src":["game","meter"],"by_mode":{"arena":{"battles":4,"wins":3,"losses":0},"arena3x3":{")"
       R"(battles":1,"wins":0,"losses":1},"clan_boss":{"battles":2,"wins":1,"losses":0},"dungeon":{"battles":5)"
       R"(,"wins":5,"losses":0},"hydra":{"battles":3,"wins":3,"losses":0}}},"all":{"online_min":61,"game_min":)"
       R"(3,"battles":18,"wins":12,"losses":1,"retreats":6,"summons":0,"heroes_gained":3,"daily_quests":3,"ski)"
       R"(ll_ups":0,"xp":14,"energy_spent":30,"energy_gained":12,"gems_spent":7,"gems_gained":1,"energy_spent_)"
       R"(game":4,"silver_spent_game":1,"routine_battles":7,"routine_wins":6,"routine_losses":1,"gems_spent_ga)"
       R"(me":6,"days":6,"active_days":2,"battles_src":["game","meter"],"by_mode":{"arena":{"battles":4,"wins")"
       R"(:3,"losses":0},"arena3x3":{"battles":1,"wins":0,"losses":1},"clan_boss":{"battles":2,"wins":1,"losse)"
       R"(s":0},"dungeon":{"battles":5,"wins":5,"losses":0},"hydra":{"battles":3,"wins":3,"losses":0}}}},"day_)"
       R"(key":"2023-03-01","ok":true,"ak":"0123456789abcdef","recording":false,"empty":false,"accounts":["012)"
       R"(3456789abcdef"]})"},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    Stats stats{{.folder = [&dir] { return std::optional(dir.path()); }}};
    ASSERT_TRUE(write_history_file(dir.path(), AK, c.history));
    const RoutineBattles routine = c.routine;
    AccountStatsDeps deps{
        .stats = &stats, .routine = [&routine](const std::string&, unsigned, std::uint64_t) {
          Json list = Json::array();
          for (const auto& [day, sums] : routine)
            list.push_back(
                Json{{"key", day}, {"lines", {{"a", {{"battles", sums[0]}, {"wins", sums[1]}, {"losses", sums[2]}}}}}});
          return std::optional(Json{{"list", std::move(list)}});
        }};
    auto answer = account_stats_task(deps, AK, NOW);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(core::write_compact(*answer), c.answer) << c.name;
  }
}

// The answer's text, written straight from the rows' figures, against the
// tree the rows and periods make (written as the dispatcher writes a tree),
// over histories that stretch the writer: extreme numbers, texts that need
// escapes, modes whose key order differs from their names' order, dates
// that do not read as dates, a damaged and an unreadable file, and values
// only the held history can have (non-finite minutes, texts that are not UTF-8).
TEST(AccountStats, TheAnswersTextIsTheTreesTextOverAwkwardHistories) {
  constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t MIN = std::numeric_limits<std::int64_t>::min();
  constexpr std::uint32_t U32 = std::numeric_limits<std::uint32_t>::max();
  auto day_of = [](std::uint64_t online_s, double game_min) {
    Day d;
    d.online_s = online_s;
    d.game_min = game_min;
    return d;
  };
  auto extremes = [&] {
    History h;
    h.v = std::numeric_limits<std::uint32_t>::max();
    h.t0 = std::numeric_limits<std::uint64_t>::max();
    h.days["2023-02-27"] = day_of(std::numeric_limits<std::uint64_t>::max(), 1e300);
    h.days["2023-02-27"].res = {{"energy", {MAX, MIN}}, {"chimera_keys", {MIN, MAX}}, {"gold", {1, 1}}};
    h.days["2023-02-27"].c1 = {{"b.arena.win", MAX}, {"xp", MAX}, {"summons", MIN}, {"spent.gems", MAX}};
    h.days["2023-02-27"].meter = {{"arena", {U32, U32, U32, U32}}};
    h.days["2023-02-28"] = day_of(59, -1e300);
    h.days["2023-02-28"].res = {{"energy", {MAX, MAX}}, {"silver", {0, 0}}};
    h.days["2023-02-28"].c1 = {{"b.arena.win", MIN}, {"xp", MIN}, {"summons", MAX}, {"spent.gems", MIN}};
    h.days["2023-03-01"] = day_of(60, 0.5);
    h.days["2023-03-01"].res = {{"energy", {MAX, 1}}};
    h.days["2023-03-01"].c0 = {{"b.arena.win", MIN}, {"b.arena.loss", MIN}, {"xp", MIN}, {"battles", MIN}};
    h.days["2023-03-01"].c1 = {{"b.arena.win", MAX}, {"b.arena.loss", 0}, {"xp", MAX}, {"battles", MAX}};
    h.days["2023-03-01"].meter = {{"arena", {U32, 0, 0, U32}}, {"hydra", {U32, 0, 0, U32}}};
    h.game = Json::parse(R"({"f":[0.1,1e300,-5e-324,-0.0,1.5e-7,123456789.125],"i":[-9223372036854775808,)"
                         R"(18446744073709551615],"s":"\"\\\/\b\f\n\r\t\u0001\u001f\u007f é 😀"})");
    return h;
  };
  auto texts = [] {
    History h;
    // Mode "a" follows "a-b" and "a+" in key order: '+' and '-' sort before '.'.
    Day& d = h.days["2023-03-01"];
    d.c0 = {{"b.a.win", 0}, {"b.a-b.win", 0}, {"b.a+.loss", 0}, {"b..win", 0}, {"b.\"q\\\n.loss", 0},
            {"b.é.win", 0}, {"b.😀.x.y", 0},   {"b.", 0},        {"b.solo", 0}};
    d.c1 = {{"b.a.win", 1}, {"b.a-b.win", 2}, {"b.a+.loss", 3}, {"b..win", 4}, {"b.\"q\\\n.loss", 5},
            {"b.é.win", 6}, {"b.😀.x.y", 7},   {"b.", 8},        {"b.solo", 9}};
    Day& e = h.days["2023-02-28"];
    e.meter = {{"\t\"", {1, 1, 0, 0}}, {"", {2, 0, 2, 0}}, {"ж", {3, 1, 1, 1}}};
    const char copy[] = "\0 and \x7f in the game's copy";
    h.game = std::string(copy, sizeof copy - 1);
    h.last_fight = "\"";
    return h;
  };
  auto odd_dates = [&] {
    History h;
    for (const char* date : {"", "2023-02-29", "2023-2-28", "2023-03-00", "2023-03-01x", "x", "9999-12-31"}) {
      h.days[date] = day_of(600, 2);
      h.days[date].c1 = {{"xp", 10}};
      h.days[date].c0 = {{"xp", 4}};
    }
    h.days["2023-02-28"].c1 = {{"xp", 1}};
    return h;
  };
  auto one_day = [] {
    History h;
    h.days["2023-03-01"].meter = {{"dungeon", {1, 1, 0, 0}}};
    return h;
  };
  auto non_finite = [] {
    History h;
    h.days["2023-02-28"].game_min = std::numeric_limits<double>::quiet_NaN();
    h.days["2023-03-01"].game_min = std::numeric_limits<double>::infinity();
    h.days["2023-03-02"].game_min = -std::numeric_limits<double>::infinity();
    h.game = Json{{"nan", std::numeric_limits<double>::quiet_NaN()}};
    return h;
  };
  auto not_utf8 = [](const char* where) {
    History h;
    Day& d = h.days["2023-03-01"];
    if (where == std::string_view("mode")) d.meter = {{"\xff", {1, 0, 0, 0}}};
    if (where == std::string_view("counter")) {
      d.c0 = {{"b.\xc3.win", 1}};
      d.c1 = {{"b.\xc3.win", 2}};
    }
    if (where == std::string_view("game")) h.game = Json{{"\xed\xa0\x80", 1}};
    return h;
  };
  enum class Where { File, Held, Raw, Unreadable };
  const char* NOT_UTF8 = "invalid UTF-8 in a string of the answer";
  struct Case {
    const char* name;
    Where where;
    History history;
    RoutineBattles routine = {};
    const char* raw = "";         // the file's text for Where::Raw
    const char* error = nullptr;  // the rejection both ways give
  } cases[] = {
      {"no history", Where::File, History{}},
      {"no history, routine days", Where::File, History{}, {{"2023-02-20", {4, 3, 1}}, {"2023-03-01", {1, 1, 0}}}},
      {"one day", Where::File, one_day()},
      {"one day, held", Where::Held, one_day()},
      {"extreme numbers", Where::File, extremes(), {{"2023-03-01", {U32, U32, U32}}, {"2023-03-04", {U32, 0, 1}}}},
      {"texts that need escapes", Where::File, texts()},
      {"dates that do not read as dates", Where::File, odd_dates(), {{"2023-02-27", {1, 0, 0}}}},
      {"non-finite figures in memory", Where::Held, non_finite()},
      {"a mode that is not UTF-8", Where::Held, not_utf8("mode"), {}, "", NOT_UTF8},
      {"a counter that is not UTF-8", Where::Held, not_utf8("counter"), {}, "", NOT_UTF8},
      {"a game copy that is not UTF-8", Where::Held, not_utf8("game"), {}, "", NOT_UTF8},
      {"a routine date that is not UTF-8", Where::File, one_day(), {{"2023-02-\xc0", {1, 0, 0}}}, "", NOT_UTF8},
      {"a damaged file", Where::Raw, History{}, {}, R"({"v":1,"days":{"2023-03-01":{"online_s":-1}}})"},
      {"a file with missing and unknown members",
       Where::Raw,
       History{},
       {{"2023-02-28", {2, 1, 1}}},
       R"({"days":{"2023-03-01":{"c1":{"xp":5},"extra":[1]},"2023-02-28":{"c1":{"xp":2}}},"more":{}})"},
      {"an unreadable file", Where::Unreadable, History{}, {}, "", "статистика аккаунта не прочитана: Is a directory"},
  };
  using Answer = std::expected<std::string, std::string>;
  for (const auto& c : cases) {
    // A fresh folder for each way, since a damaged file is set aside when it is read.
    auto answer = [&c](bool tree) -> Answer {
      test::TempDir dir;
      Stats stats{{.folder = [&dir] { return std::optional(dir.path()); }}};
      switch (c.where) {
        case Where::File: EXPECT_TRUE(write_history_file(dir.path(), AK, c.history)); break;
        case Where::Raw: std::ofstream(dir.path() / (AK + ".json")) << c.raw; break;
        case Where::Unreadable: fs::create_directories(dir.path() / (AK + ".json") / "x"); break;
        case Where::Held: {
          auto locked = stats.lock();
          EXPECT_TRUE(select_account_stats(locked, AK, T0));
          locked->history = c.history;
          break;
        }
      }
      const RoutineBattles routine = c.routine;
      AccountStatsDeps deps{
          .stats = &stats, .routine = [&routine](const std::string&, unsigned, std::uint64_t) {
            Json list = Json::array();
            for (const auto& [day, sums] : routine)
              list.push_back(Json{{"key", day},
                                  {"lines", {{"a", {{"battles", sums[0]}, {"wins", sums[1]}, {"losses", sums[2]}}}}}});
            return std::optional(Json{{"list", std::move(list)}});
          }};
      const std::optional<std::string> ak = c.where == Where::Held ? std::nullopt : std::optional(AK);
      if (!tree) return account_stats_text(deps, ak, NOW);
      auto value = account_stats_task(deps, ak, NOW);
      if (!value) return std::unexpected(value.error());
      return shell::write_answer(*value);
    };
    // Shown as text, so that a failure prints the two answers.
    auto shown = [](const Answer& a) { return a ? *a : "rejected: " + a.error(); };
    const std::string text = shown(answer(false));
    EXPECT_EQ(text, shown(answer(true))) << c.name;
    if (c.error)
      EXPECT_EQ(text, "rejected: " + std::string(c.error)) << c.name;
    else
      EXPECT_TRUE(text.starts_with("{")) << c.name;
  }
}

}  // namespace
}  // namespace qz::app::stats
