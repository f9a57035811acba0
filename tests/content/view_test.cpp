// The content views: key rows with their reminders, damage rows, the history
// windows, and content_get / content_history through the command dispatcher
// on a store of realistic size.

#include "src/content/view.h"

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "src/content/commands.h"
#include "src/content/fights.h"
#include "src/content/keys.h"
#include "tests/content/test_times.h"
#include "tests/support/bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

using test_times::AK;
using test_times::DAY0;
using test_times::H;

Json key_row_of(const Json& view, std::string_view id) {
  for (const Json& row : view.at("keys"))
    if (row.at("id") == id) return row;
  return nullptr;
}

TEST(ContentView, KeyRowsAndReminders) {
  const std::uint64_t chimera_week = CHIMERA_EPOCH_MS + 104 * WEEK_MS;  // a Thursday 11:30 UTC
  struct Case {
    const char* name;
    const char* id;
    std::int64_t value;
    std::uint64_t now;
    bool remind;
    const char* note;
    Json reset_at;
  };
  const Case cases[] = {
      {"cb 2 at 07:00", "cb", 2, DAY0 + 7 * H, true, "unspent", DAY0 + 10 * H},
      {"cb 2 at 06:59:59", "cb", 2, DAY0 + 7 * H - 1000, false, "", DAY0 + 10 * H},
      {"cb 0 at 09:00", "cb", 0, DAY0 + 9 * H, false, "", DAY0 + 10 * H},
      {"arena at its cap", "arena", 10, DAY0, true, "full", nullptr},
      {"arena below its cap", "arena", 9, DAY0, false, "", nullptr},
      {"live never", "live", 500, DAY0, false, "", nullptr},
      {"iron twins 3 h before midnight", "iron_twins", 1, DAY0 + 21 * H, true, "unspent", DAY0 + 24 * H},
      {"chimera on its last open day", "chimera", 1, chimera_week + 6 * 24 * H - 11 * H, true, "unspent",
       chimera_week + 6 * 24 * H},
      {"chimera down", "chimera", 1, chimera_week + 6 * 24 * H + H, false, "", chimera_week + WEEK_MS},
      {"doom gold", "doom_gold", 4, DAY0, false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ContentState s;
    s.last_keys[c.id] = c.value;
    Json view = build_content_view(s, c.now);
    Json row = key_row_of(view, c.id);
    ASSERT_TRUE(row.is_object());
    EXPECT_EQ(row.at("value"), c.value);
    EXPECT_EQ(row.at("remind"), c.remind);
    EXPECT_EQ(row.at("note"), c.note);
    EXPECT_EQ(row.at("reset_at"), c.reset_at);
    EXPECT_EQ(view.at("remind"), c.remind ? 1 : 0);
    if (std::string_view(c.id) == "chimera") {
      EXPECT_EQ(row.at("phase"), c.remind ? "active" : "downtime");
    }
  }
  // Rows follow the table's order; keys never read are left out.
  ContentState s;
  s.last_keys = {{"tag", 1}, {"cb", 1}, {"hydra", 2}};
  Json view = build_content_view(s, DAY0);
  ASSERT_EQ(view.at("keys").size(), 3u);
  EXPECT_EQ(view.at("keys")[0].at("id"), "cb");
  EXPECT_EQ(view.at("keys")[1].at("id"), "hydra");
  EXPECT_EQ(view.at("keys")[1].at("cap"), 3);
  EXPECT_EQ(view.at("keys")[2].at("id"), "tag");
}

TEST(ContentView, DamageRows) {
  ContentState s;
  s.stages["4019024"] = Stage{.kind = "clan_boss",
                              .diff = "ultra",
                              .best = 9,
                              .last = 8,
                              .hits = 2,
                              .last_at = DAY0 + 11 * H,
                              .recent = {8, 9},
                              .cyc_start = DAY0 + 10 * H,
                              .cyc_best = 9};
  s.stages["4019023"] = Stage{.kind = "clan_boss",
                              .diff = "ultra",
                              .best = 5,
                              .last = 5,
                              .hits = 1,
                              .last_at = DAY0 - 20 * H,
                              .cyc_start = DAY0 - 14 * H,
                              .cyc_best = 5};
  s.stages["8039003"] = Stage{.kind = "hydra", .diff = "brutal", .best = 7, .last_at = DAY0 + 11 * H};
  s.stages["x12"] = Stage{.kind = "clan_boss", .best = 1, .last_at = DAY0};
  s.stages["999"] = Stage{.kind = "arena", .best = 1, .last_at = DAY0 + 12 * H};
  Json rows = build_content_view(s, DAY0 + 12 * H).at("damage");
  ASSERT_EQ(rows.size(), 4u);  // the arena stage is left out
  // Newest hit first; equal times keep the stage order ("4019024" before "8039003").
  EXPECT_EQ(rows[0].at("stage"), 4019024);
  EXPECT_EQ(rows[0].at("cycle"), 9);
  EXPECT_EQ(rows[0].at("affinity"), "spirit");
  EXPECT_EQ(rows[0].at("affinity_names"), Json::parse(R"({"ru":"Дух","en":"Spirit"})"));
  EXPECT_EQ(rows[0].at("difficulty_names"), Json::parse(R"({"ru":"Ультраадский","en":"Ultra-Nightmare"})"));
  EXPECT_EQ(rows[0].at("boss"), Json::parse(R"({"ru":"Владыка демонов","en":"Demon Lord"})"));
  EXPECT_EQ(rows[0].at("recent"), Json::parse("[8,9]"));
  EXPECT_EQ(rows[1].at("stage"), 8039003);
  EXPECT_EQ(rows[1].at("affinity"), nullptr);
  // A stage not hit in the current cycle answers cycle 0; a non-number stage text is stage 0.
  EXPECT_EQ(rows[2].at("stage"), 0);
  EXPECT_EQ(rows[2].at("difficulty"), nullptr);
  EXPECT_EQ(rows[3].at("stage"), 4019023);
  EXPECT_EQ(rows[3].at("cycle"), 0);
}

struct ViewFixture {
  test::TempDir dir;
  test::FakeClock clock{static_cast<double>(DAY0 + 12 * H) / 1000.0};
  ContentStore store{{.folder = [this] { return std::optional(dir.path() / "content"); },
                      .clock = &clock,
                      .error_line = [](std::string_view) {}}};
  std::optional<Json> game;  // what the counters poll answers
  int polls = 0;
  test::TableBridge bridge;
  ViewFixture() {
    register_content_commands(*bridge.table, {.store = &store,
                                              .poll =
                                                  [this] {
                                                    ++polls;
                                                    return game;
                                                  },
                                              .now_ms = [this] { return clock.wall_ms(); }});
    bridge.open();
  }
  Json ask(const char* command, const char* args = "{}") {
    auto reply = bridge.ask(command, test::args_of(args));
    if (!reply) return Json(reply.error());
    return Json::parse(*reply);
  }
};

Json game_of(const std::string& id_hash, std::int64_t cb) {
  return Json::parse(R"({"account":{"id_hash":")" + id_hash + R"(","level":60},"resources":{"cb_keys":)" +
                     std::to_string(cb) + R"(,"hydra_keys":3},"stats":{"clan":{"cb_max":5,"cb_current":4}}})");
}

const std::string HASH = AK + std::string(48, '0');

TEST(ContentCommands, ContentGetRecordsTheAccountBeingPlayed) {
  ViewFixture f;
  EXPECT_EQ(f.ask("content_get"), Json::parse(R"({"ok":true,"empty":true,"keys":[],"damage":[],"clan":{}})"));
  f.game = game_of(HASH, 2);
  Json view = f.ask("content_get");
  EXPECT_EQ(view.at("ok"), true);
  EXPECT_EQ(view.at("ak"), AK);
  EXPECT_EQ(view.at("live"), true);
  EXPECT_EQ(view.at("empty"), false);
  EXPECT_EQ(view.at("level"), 60);
  EXPECT_EQ(view.at("read_at"), DAY0 + 12 * H);
  EXPECT_EQ(view.at("clan").at("cb"), Json::parse(R"({"max":5,"current":4})"));
  EXPECT_EQ(key_row_of(view, "cb").at("value"), 2);
  // Members in their order.
  std::vector<std::string> members;
  for (const auto& [k, v] : view.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"keys", "damage", "clan", "level", "read_at", "remind", "t0", "ok", "ak",
                                               "live", "empty"}));

  // Another account asked for: not live, its stored numbers (none: a fresh, empty state).
  Json other = f.ask("content_get", R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(other.at("live"), false);
  EXPECT_EQ(other.at("ak"), "fedcba9876543210");
  EXPECT_EQ(other.at("empty"), true);
  // A key of another shape counts as none; a wrong type is the bridge's error.
  EXPECT_EQ(f.ask("content_get", R"({"ak":"../x"})").at("ak"), AK);
  EXPECT_TRUE(f.ask("content_get", R"({"ak":5})").is_string());
  // The game gone: the last numbers, not live.
  f.game.reset();
  Json stale = f.ask("content_get");
  EXPECT_EQ(stale.at("live"), false);
  EXPECT_EQ(key_row_of(stale, "cb").at("value"), 2);
}

