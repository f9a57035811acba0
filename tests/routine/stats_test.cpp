// The routine statistics: days kept, the view over a number of days, and
// the routine_stats command.

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/json.h"
#include "src/routine/data_commands.h"
#include "src/routine/stats.h"
#include "tests/routine/test_times.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

using core::Json;
using test_times::AK;
using test_times::DAY;

// 2024-05-20 15:00 UTC
constexpr std::uint64_t NOW = 1716217200000ull;

// One recorded run per day for 20 days up to NOW: at most 14 days stay.
TEST(RoutineStats, DaysOlderThanThirteenBeforeTheRunLeave) {
  qz::test::TempDir dir;
  for (int i = 19; i >= 0; --i) {
    const std::uint64_t at = NOW - static_cast<std::uint64_t>(i) * DAY;
    ASSERT_TRUE(update_stats_file(dir.path(), AK, at, [at](Stats& s) {
      auto& d = s.days[core::format_day(at)];
      d.runs += 1;
      d.lines["x"].battles += 2;
    }));
  }
  const Stats s = read_stats_file(dir.path(), AK);
  ASSERT_EQ(s.days.size(), 14u);
  EXPECT_EQ(s.days.begin()->first, "2024-05-07");
  EXPECT_EQ(s.days.rbegin()->first, "2024-05-20");
  // The day 14 back goes with the next day's run.
  ASSERT_TRUE(update_stats_file(dir.path(), AK, NOW + DAY, [](Stats&) {}));
  EXPECT_EQ(read_stats_file(dir.path(), AK).days.begin()->first, "2024-05-08");
}

TEST(RoutineStats, ViewOverDays) {
  Stats s;
  auto& today = s.days["2024-05-20"];
  today.runs = 2;
  today.ms = 100;
  today.taps = 10;
  today.lines["x"] = StatLine{1, 4, 3, 1, 50, 20, 0};
  today.res["energy"] = {40, 5};
  auto& before = s.days["2024-05-18"];
  before.runs = 1;
  before.lines["x"] = StatLine{1, 2, 2, 0, 10, 5, 7};
  before.lines["y"] = StatLine{1, 1, 0, 1, 1, 1, 1};
  before.tasks["mail"] = StatTask{1, 3, 1};
  before.res["energy"] = {10, 0};
  s.days["2024-05-13"].runs = 9;  // 8 days back
  s.days["2024-05-21"].runs = 4;  // a day after today stays listed

  struct Case {
    std::optional<std::uint64_t> asked;
    std::uint64_t days;
    std::vector<std::string> keys;
  };
  const Case cases[] = {
      {std::nullopt, 7, {"2024-05-21", "2024-05-20", "2024-05-18"}},
      {0, 1, {"2024-05-21", "2024-05-20"}},
      {1, 1, {"2024-05-21", "2024-05-20"}},
      {3, 3, {"2024-05-21", "2024-05-20", "2024-05-18"}},
      {8, 8, {"2024-05-21", "2024-05-20", "2024-05-18", "2024-05-13"}},
      {100, 14, {"2024-05-21", "2024-05-20", "2024-05-18", "2024-05-13"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.days);
    Json v = build_stats_view(s, NOW, c.asked);
    EXPECT_EQ(v["days"], c.days);
    EXPECT_EQ(v["kept_days"], 14);
    std::vector<std::string> keys;
    for (const auto& d : v["list"]) keys.push_back(d["key"]);
    EXPECT_EQ(keys, c.keys);
  }
  Json v = build_stats_view(s, NOW, 7);
  std::vector<std::string> members;
  for (auto it = v.begin(); it != v.end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"days", "list", "total", "kept_days"}));
  members.clear();
  for (auto it = v["list"][1].begin(); it != v["list"][1].end(); ++it) members.push_back(it.key());
  EXPECT_EQ(members, (std::vector<std::string>{"runs", "ms", "taps", "lines", "tasks", "res", "key"}));
  const Json& total = v["total"];
  EXPECT_EQ(total["runs"], 7);
  EXPECT_EQ(total["lines"]["x"],
            Json::parse(R"({"runs":2,"battles":6,"wins":5,"losses":1,"ms":60,"spent":25,"gems":7})"));
  EXPECT_EQ(total["lines"]["y"]["losses"], 1);
  EXPECT_EQ(total["tasks"]["mail"]["count"], 3);
  EXPECT_EQ(total["res"]["energy"], Json::array({50, 5}));

  // Empty statistics and a clock before the range's first day.
  v = build_stats_view(Stats{}, 5, std::nullopt);
  EXPECT_EQ(core::write_compact(v),
            R"({"days":7,"list":[],"total":{"runs":0,"ms":0,"taps":0,"lines":{},"tasks":{},"res":{}},"kept_days":14})");
}

TEST(RoutineStats, Command) {
  qz::test::TempDir dir;
  std::optional<std::filesystem::path> folder = dir.path();
  shell::CommandTable table;
  register_routine_data_commands(table, {.dir = [&] { return folder; }, .now_ms = [] { return NOW; }});
  const shell::Command* command = table.find("routine_stats");
  ASSERT_NE(command, nullptr);
  auto ask = [&](const char* args) {
    shell::Call call;
    call.command = "routine_stats";
    call.args = Json::parse(args);
    return command->handler(call);
  };
  ASSERT_TRUE(update_stats_file(dir.path(), AK, NOW, [](Stats& s) { s.days["2024-05-20"].runs = 1; }));
  auto a = ask(R"({"ak": "0123456789ABCDEF", "days": null})");
  ASSERT_TRUE(a);
  EXPECT_EQ((*a)["days"], 7);
  EXPECT_EQ((*a)["list"].size(), 1u);
  for (const char* nothing : {R"({"ak": "nomem"})", R"({"ak": "0123456789abcde"})", R"({"ak": "0123456789abcdeg"})"}) {
    SCOPED_TRACE(nothing);
    auto got = ask(nothing);
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->is_null());
  }
  EXPECT_FALSE(ask(R"({"ak": 5})"));
  EXPECT_FALSE(ask(R"({"ak": "0123456789abcdef", "days": -1})"));
  EXPECT_FALSE(ask(R"({})"));
  folder.reset();
  auto none = ask(R"({"ak": "0123456789abcdef"})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->is_null());
}

}  // namespace
}  // namespace qz::app::routine
