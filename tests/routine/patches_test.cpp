// The routine page's changes: the readers of a routine_set patch, and
// routine_set and routine_line_reset against the compiled catalog.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "src/routine/account_cfg.h"
#include "src/routine/patches.h"
#include "src/routine/settings.h"
#include "tests/routine/test_times.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

using test_times::AK;
namespace fs = std::filesystem;
using core::Json;

Json j(const char* text) { return Json::parse(text); }

const RoutineCatalog& catalog() {
  static const RoutineCatalog c = [] {
    auto loaded = load_routine_catalog();
    if (!loaded) throw std::runtime_error(loaded.error());
    return std::move(*loaded);
  }();
  return c;
}

TEST(RoutinePatches, ScheduleAndWindowReaders) {
  auto s = schedule_from_patch(j("{}"));
  ASSERT_TRUE(s);
  EXPECT_EQ(*s, Schedule{});
  s = schedule_from_patch(j(R"({"windows": []})"));
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->windows.empty());
  s = schedule_from_patch(j(R"({"idle_min": 10})"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->idle_min, 10u);

  struct Refused {
    const char* patch;
    const char* message;
  };
  const Refused refused[] = {
      {R"({"windows": [{"id": "w", "anchor": "day", "offset_min": 1}]})", "missing field `span_min`"},
      {R"({"idle_min": 10.0})", "invalid type: floating point `10.0`, expected u32"},
      {R"({"idle_min": "10"})", "invalid type: string \"10\", expected u32"},
      {R"({"idle_min": -1})", "invalid value: integer `-1`, expected u32"},
      {R"({"windows": [{"id": "w", "anchor": "Day", "offset_min": 1, "span_min": 2}]})",
       "unknown variant `Day`, expected `day` or `clan_boss`"},
      {R"({"windows": {}})", "invalid type: map, expected a sequence"},
      {R"(7)", "invalid type: integer `7`, expected struct Schedule"},
      {R"([true, 10, false, 180, [], true, 1])", "invalid length 7, expected struct Schedule with 6 elements"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.patch);
    auto got = schedule_from_patch(j(r.patch));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.message);
  }
  auto w = windows_from_patch(j(R"([["w", "clan_boss", -5, 20]])"));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->front(), (Window{"w", WindowAnchor::ClanBoss, -5, 20, false}));
}