// A store of 400 days and 40 stages, as a year of play leaves it.
ContentState year_of_play(std::uint64_t today) {
  ContentState s;
  s.v = 1;
  s.t0 = today - 399 * 86'400'000ull;
  for (std::uint64_t d = 0; d < 400; ++d) {
    ContentDay& day = s.days[core::format_day(s.t0 + d * 86'400'000ull)];
    for (const auto& key : content_keys()) day.keys[std::string(key.id)] = {static_cast<std::int64_t>(d % 7), 2, 1};
    day.hits["clan_boss"] = 3;
    day.hits["hydra"] = static_cast<std::uint32_t>(d % 2);
  }
  for (int i = 1; i <= 24; ++i)
    s.stages[std::to_string(4019000 + i)] =
        Stage{.kind = "clan_boss", .best = i, .last = i, .hits = 1, .last_at = s.t0 + static_cast<std::uint64_t>(i)};
  for (int i = 1; i <= 16; ++i)
    s.stages[std::to_string((801 + (i - 1) / 4) * 10000 + 9000 + 1 + (i - 1) % 4)] =
        Stage{.kind = "hydra", .best = i, .hits = 1, .last_at = today};
  s.last_t = today;
  for (const auto& key : content_keys()) s.last_keys[std::string(key.id)] = 1;
  return s;
}

