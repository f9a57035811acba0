// The account statistics view: day rows from a history, period sums, the
// choice of account, and account_stats through the command dispatcher.

#include "src/stats/view.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/calendar.h"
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

}  // namespace
}  // namespace qz::app::stats