TEST(RoutinePatches, LineReader) {
  auto lines = lines_from_patch(j(R"([{"kind": "dungeon"}, {"start_h": null}, {"start_h": 255}])"));
  ASSERT_TRUE(lines);
  LineCfg bare;
  bare.kind = "dungeon";
  EXPECT_EQ((*lines)[0], bare);
  EXPECT_FALSE((*lines)[1].start_h);
  EXPECT_EQ((*lines)[2].start_h, 255);
  for (const char* bad : {R"({})", R"([{"start_h": 256}])", R"([{"start_h": -1}])", R"([{"mode": "Next"}])",
                          R"([{"target": 5}])", R"([{"on": 1}])"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(lines_from_patch(j(bad)));
  }
}

TEST(RoutinePatches, StringListAndModes) {
  EXPECT_EQ(string_list_from_patch(j(R"(["  word  ", 5, "", "   ", null, "x", "\u3000 тест\u00a0"])"), 50),
            (std::vector<std::string>{"word", "x", "тест"}));
  const std::string sixty(60, 'a');
  EXPECT_EQ(string_list_from_patch(Json::array({sixty}), 50), std::vector<std::string>{std::string(40, 'a')});
  EXPECT_EQ(string_list_from_patch(Json::array({"ёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёё"}), 50).front(),
            "ёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёё");
  Json seventy = Json::array();
  for (int i = 0; i < 70; ++i) seventy.push_back("t" + std::to_string(i));
  auto fifty = string_list_from_patch(seventy, 50);
  ASSERT_EQ(fifty.size(), 50u);
  EXPECT_EQ(fifty.back(), "t49");

  const auto& c = catalog().catalog;
  const Kind* doom = find_kind(c, "doom-tower");
  const Kind* clan = find_kind(c, "clan-boss");
  const Kind* dungeon = find_kind(c, "dungeon");
  using M = std::vector<LineMode>;
  EXPECT_EQ(allowed_line_modes(doom->modes, find_target(*doom, "boss")), (M{LineMode::Replay}));
  EXPECT_EQ(allowed_line_modes(doom->modes, find_target(*doom, "floors")), (M{LineMode::Next, LineMode::Replay}));
  EXPECT_EQ(allowed_line_modes(clan->modes, nullptr), (M{LineMode::Replay}));
  EXPECT_EQ(allowed_line_modes(dungeon->modes, find_target(*dungeon, "dragon")), (M{LineMode::Replay, LineMode::Next}));
  // A target whose modes list is empty counts as giving none.
  Target empty;
  empty.modes = M{};
  EXPECT_EQ(allowed_line_modes(dungeon->modes, &empty), dungeon->modes);
  EXPECT_EQ(allowed_line_modes({}, &empty), (M{LineMode::Replay}));
}

class RoutineSet : public ::testing::Test {
 protected:
  qz::test::TempDir tmp;
  fs::path dir = tmp.path() / "routine";

  std::expected<void, std::string> set(const Json& patch) { return routine_set(dir, catalog(), AK, patch); }
  AccountCfg account() { return read_account_cfg(dir, AK); }
  std::string file(const char* name) { return qz::test::read_file(dir / name); }
};

TEST_F(RoutineSet, SettingsAreBoundedAndWindowsKeptToTheDefaultFour) {
  ASSERT_TRUE(set(j(R"({"settings": {"schedule": {"enabled": true, "idle_min": 2, "idle_gap_min": 5000,
      "windows": [{"id": "after-cb", "anchor": "day", "offset_min": -900, "span_min": 1, "on": true},
                  {"id": "mine", "anchor": "day", "offset_min": 0, "span_min": 30, "on": true},
                  {"id": "after-cb", "anchor": "clan_boss", "offset_min": 900, "span_min": 700}]},
      "run_max_min": 0, "day_max_min": 100000}})")));
  auto s = load_routine_settings(dir);
  EXPECT_TRUE(s.schedule.enabled);
  EXPECT_EQ(s.schedule.idle_min, 3u);
  EXPECT_EQ(s.schedule.idle_gap_min, 1440u);
  EXPECT_EQ(s.run_max_min, 5u);
  EXPECT_EQ(s.day_max_min, 600u);
  const std::vector<Window> want = {
      {"after-cb", WindowAnchor::Day, -720, 15, true},       {"after-cb", WindowAnchor::ClanBoss, 720, 600, false},
      {"before-reset", WindowAnchor::Day, -90, 75, false},   {"after-reset", WindowAnchor::Day, 30, 120, false},
      {"before-cb", WindowAnchor::ClanBoss, -90, 75, false},
  };
  EXPECT_EQ(s.schedule.windows, want);

  // An empty schedule patch gives the reader's defaults; no windows: the four, off.
  ASSERT_TRUE(set(j(R"({"settings": {"schedule": {"windows": []}, "run_max_min": 1.5, "day_max_min": -4}})")));
  s = load_routine_settings(dir);
  EXPECT_FALSE(s.schedule.enabled);
  EXPECT_EQ(s.schedule.windows.size(), 4u);
  for (const auto& w : s.schedule.windows) EXPECT_FALSE(w.on) << w.id;
  EXPECT_EQ(s.run_max_min, 5u);  // kept: a float and a negative cap are ignored
  EXPECT_EQ(s.day_max_min, 600u);
  ASSERT_TRUE(set(j(R"({"settings": {"schedule": {}}})")));
  EXPECT_EQ(load_routine_settings(dir).schedule.windows, default_windows());
}