TEST(ContentCommands, ContentHistoryWindowsOnAYearOfDays) {
  ViewFixture f;
  const std::uint64_t now = DAY0 + 2 * 86'400'000ull + 12 * H;  // Wednesday 2026-12-16
  f.clock.set_wall(static_cast<double>(now) / 1000.0);
  ASSERT_TRUE(write_content_store(f.dir.path() / "content", AK, year_of_play(now)));

  Json week = f.ask("content_history", R"({"days":7})");
  ASSERT_EQ(week.at("ok"), true);
  EXPECT_EQ(week.at("today"), "2026-12-16");
  EXPECT_EQ(week.at("recorded_days"), 400);
  ASSERT_EQ(week.at("days").size(), 7u);
  EXPECT_EQ(week.at("days")[0].at("date"), "2026-12-10");
  EXPECT_EQ(week.at("days")[6].at("date"), "2026-12-16");
  // The week of 2026-12-10 starts on Monday 2026-12-07 and counts its days before the window too.
  ASSERT_EQ(week.at("weeks").size(), 2u);
  EXPECT_EQ(week.at("weeks")[0].at("from"), "2026-12-07");
  EXPECT_EQ(week.at("weeks")[0].at("hits").at("clan_boss"), 21);
  EXPECT_EQ(week.at("weeks")[1].at("from"), "2026-12-14");
  EXPECT_EQ(week.at("weeks")[1].at("hits").at("clan_boss"), 9);
  // [available, spent] = [first + gained, spent].
  const Json& day_keys = week.at("days")[6].at("keys");
  EXPECT_EQ(day_keys.at("cb"), Json::parse("[1,2]"));  // day 399: first 0, gained 1, spent 2
  EXPECT_EQ(week.at("damage").size(), 40u);

  // 0 counts as 1: today alone and the current week.
  Json today = f.ask("content_history", R"({"days":0})");
  ASSERT_EQ(today.at("days").size(), 1u);
  ASSERT_EQ(today.at("weeks").size(), 1u);
  EXPECT_EQ(today.at("weeks")[0].at("from"), "2026-12-14");
  // More than 400 counts as 400; none is 30.
  EXPECT_EQ(f.ask("content_history", R"({"days":100000})").at("days").size(), 400u);
  EXPECT_EQ(f.ask("content_history").at("days").size(), 30u);
  // Nothing known for an account without a file: its empty state.
  Json none = f.ask("content_history", R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(none.at("empty"), true);
  EXPECT_EQ(none.at("days"), Json::array());

  // content_get on the same store.
  Json view = f.ask("content_get");
  EXPECT_EQ(view.at("keys").size(), 19u);
  EXPECT_EQ(view.at("damage").size(), 40u);
}

}  // namespace
}  // namespace qz::app::content
