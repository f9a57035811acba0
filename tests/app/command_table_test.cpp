// The program's command table, assembled from the shell and every
// subsystem's registration, against the routing table as the pages know it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "core/folders.h"
#include "src/routine/stats.h"
#include "src/shell/context.h"
#include "src/shell/events.h"
#include "src/shell/routing.h"
#include "tests/support/bridge.h"
#include "tests/support/temp_dir.h"

namespace qz::app::shell {
namespace {

struct Expected {
  Mode mode;
  Access access = Access::Pages;
};

constexpr Mode S = Mode::Sync;
constexpr Mode A = Mode::Async;

// Every command with its mode and who may call it.
const std::map<std::string, Expected, std::less<>> ROUTES = {
    // the shell
    {"app_info", {S}},
    {"diag_info", {S}},
    {"save_box", {S}},
    {"site_report", {S, Access::Site}},
    {"site_status", {S}},
    {"settings_get", {A}},
    {"settings_set", {A}},
    {"shell_log", {A}},
    {"open_logs", {A}},
    {"notices", {S}},
    {"window_action", {S}},
    // live game link
    {"read_box", {A}},
    {"box_summary", {S}},
    {"counters", {A}},
    {"game_state", {S}},
    {"game_fit", {A}},
    {"battle_state", {A}},
    {"reader_diag", {A}},
    {"screen_state", {S}},
    // overlay window and keep store
    {"overlay_enable", {S}},
    {"overlay_edit", {S}},
    {"overlay_hit_rects", {S}},
    {"keep_get", {A}},
    {"keep_set", {A}},
    {"keep_delete", {A}},
    // offers and purchases
    {"offers_list", {A}},
    {"offers_history", {A}},
    {"offers_cards", {A}},
    {"offers_settings_get", {S}},
    {"offers_settings_set", {S}},
    {"offers_forget", {A}},
    // automation
    {"programs_list", {S}},
    {"run_program", {S}},
    {"stop_program", {S}},
    // routine
    {"routine_get", {A}},
    {"routine_checklist", {A}},
    {"routine_plan", {A}},
    {"routine_set", {S}},
    {"routine_confirm", {S}},
    {"routine_run", {S}},
    {"routine_stop", {S}},
    {"routine_pause", {S}},
    {"routine_off", {S}},
    {"routine_log", {A}},
    {"routine_stats", {S}},
    {"routine_line_reset", {S}},
    // boss content and drops
    {"content_get", {A}},
    {"content_history", {A}},
    {"drops_get", {A}},
    // account history and spending limit
    {"account_stats", {A}},
    {"souls_history", {A}},
    {"spend_limit_get", {A}},
    // blocking jobs: they may walk every purchase book
    {"spend_limit_set", {A}},
    {"spend_limit_hide", {A}},
    // site view and updates
    {"update_check", {A}},
    {"update_install", {A}},
    {"optimizer_open", {A}},
    {"optimizer_bounds", {A}},
    {"optimizer_hide", {A}},
    {"optimizer_reload", {A}},
};

TEST(CommandTable, EveryRegisteredCommandHasItsListedModeAndAccess) {
  ASSERT_EQ(ROUTES.size(), 60u);
  RecordedEvents events;
  ShellContext ctx(core::Folders{}, events, ShellPorts{});
  auto table = build_command_table(ctx);

  std::vector<std::string> listed;
  for (const auto& [name, expected] : ROUTES) listed.push_back(name);
  EXPECT_EQ(table->names(), listed);

  int registered = 0;
  for (const auto& [name, expected] : ROUTES) {
    SCOPED_TRACE(name);
    const Command* command = table->find(name);
    ASSERT_NE(command, nullptr);
    ASSERT_TRUE(command->handler || command->text_handler);
    // A placeholder only refuses; it has no mode of its own to check.
    if (command->placeholder) {
      EXPECT_EQ(command->access, Access::Pages);
      continue;
    }
    ++registered;
    EXPECT_EQ(command->mode, expected.mode);
    EXPECT_EQ(command->access, expected.access);
    if (command->mode == Mode::Sync) {
      EXPECT_FALSE(command->substitute);
    }
  }
  // The shell's own commands at least; more as the subsystems are built.
  EXPECT_GE(registered, 10);
  // Every subsystem library is linked whole: their announcements arrive.
  EXPECT_FALSE(table->find("overlay_enable")->placeholder);
  EXPECT_FALSE(table->find("stop_program")->placeholder);
}

// An asynchronous command whose job fails answers its substitute through the
// program's own table and the real dispatcher: null for most (the pages keep
// what they show on null), and the commands with an error member that.
TEST(CommandTable, AFailedJobAnswersTheCommandsSubstitute) {
  const std::map<std::string, const char*, std::less<>> substitutes = {
      {"battle_state", "null"},
      {"counters", "null"},
      {"reader_diag", "null"},
      {"routine_get", "null"},
      {"routine_checklist", "null"},
      {"routine_plan", "null"},
      {"routine_log", "[]"},
      {"content_get", "null"},
      {"content_history", "null"},
      {"drops_get", "null"},
      {"account_stats", "null"},
      {"spend_limit_get", "null"},
      {"spend_limit_set", "null"},
      {"spend_limit_hide", "null"},
      {"game_fit", R"({"ok":false,"error":"ошибка"})"},
      {"souls_history", R"({"ok":false,"error":"*"})"},
      {"offers_list", "null"},
      {"offers_history", "null"},
      {"offers_cards", "null"},
  };
  RecordedEvents events;
  ShellContext ctx(core::Folders{}, events, ShellPorts{});
  test::TableBridge bridge;
  bridge.table = build_command_table(ctx);
  std::vector<std::string> checked;
  for (const auto& [name, want] : substitutes) {
    const Command* command = bridge.table->find(name);
    ASSERT_NE(command, nullptr) << name;
    if (command->placeholder) continue;
    ASSERT_TRUE(
        bridge.table->replace_handler(name, [](const Call&) -> Answer { throw std::runtime_error("the job failed"); }));
    checked.push_back(name);
  }
  bridge.open();
  for (const std::string& name : checked) {
    SCOPED_TRACE(name);
    auto answer = bridge.ask(name, core::Json{{"w", 1280}, {"h", 720}});
    ASSERT_TRUE(answer) << answer.error();
    core::Json got = core::Json::parse(*answer);
    const core::Json want = core::Json::parse(substitutes.find(name)->second);
    // An error member's wording is the pool's.
    if (want.is_object() && want.contains("error") && want["error"] == "*" && got.is_object() &&
        got["error"].is_string()) {
      got["error"] = "*";
    }
    EXPECT_EQ(got, want);
  }
  for (const char* must : {"offers_list", "offers_history", "offers_cards", "account_stats", "souls_history",
                           "counters", "battle_state"}) {
    EXPECT_NE(std::find(checked.begin(), checked.end(), must), checked.end()) << must;
  }
}

// The account page's statistics join the routine's own battles, read from the
// routine's statistics file as the program registers the command: per day and
// summed over the periods, the days the history never recorded included.
TEST(CommandTable, AccountStatsJoinsTheRoutinesOwnBattles) {
  constexpr std::uint64_t NOW = 1'714'608'000'000 + 3'600'000;  // 2024-05-02 01:00 UTC
  const std::string ak = "0123456789abcdef";
  test::TempDir dir;
  core::Folders folders;
  folders.local = dir.path();
  core::set_app_folders(folders);
  RecordedEvents events;
  ShellContext ctx(folders, events, ShellPorts{});
  ctx.clock = [] { return NOW; };

  auto line = [](std::uint32_t battles, std::uint32_t wins, std::uint32_t losses) {
    routine::StatLine l;
    l.runs = 1;
    l.battles = battles;
    l.wins = wins;
    l.losses = losses;
    return l;
  };
  ASSERT_TRUE(routine::update_stats_file(dir.path() / "routine", ak, NOW, [&](routine::Stats& st) {
    st.days["2024-05-02"].lines = {{"dungeon-dragon", line(5, 4, 1)}, {"arena-classic", line(3, 2, 1)}};
    st.days["2024-04-29"].lines = {{"dungeon-dragon", line(2, 2, 0)}};
    st.days["2024-04-30"].lines = {{"dungeon-dragon", line(0, 0, 0)}};  // no battles: no numbers
  }));

  test::TableBridge bridge;
  bridge.table = build_command_table(ctx);
  bridge.open();
  auto answer = bridge.ask("account_stats", core::Json{{"ak", ak}});
  ASSERT_TRUE(answer) << answer.error();
  const core::Json got = core::Json::parse(*answer);
  ASSERT_EQ(got.at("ok"), true) << got;
  EXPECT_EQ(got.at("ak"), ak);

  std::map<std::string, core::Json> rows;
  for (const core::Json& row : got.at("days")) rows[row.at("date").get<std::string>()] = row;
  // Today, and the one earlier day the routine fought on; a day of no battles adds nothing.
  EXPECT_EQ(rows.size(), 2u) << got.at("days");
  const std::vector<std::tuple<std::string, int, int, int>> want = {
      {"2024-05-02", 8, 6, 2},
      {"2024-04-29", 2, 2, 0},
  };
  for (const auto& [date, battles, wins, losses] : want) {
    SCOPED_TRACE(date);
    ASSERT_TRUE(rows.contains(date));
    EXPECT_EQ(rows[date].at("routine_battles"), battles);
    EXPECT_EQ(rows[date].at("routine_wins"), wins);
    EXPECT_EQ(rows[date].at("routine_losses"), losses);
  }

  const core::Json& periods = got.at("periods");
  EXPECT_EQ(periods.at("day").at("routine_battles"), 8);
  EXPECT_EQ(periods.at("week").at("routine_battles"), 10);
  EXPECT_EQ(periods.at("week").at("routine_wins"), 8);
  EXPECT_EQ(periods.at("all").at("routine_losses"), 2);
}

// The routing list against the registrations linked into the program: a
// name marked built must have a registration (a registration that the list
// does not know makes building the table throw).
TEST(CommandTable, TheRoutingListMatchesTheRegistrations) {
  RecordedEvents events;
  ShellContext ctx(core::Folders{}, events, ShellPorts{});
  std::shared_ptr<CommandTable> table;
  ASSERT_NO_THROW(table = build_command_table(ctx));
  EXPECT_THAT(unregistered_built_commands(*table), ::testing::IsEmpty())
      << "listed as built but registered by no subsystem (mark it LATER or register it)";
  for (const auto& listed : listed_commands()) {
    if (listed.built) continue;
    const Command* command = table->find(listed.name);
    ASSERT_TRUE(command != nullptr) << listed.name;
    EXPECT_TRUE(command->placeholder) << listed.name << " is registered: its LATER mark goes";
  }
}

}  // namespace
}  // namespace qz::app::shell