TEST_F(RoutineSet, TasksAreSwitchedAndTheirOptionsChecked) {
  AccountCfg before;
  before.day.key = "2024-05-01";
  before.day.tasks["mail"].fails = 2;
  before.day.tasks["mail"].off = true;
  LineCfg arena;
  arena.id = "arena-classic";
  arena.kind = "arena-classic";
  before.lines = std::vector<LineCfg>{arena};
  ASSERT_TRUE(save_account_cfg(dir, AK, before));

  ASSERT_TRUE(set(j(R"({"tasks": {"mail": {"on": true}, "quests": {"on": false},
      "arena-classic": {"on": true, "opts": {"max_losses": "7", "max_battles": 20}}, "login": {"on": false}}})")));
  auto cfg = account();
  EXPECT_EQ(cfg.tasks.at("mail").on, true);
  EXPECT_EQ(cfg.tasks.at("quests").on, false);
  EXPECT_EQ(cfg.tasks.at("login").on, false);
  EXPECT_EQ(cfg.day.tasks.at("mail").fails, 0u);
  EXPECT_FALSE(cfg.day.tasks.at("mail").off);
  EXPECT_EQ(core::write_compact(cfg.tasks.at("arena-classic").opts), R"({"max_losses":7,"max_battles":20})");
  // The battle task and its line are one: switch and limits copied.
  EXPECT_TRUE(cfg.lines->front().on);
  EXPECT_EQ(cfg.lines->front().max_battles, 20u);
  EXPECT_EQ(cfg.lines->front().max_defeats, 7u);

  struct Refused {
    const char* patch;
    const char* message;
  };
  const Refused refused[] = {
      {R"({"tasks": {"mail": {"on": false}, "nope": {}}})", "нет задачи «nope»"},
      {R"({"tasks": {"login": {"on": true}}})", "«Календарь входа» ещё не готова"},
      {R"({"tasks": {"arena-tag": {"opts": {"speed": 1}}}})", "неизвестный параметр «speed»"},
      {R"({"tasks": {"arena-tag": {"opts": {"max_battles": 51}}}})", "«Боёв за прогон»: допустимо от 1 до 50"},
      {R"({"tasks": {"mail": {"opts": {"max_battles": 1}}}})", "неизвестный параметр «max_battles»"},
  };
  const std::string stored = file("acc-0123456789abcdef.json");
  for (const auto& r : refused) {
    SCOPED_TRACE(r.patch);
    auto got = set(j(r.patch));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.message);
    EXPECT_EQ(file("acc-0123456789abcdef.json"), stored);
  }
}

TEST_F(RoutineSet, LinesAreCheckedBoundedAndNamed) {
  ASSERT_TRUE(set(j(R"({"lines": [
      {"kind": "dungeon", "stage": 99, "max_battles": 900, "max_defeats": 50, "down_after": 40, "up_after": 2,
       "reserve": 999999, "gems": 50, "start_h": 200, "mode": "next"},
      {"kind": "dungeon", "target": "dragon", "difficulty": "hard", "stage": 99, "id": "dungeon-dragon-best"},
      {"kind": "doom-tower", "target": "boss", "stage": 25, "mode": "next"},
      {"kind": "doom-tower", "target": "floors", "stage": 0},
      {"kind": "clan-boss", "difficulty": "brutal", "stage": 5, "down_after": 3, "id": "Clan-Boss"},
      {"kind": "arena-classic", "gems": 900, "id": "whatever", "on": true},
      {"kind": "dungeon", "target": "minotaur", "difficulty": "hard", "stage": 20, "id": "dungeon-dragon"},
      {"kind": "dungeon", "target": "dragon", "id": "dungeon-dragon"},
      {"kind": "hydra"}
  ]})")));
  auto cfg = account();
  ASSERT_TRUE(cfg.lines);
  const auto& l = *cfg.lines;
  ASSERT_EQ(l.size(), 9u);
  // A first target and difficulty filled in, every number bounded.
  EXPECT_EQ(l[0].id, "dungeon-dragon");
  EXPECT_EQ(l[0].target, "dragon");
  EXPECT_EQ(l[0].difficulty, "normal");
  EXPECT_EQ(l[0].mode, LineMode::Next);
  EXPECT_EQ(l[0].stage, 25u);
  EXPECT_EQ(l[0].max_battles, 500u);
  EXPECT_EQ(l[0].max_defeats, 10u);
  EXPECT_EQ(l[0].down_after, 10u);
  EXPECT_EQ(l[0].up_after, 2u);
  EXPECT_EQ(l[0].reserve, 100000u);
  EXPECT_EQ(l[0].gems, 0u);
  EXPECT_EQ(l[0].start_h, 23);
  // Its own id kept when it begins with the base; hard stages of the target.
  EXPECT_EQ(l[1].id, "dungeon-dragon-best");
  EXPECT_EQ(l[1].stage, 10u);
  // The tower's boss: replay only, stages in steps of 10.
  EXPECT_EQ(l[2].id, "doom-tower-boss");
  EXPECT_EQ(l[2].mode, LineMode::Replay);
  EXPECT_EQ(l[2].stage, 20u);
  EXPECT_EQ(l[3].stage, 1u);
  EXPECT_EQ(l[3].mode, LineMode::Replay);
  // Not staged: stage 0, no steps down or up; an id not of the base's form is replaced.
  EXPECT_EQ(l[4].id, "clan-boss");
  EXPECT_EQ(l[4].stage, 0u);
  EXPECT_EQ(l[4].down_after, 0u);
  EXPECT_FALSE(l[4].target);
  // A task-bound kind takes the task's id; gems only where the kind has them.
  EXPECT_EQ(l[5].id, "arena-classic");
  EXPECT_EQ(l[5].gems, 500u);
  EXPECT_EQ(l[5].stage, 0u);
  // An id of another target's base is not kept; clashes are numbered.
  EXPECT_EQ(l[6].id, "dungeon-minotaur");
  EXPECT_EQ(l[6].stage, 15u);
  EXPECT_EQ(l[7].id, "dungeon-dragon-2");
  EXPECT_EQ(l[8].id, "hydra");
}

TEST_F(RoutineSet, RefusedLinesWriteNothing) {
  ASSERT_TRUE(set(j(R"({"lines": [{"kind": "clan-boss"}], "skip_list": ["a"]})")));
  const std::string stored = file("acc-0123456789abcdef.json");
  const std::string settings_before = file("settings.json");
  struct Refused {
    const char* patch;
    const char* message;
  };
  std::string sixteen = R"({"lines": [)";
  for (int i = 0; i < 16; ++i) sixteen += std::string(i ? "," : "") + R"({"kind": "clan-boss"})";
  sixteen += "]}";
  const Refused refused[] = {
      {R"({"lines": {}})", "бои: invalid type: map, expected a sequence"},
      {R"({"lines": [{"start_h": 256}]})", "бои: invalid value: integer `256`, expected u8"},
      {sixteen.c_str(), "не больше 15 строк боёв"},
      {R"({"lines": [{"kind": "boss"}]})", "неизвестный вид боя «boss»"},
      {R"({"lines": [{"kind": "hydra", "on": true}]})", "«Гидра» ещё не готово"},
      {R"({"lines": [{"kind": "dungeon", "target": "moon"}]})", "«Подземелье»: неизвестная цель «moon»"},
      {R"({"lines": [{"kind": "campaign", "difficulty": "ultra"}]})", "«Кампания»: неизвестная сложность «ultra»"},
      {R"({"lines": [{"kind": "arena-tag"}, {"kind": "arena-tag"}]})", "«Групповая арена» уже есть в списке"},
      // Every check runs before anything is written: a good settings part
      // is not stored when the lines are refused.
      {R"({"settings": {"run_max_min": 60}, "lines": [{"kind": "boss"}]})", "неизвестный вид боя «boss»"},
      {R"({"settings": {"schedule": {"idle_min": "x"}}, "lines": []})",
       "расписание: invalid type: string \"x\", expected u32"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.patch);
    auto got = set(j(r.patch));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), r.message);
    EXPECT_EQ(file("acc-0123456789abcdef.json"), stored);
    EXPECT_EQ(file("settings.json"), settings_before);
  }
  EXPECT_EQ(routine_set(dir, catalog(), "0123", j("{}")).error(), "неизвестный аккаунт");
}

TEST_F(RoutineSet, LinesSwitchedOnAgainLoseTodaysFailures) {
  AccountCfg before;
  before.day.key = "2024-05-01";
  for (const char* id : {"clan-boss", "dungeon-dragon", "iron-twins"}) {
    before.day.lines[id].fails = 2;
    before.day.tasks[id].fails = 2;
    before.day.tasks[id].off = true;
  }
  LineCfg was_on;
  was_on.id = "dungeon-dragon";
  was_on.kind = "dungeon";
  was_on.on = true;
  before.lines = std::vector<LineCfg>{was_on};
  ASSERT_TRUE(save_account_cfg(dir, AK, before));
  ASSERT_TRUE(
      set(j(R"({"lines": [{"kind": "clan-boss", "on": true}, {"kind": "dungeon", "target": "dragon", "on": true},
                                   {"kind": "iron-twins"}]})")));
  auto cfg = account();
  EXPECT_EQ(cfg.day.lines.at("clan-boss").fails, 0u);
  EXPECT_FALSE(cfg.day.tasks.at("clan-boss").off);
  EXPECT_EQ(cfg.day.lines.at("dungeon-dragon").fails, 2u);  // it was on already
  EXPECT_TRUE(cfg.day.tasks.at("dungeon-dragon").off);
  EXPECT_EQ(cfg.day.lines.at("iron-twins").fails, 2u);  // off
}

TEST_F(RoutineSet, OtherMembersAndNonObjectPatches) {
  ASSERT_TRUE(set(j(R"({"skip_list": [" a ", 1, "b"], "lines": [], "junk": 1})")));
  auto cfg = account();
  EXPECT_EQ(cfg.skip_list, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(cfg.lines);
  EXPECT_TRUE(cfg.lines->empty());
  const std::string stored = file("acc-0123456789abcdef.json");
  for (const char* patch : {"null", "[]", "\"x\"", R"({"skip_list": "x", "settings": 5})"}) {
    ASSERT_TRUE(set(j(patch))) << patch;
    EXPECT_EQ(file("acc-0123456789abcdef.json"), stored);
  }
  EXPECT_EQ(load_routine_settings(dir), RoutineSettings{});
}

TEST_F(RoutineSet, LineResetBringsTheDayToToday) {
  AccountCfg before;
  before.day.key = "2024-05-01";
  before.day.runs = 4;
  before.day.lines["x"].battles = 3;
  ASSERT_TRUE(save_account_cfg(dir, AK, before));
  ASSERT_TRUE(routine_line_reset(dir, AK, "x", "2024-05-02"));
  auto cfg = account();
  DayState fresh;
  fresh.key = "2024-05-02";
  EXPECT_EQ(cfg.day, fresh);

  cfg.day.lines["x"].battles = 3;
  cfg.day.lines["y"].battles = 1;
  cfg.day.tasks["x"].fails = 1;
  cfg.day.tasks["x"].off = true;
  cfg.day.tasks["x"].runs = 5;
  ASSERT_TRUE(save_account_cfg(dir, AK, cfg));
  ASSERT_TRUE(routine_line_reset(dir, AK, "x", "2024-05-02"));
  cfg = account();
  EXPECT_FALSE(cfg.day.lines.contains("x"));
  EXPECT_TRUE(cfg.day.lines.contains("y"));
  EXPECT_EQ(cfg.day.tasks.at("x").runs, 5u);
  EXPECT_EQ(cfg.day.tasks.at("x").fails, 0u);
  EXPECT_FALSE(cfg.day.tasks.at("x").off);
  EXPECT_EQ(routine_line_reset(dir, "x", "x", "2024-05-02").error(), "неизвестный аккаунт");
}

// A run saves its counters while the page stores changes: each save reads
// the file afresh under the files' lock, so neither undoes the other.
TEST_F(RoutineSet, ARunsSaveAndRoutineSetRacingKeepBothChanges) {
  constexpr int ROUNDS = 200;
  ASSERT_TRUE(set(j(R"({"lines": []})")));
  std::atomic<bool> go = false;
  std::thread run([&] {
    while (!go) std::this_thread::yield();
    for (int i = 1; i <= ROUNDS; ++i) {
      auto saved = update_account_cfg(dir, AK, [i](AccountCfg& c) -> std::expected<void, std::string> {
        c.day.key = "2024-05-02";
        c.day.runs = static_cast<std::uint32_t>(i);
        c.day.lines["run-" + std::to_string(i)].battles = 1;
        return {};
      });
      ASSERT_TRUE(saved) << saved.error();
    }
  });
  go = true;
  for (int i = 1; i <= ROUNDS; ++i) {
    Json patch = {{"skip_list", Json::array({"s" + std::to_string(i)})}, {"tasks", {{"mail", {{"on", i % 2 == 0}}}}}};
    auto r = set(patch);
    ASSERT_TRUE(r) << r.error();
  }
  run.join();
  const auto cfg = account();
  EXPECT_EQ(cfg.day.runs, static_cast<std::uint32_t>(ROUNDS));
  EXPECT_EQ(cfg.day.lines.size(), static_cast<std::size_t>(ROUNDS));
  EXPECT_EQ(cfg.skip_list, std::vector<std::string>{"s" + std::to_string(ROUNDS)});
  EXPECT_EQ(cfg.tasks.at("mail").on, true);
}

}  // namespace
}  // namespace qz::app::routine
