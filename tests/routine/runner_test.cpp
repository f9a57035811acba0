// The executor, the task runner and the battle-line runner against a scripted
// world (tests/routine/fake_env.h) and the compiled-in catalog: the order of
// the items, what memory confirms, the day's counters and limits, stops.
#include <gtest/gtest.h>

#include "src/routine/executor.h"
#include "tests/routine/fake_env.h"

namespace qz::app::routine {
namespace {

using test::battles;
using test::FakeEnv;
using test::T0;

class RoutineRunners : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = load_routine_catalog();
    ASSERT_TRUE(loaded) << loaded.error();
    cat = std::move(*loaded);
    fresh();
  }

  // A new account and world (for cases in a loop).
  void fresh() {
    env = FakeEnv{};
    account = AccountCfg{};
    settings = RoutineSettings{};
    aspect_ok = true;
    progress.clear();
    account.lines = std::vector<LineCfg>{};
    env.set("account.id_hash", test::id_hash_for("0123456789abcdef"));
    env.set("resources.energy", 100);
    env.set("resources.gems", 500);
    env.set("mail.with_prize", 3);
    env.set("quests.periodic.daily.claimable", 5);
    env.set("playtime.ready", 1);
    // The game empties what a program collected.
    env.handlers["mail"] = [this](const Program&, const Json&) { return collected("mail.with_prize"); };
    env.handlers["quests"] = [this](const Program&, const Json&) {
      return collected("quests.periodic.daily.claimable");
    };
    env.handlers["playtime"] = [this](const Program&, const Json&) { return collected("playtime.ready"); };
  }

  ProgramResult collected(const std::string& path) {
    env.set(path, 0);
    ProgramResult r;
    r.taps = 2;
    return r;
  }

  RunSummary run(RunRequest request = {}) {
    if (request.trigger.empty()) request.trigger = "button";
    request.aspect_ok = aspect_ok;
    RunContext context{cat.catalog, cat.programs, settings};
    return run_routine_tasks(env, context, account, request,
                             [this](const RoutineProgress& p) { progress.push_back(p); });
  }

  RunRequest only(std::vector<std::string> ids, bool dry = false) {
    RunRequest r;
    r.only = std::move(ids);
    r.dry = dry;
    return r;
  }

  const TaskResult& result(const RunSummary& s, const std::string& id) {
    for (const auto& r : s.tasks)
      if (r.id == id) return r;
    throw std::runtime_error("no result " + id);
  }

  long programs_run(const std::string& id) {
    const auto ids = env.program_ids();
    return std::count(ids.begin(), ids.end(), id);
  }

  std::vector<std::string> texts(const std::string& kind) {
    std::vector<std::string> out;
    for (const auto& p : progress)
      if (p.kind == kind) out.push_back(p.text);
    return out;
  }

  LineCfg dungeon_line() {
    LineCfg line;
    line.id = "dungeon-dragon";
    line.kind = "dungeon";
    line.target = "dragon";
    line.difficulty = "normal";
    line.on = true;
    line.stage = 10;
    line.max_battles = 0;
    line.max_defeats = 0;
    return line;
  }

  // Only this line, no collect task.
  RunSummary run_line_only(const LineCfg& line, bool dry = false) {
    account.lines = std::vector<LineCfg>{line};
    return run(only({line.id}, dry));
  }

  RoutineCatalog cat;
  RoutineSettings settings;
  AccountCfg account;
  FakeEnv env;
  bool aspect_ok = true;
  std::vector<RoutineProgress> progress;
};

// The stage id of a dragon's lair battle: region 206, normal (9), floor.
std::uint64_t dragon(std::uint32_t floor) { return 206 * 10'000 + 9'000 + floor; }

TEST_F(RoutineRunners, CollectTasksRunInRandomOrderWithTheCompanionLastAndAreConfirmedByMemory) {
  for (bool reverse : {false, true}) {
    SCOPED_TRACE(reverse);
    fresh();
    progress.clear();
    env.reverse_shuffle = reverse;
    const RunSummary s = run();
    const std::vector<std::string> first =
        reverse ? std::vector<std::string>{"quests", "mail"} : std::vector<std::string>{"mail", "quests"};
    EXPECT_EQ(env.program_ids(), (std::vector<std::string>{"nav-home", first[0], "nav-home", first[1], "nav-home",
                                                           "playtime", "nav-home"}));
    ASSERT_EQ(s.tasks.size(), 3u);
    EXPECT_EQ(s.tasks[2].id, "playtime");
    for (const auto& [id, count] : {std::pair{"mail", 3}, {"quests", 5}, {"playtime", 1}}) {
      const TaskResult& r = result(s, id);
      EXPECT_EQ(r.state, TaskState::Done) << id;
      EXPECT_EQ(r.count, static_cast<std::uint64_t>(count));
      EXPECT_EQ(r.before, count);
      EXPECT_EQ(r.after, 0);
      EXPECT_EQ(r.note, "забрано " + std::to_string(count));
      EXPECT_EQ(r.taps, 3u);  // one home, two of the program
      EXPECT_EQ(account.day.tasks[id].verified, 1u);
      EXPECT_EQ(account.day.tasks[id].count, count);
    }
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.memory);
    EXPECT_EQ(s.taps, 10u);  // three items and the final way home
    EXPECT_EQ(account.day.runs, 1u);
    EXPECT_EQ(account.day.ms, s.ms);
    EXPECT_EQ(account.day.key, "2024-05-01");
    EXPECT_EQ(texts("info").front(), "рутина: задач 3, боёв 0");
    EXPECT_EQ(progress.back().kind, "done");
    EXPECT_EQ(progress.back().text,
              reverse ? "готово: quests 5 · mail 3 · playtime 1" : "готово: mail 3 · quests 5 · playtime 1");
  }
}

TEST_F(RoutineRunners, WhatMemorySaysAfterACollectTaskDecidesItsState) {
  struct Case {
    const char* name;
    std::function<void(FakeEnv&)> program;  // what the game does when mail runs
    TaskState state;
    const char* note;
    std::size_t readings;
  };
  const std::vector<Case> cases = {
      {"emptied", [](FakeEnv& e) { e.set("mail.with_prize", 0); }, TaskState::Done, "забрано 3", 1},
      {"unchanged", [](FakeEnv&) {}, TaskState::Unverified, "счётчик в памяти не изменился", 8},
      {"unreadable", [](FakeEnv& e) { e.counters.reset(); }, TaskState::Unverified,
       "память после прогона не прочиталась", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    env.handlers["mail"] = [&](const Program&, const Json&) {
      c.program(env);
      return ProgramResult{};
    };
    env.sleeps.clear();
    const RunSummary s = run(only({"mail"}));
    const TaskResult& r = result(s, "mail");
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.note, c.note);
    // The readings: 1.5 s before the first, 1 s before each later one.
    std::vector<std::uint64_t> waits(env.sleeps.begin(), env.sleeps.begin() + c.readings);
    std::vector<std::uint64_t> expected(c.readings, 1000);
    expected[0] = 1500;
    EXPECT_EQ(waits, expected);
    const TaskDay& day = account.day.tasks["mail"];
    EXPECT_EQ(day.runs, 1u);
    EXPECT_EQ(day.off, c.state == TaskState::Unverified);
    if (c.state == TaskState::Unverified) {
      EXPECT_EQ(day.note, std::string("не подтверждено: ") + c.note);
    }
  }
}

TEST_F(RoutineRunners, TasksWithoutWorkOrWithoutACounterAreSkippedOrLeftUnchecked) {
  env.set("mail.with_prize", 0);
  env.set("quests.periodic.daily.claimable", 0);
  account.tasks["missions"].on = true;
  const RunSummary s = run();
  EXPECT_EQ(result(s, "mail").state, TaskState::Skipped);
  EXPECT_EQ(result(s, "mail").note, "нечего забирать");
  EXPECT_EQ(result(s, "quests").note, "нечего забирать");
  const TaskResult& missions = result(s, "missions");
  EXPECT_EQ(missions.state, TaskState::Unchecked);
  EXPECT_EQ(missions.note, "без проверки памятью");
  EXPECT_EQ(missions.before, std::nullopt);
  // The companion rides along once missions ran.
  EXPECT_EQ(result(s, "playtime").state, TaskState::Done);
  EXPECT_EQ(programs_run("mail"), 0);
}

TEST_F(RoutineRunners, TheCompanionNeverTravelsAlone) {
  env.set("mail.with_prize", 0);
  env.set("quests.periodic.daily.claimable", 0);
  RunSummary s = run();
  EXPECT_EQ(result(s, "playtime").state, TaskState::Skipped);
  EXPECT_EQ(result(s, "playtime").note, "собирается вместе с почтой и заданиями, отдельно не запускается");
  EXPECT_TRUE(env.calls.empty());
  EXPECT_EQ(progress.back().text, "готово: собирать было нечего");  // and no way home at the end

  s = run(only({"playtime"}));
  EXPECT_EQ(result(s, "playtime").state, TaskState::Done);
}

TEST_F(RoutineRunners, TwoFailuresInADaySwitchATaskOffAndThreeInARunPauseTheAccount) {
  env.handlers["mail"] = [](const Program&, const Json&) {
    ProgramResult r;
    r.error = "не найдено «Забрать все» (экран почты)";
    return r;
  };
  RunSummary s = run(only({"mail"}));
  EXPECT_EQ(result(s, "mail").state, TaskState::Failed);
  EXPECT_EQ(result(s, "mail").note, "не найдено «…» (…)");
  EXPECT_EQ(account.day.tasks["mail"].fails, 1u);
  EXPECT_FALSE(account.day.tasks["mail"].off);
  EXPECT_TRUE(s.ok);  // a failed item does not end the run
  EXPECT_EQ(texts("info").back(), "следующая задача начнётся с главного экрана");

  run(only({"mail"}));
  EXPECT_TRUE(account.day.tasks["mail"].off);
  EXPECT_EQ(account.day.tasks["mail"].note, "два сбоя подряд");
  s = run(only({"mail"}));
  EXPECT_EQ(result(s, "mail").state, TaskState::Off);
  EXPECT_EQ(result(s, "mail").note, "выключено до завтра: два сбоя подряд");

  // Three failures in one run: the account waits for the button.
  fresh();
  for (const char* id : {"mail", "quests", "playtime"})
    env.handlers[id] = [](const Program&, const Json&) {
      ProgramResult r;
      r.error = "сбой";
      return r;
    };
  s = run(RunRequest{.trigger = "idle", .only = std::nullopt});
  EXPECT_EQ(s.error, "три сбоя за прогон — рутина остановлена; расписание ждёт запуска вручную");
  EXPECT_TRUE(account.paused);
  EXPECT_EQ(env.program_ids().back(), "nav-home");  // the way home still runs
  EXPECT_EQ(progress.back().kind, "stop");
  // A run by the button that ends well lifts the pause.
  fresh();
  account.paused = true;
  EXPECT_TRUE(run().ok);
  EXPECT_FALSE(account.paused);
}

TEST_F(RoutineRunners, RefusalsBeforeAnyItemBookNothing) {
  env.battle = true;
  RunSummary s = run();
  EXPECT_EQ(s.error, "идёт бой — рутина не начинается во время боя");
  EXPECT_FALSE(s.ok);
  EXPECT_TRUE(s.tasks.empty());
  EXPECT_EQ(env.reads, 0);
  EXPECT_EQ(account.day.runs, 0u);

  env.battle = false;
  settings.day_max_min = 5;  // clamped to 10 minutes
  account.day.key = "2024-05-01";
  account.day.ms = 600'000;
  s = run();
  EXPECT_EQ(s.error, "на сегодня лимит автоматизации исчерпан (10 мин)");
  EXPECT_EQ(account.day.runs, 0u);
  EXPECT_EQ(progress.back().kind, "stop");
  s = run(only({"mail"}, true));  // a check run looks anyway
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(result(s, "mail").state, TaskState::Dry);
}

TEST_F(RoutineRunners, AStopOrAVanishedGameEndsTheRunWithoutTheWayHome) {
  struct Case {
    const char* error;
    bool gone;  // the game stays away: the next item's way home fails too
  };
  for (const Case& c : {Case{"остановлено", false}, Case{"остановлено: мышь сдвинута", false},
                        Case{"окно игры свёрнуто", true}, Case{"игра не запущена", true}}) {
    SCOPED_TRACE(c.error);
    fresh();
    progress.clear();
    account.paused = true;
    account.interrupted = 5;
    env.handlers["mail"] = [&](const Program&, const Json&) {
      if (c.gone) env.fail_all = c.error;
      ProgramResult r;
      r.error = c.error;
      return r;
    };
    const RunSummary s = run(only({"mail", "quests"}));
    if (c.gone) {
      EXPECT_EQ(s.error, "не удалось выйти на главный экран — рутина остановлена (" + std::string(c.error) + ")");
      EXPECT_EQ(env.program_ids(), (std::vector<std::string>{"nav-home", "mail", "nav-home"}));
      EXPECT_EQ(account.interrupted, env.clock_ms);
    } else {
      EXPECT_EQ(s.error, c.error);
      EXPECT_EQ(env.program_ids(), (std::vector<std::string>{"nav-home", "mail"}));
      EXPECT_EQ(account.interrupted, 0u);
    }
    EXPECT_EQ(progress.back().kind, "stop");
    EXPECT_TRUE(account.paused);  // a button run with an error keeps the pause
    EXPECT_EQ(account.day.runs, 1u);
  }
}

TEST_F(RoutineRunners, OnlyNamesTheItemsOfARunWhateverTheirSwitches) {
  LineCfg line = dungeon_line();
  line.on = false;
  account.lines = std::vector<LineCfg>{line};
  account.tasks["mail"].on = false;
  env.handlers["line-dungeon-dragon"] = [this](const Program&, const Json&) {
    env.set("resources.energy", 90);
    return battles({1}, {dragon(10)});
  };
  const RunSummary s = run(only({"mail", "dungeon-dragon"}));
  ASSERT_EQ(s.tasks.size(), 2u);
  EXPECT_EQ(s.tasks[0].id, "mail");
  EXPECT_EQ(s.tasks[1].id, "dungeon-dragon");
  EXPECT_EQ(s.tasks[1].state, TaskState::Done);
}

TEST_F(RoutineRunners, ACheckRunLooksAtEverythingAndCountsNothing) {
  account.day.key = "2024-05-01";
  account.day.tasks["mail"].off = true;
  settings.day_max_min = 10;
  account.day.ms = 10 * 60'000;
  LineCfg line = dungeon_line();
  account.lines = std::vector<LineCfg>{line};
  const AccountCfg before = account;
  const RunSummary s = run(RunRequest{.trigger = {}, .only = std::nullopt, .dry = true});
  EXPECT_TRUE(s.ok);
  for (const auto& r : s.tasks) EXPECT_EQ(r.state, TaskState::Dry) << r.id;
  EXPECT_EQ(result(s, "mail").note, "по памяти есть работа: 3");
  EXPECT_EQ(result(s, "dungeon-dragon").note, "по памяти energy = 100, запас 0; Логово дракона · Обычный · этап 10");
  EXPECT_EQ(programs_run("line-dungeon-dragon"), 1);
  for (const auto& call : env.calls) EXPECT_EQ(call.options.at("dry_run"), true) << call.id;
  EXPECT_EQ(account.day, before.day);
  EXPECT_EQ(progress.front().text, "[проверка] рутина: задач 3, боёв 1");
  EXPECT_EQ(progress.back().text, "проверка без нажатий: просмотрено задач 4, остальные пропущены (подробности выше)");
  for (auto s : env.sleeps) EXPECT_NE(s, 900u);
}

TEST_F(RoutineRunners, ArenaLinesRunTheArenaTaskAndCheckTheTokens) {
  struct Case {
    std::int64_t before, after;
    std::vector<std::uint8_t> outcomes;
    std::uint32_t bought;
    TaskState state;
    std::string note;
  };
  const std::vector<Case> cases = {
      {10, 4, {1, 1, 0, 1, 0, 1}, 0, TaskState::Done, "боёв 6: побед 4, поражений 2"},
      {10, 4, {1, 1, 1, 1, 1, 1, 1, 1}, 0, TaskState::Unverified, "жетонов списано 6, боёв 8 — не сходится"},
      {10, 5, {1, 1, 1, 1, 1, 1}, 0, TaskState::Done, "боёв 6: побед 6, поражений 0"},  // one not charged
      {2, 0, {1, 1, 1, 1}, 2, TaskState::Done, "боёв 4: побед 4, поражений 0"},         // two bought
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    fresh();
    env.set("resources.arena_tokens", c.before);
    LineCfg line;
    line.id = "arena-classic";
    line.kind = "arena-classic";
    line.on = true;
    line.max_battles = 0;
    line.max_defeats = 3;
    account.lines = std::vector<LineCfg>{line};
    env.handlers["arena-classic"] = [&](const Program&, const Json& options) {
      EXPECT_EQ(options.at("max_battles"), std::min<std::int64_t>(c.before, 50));
      EXPECT_EQ(options.at("max_losses"), 3);
      EXPECT_EQ(options.at("gems_mode"), false);
      env.set("resources.arena_tokens", c.after);
      auto r = battles(c.outcomes);
      r.statistics->counters.tokens_bought = c.bought;
      return r;
    };
    const RunSummary s = run(only({"arena-classic"}));
    const TaskResult& r = result(s, "arena-classic");
    EXPECT_EQ(r.kind, "arena-classic");
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.note, c.note);
    EXPECT_EQ(env.program_ids(),
              (std::vector<std::string>{"nav-home", "nav-arena-classic", "arena-classic", "nav-home"}));
    const LineDay& day = account.day.lines["arena-classic"];
    EXPECT_EQ(day.battles, c.outcomes.size());
    EXPECT_EQ(day.spent, c.before - c.after);
    EXPECT_EQ(day.done, std::count(c.outcomes.begin(), c.outcomes.end(), 0) >= 3);
  }
  fresh();
  env.set("resources.arena_tokens", 0);
  LineCfg line;
  line.id = line.kind = "arena-classic";
  line.on = true;
  account.lines = std::vector<LineCfg>{line};
  const RunSummary s = run(only({"arena-classic"}));
  EXPECT_EQ(result(s, "arena-classic").state, TaskState::Skipped);
  EXPECT_EQ(result(s, "arena-classic").note, "жетонов нет");
  EXPECT_TRUE(env.calls.empty());
}

TEST_F(RoutineRunners, AStageLineStepsUpAndDownAndComesBack) {
  LineCfg line = dungeon_line();
  line.mode = LineMode::Next;
  line.down_after = 2;
  line.up_after = 2;
  // Each program run: the outcomes at the stage it was sent to.
  std::vector<std::vector<std::uint8_t>> script = {{1}, {0, 0}, {1, 1}, {}};
  std::vector<std::uint32_t> floors, stop_wins, stop_losses;
  std::size_t call = 0;
  env.handlers["line-dungeon-dragon"] = [&](const Program& p, const Json&) {
    const auto& pve = std::get<automation::PveStep>(p.steps.back());
    floors.push_back(pve.floor);
    stop_wins.push_back(pve.stop_wins);
    stop_losses.push_back(pve.stop_losses);
    std::vector<std::uint64_t> stages(script[call].size(), dragon(pve.floor));
    env.set("resources.energy", 100 - 8 * static_cast<int>(call + 1));
    return battles(script[call++], stages);
  };
  const RunSummary s = run_line_only(line);
  EXPECT_EQ(floors, (std::vector<std::uint32_t>{10, 11, 10, 11}));
  // At the ceiling in "next" one win opens the next stage; below it up_after wins climb back.
  EXPECT_EQ(stop_wins, (std::vector<std::uint32_t>{1, 1, 2, 1}));
  EXPECT_EQ(stop_losses, (std::vector<std::uint32_t>{2, 2, 2, 2}));
  const LineDay& day = account.day.lines["dungeon-dragon"];
  EXPECT_EQ(day.stage, 11u);
  EXPECT_EQ(day.top, 11u);
  EXPECT_EQ(day.battles, 5u);
  EXPECT_EQ(day.wins, 3u);
  EXPECT_EQ(day.losses, 2u);
  EXPECT_EQ(texts("info"), (std::vector<std::string>{"рутина: задач 0, боёв 1", "дальше этап 11", "дальше этап 10",
                                                     "дальше этап 11"}));
  const TaskResult& r = result(s, "dungeon-dragon");
  EXPECT_EQ(r.state, TaskState::Done);
  EXPECT_EQ(r.note, "боёв 5: побед 3, поражений 2 · этап 11");
  EXPECT_EQ(r.stage, 11u);
  EXPECT_EQ(r.before, 100);
  EXPECT_EQ(r.after, 68);
  EXPECT_EQ(day.spent, 32);
  EXPECT_EQ(account.day.battles, 5u);

  // In "replay" the line never goes above its own stage.
  fresh();
  line.mode = LineMode::Replay;
  env.handlers["line-dungeon-dragon"] = [&](const Program& p, const Json&) {
    env.set("resources.energy", 90);
    return battles({1, 1, 1}, {dragon(std::get<automation::PveStep>(p.steps.back()).floor)});
  };
  run_line_only(line);
  EXPECT_EQ(current_stage(line, account.day.lines["dungeon-dragon"]), 10u);
  EXPECT_EQ(programs_run("line-dungeon-dragon"), 1);
}

TEST_F(RoutineRunners, LineLimitsEndTheLinesDay) {
  LineCfg line = dungeon_line();
  line.max_defeats = 3;
  env.handlers["line-dungeon-dragon"] = [&](const Program&, const Json&) {
    env.set("resources.energy", 70);
    return battles({0, 0, 0}, {dragon(10), dragon(10), dragon(10)});
  };
  RunSummary s = run_line_only(line);
  LineDay day = account.day.lines["dungeon-dragon"];
  EXPECT_TRUE(day.done);
  EXPECT_EQ(day.why, "поражений подряд: 3");
  EXPECT_EQ(result(s, "dungeon-dragon").note, "боёв 3: побед 0, поражений 3 · этап 10 · поражений подряд: 3");
  s = run_line_only(line);
  EXPECT_EQ(result(s, "dungeon-dragon").state, TaskState::Off);
  EXPECT_EQ(result(s, "dungeon-dragon").note, "до сброса дня: поражений подряд: 3");

  // The day's battles: what is left goes to the step, then the line is played out.
  fresh();
  line = dungeon_line();
  line.max_battles = 120;
  account.day.key = "2024-05-01";
  account.day.lines["dungeon-dragon"].battles = 100;
  std::uint32_t sent = 0;
  env.handlers["line-dungeon-dragon"] = [&](const Program& p, const Json&) {
    sent = std::get<automation::PveStep>(p.steps.back()).max_battles;
    env.set("resources.energy", 50);
    return battles(std::vector<std::uint8_t>(20, 1), std::vector<std::uint64_t>(20, dragon(10)), "max");
  };
  s = run_line_only(line);
  EXPECT_EQ(sent, 20u);
  EXPECT_EQ(account.day.lines["dungeon-dragon"].why, "сыграно боёв: 120");
  s = run_line_only(line);
  EXPECT_EQ(result(s, "dungeon-dragon").note, "до сброса дня: сыграно боёв: 120");
  line.max_battles = 0;
  account.day.lines["dungeon-dragon"] = {};
  run_line_only(line);
  EXPECT_EQ(sent, 100u);
}

TEST_F(RoutineRunners, AStageLineChecksTheStageAndTheFuelInMemory) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    TaskState state;
    std::string note;
    std::size_t programs;
  };
  LineCfg line = dungeon_line();
  const std::vector<Case> cases = {
      {"another region",
       [&] {
         env.handlers["line-dungeon-dragon"] = [&](const Program&, const Json&) {
           env.set("resources.energy", 90);
           return battles({1}, {2079010});
         };
       },
       TaskState::Done,
       "боёв 1: побед 1, поражений 0 · этап 10 · в памяти другой этап (2079010) — проверьте выбор этапа; строка "
       "выключена до сброса",
       1},
      {"energy at the reserve", [&] { line.reserve = 100; }, TaskState::Skipped,
       "нечем играть: energy по памяти 100, запас 100", 0},
      {"memory unreadable", [&] { env.counters.reset(); }, TaskState::Skipped,
       "бои — только когда помощник читает память игры (энергия, ключи, итог боя)", 0},
      {"game asks for energy",
       [&] {
         env.handlers["line-dungeon-dragon"] = [](const Program&, const Json&) {
           return battles({}, {}, "no_resource");
         };
       },
       TaskState::Done, "игра просит энергию или ключи — боёв не было", 1},
      {"energy not spent",
       [&] {
         env.handlers["line-dungeon-dragon"] = [](const Program&, const Json&) { return battles({1}, {dragon(10)}); };
       },
       TaskState::Unverified, "боёв 1: побед 1, поражений 0 · этап 10 — energy в памяти не уменьшился", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    line = dungeon_line();
    c.arrange();
    const RunSummary s = run_line_only(line);
    const TaskResult& r = result(s, "dungeon-dragon");
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.note, c.note);
    EXPECT_EQ(programs_run("line-dungeon-dragon"), static_cast<long>(c.programs));
  }
  EXPECT_EQ(account.day.lines["dungeon-dragon"].fails, 1u);
}

TEST_F(RoutineRunners, EightProgramRunsEndALineWhateverTheStageCouldStillDo) {
  LineCfg line = dungeon_line();
  line.mode = LineMode::Next;
  int energy = 100;
  env.handlers["line-dungeon-dragon"] = [&](const Program& p, const Json&) {
    energy -= 8;
    env.set("resources.energy", energy);
    return battles({1}, {dragon(std::get<automation::PveStep>(p.steps.back()).floor)});
  };
  run_line_only(line);
  EXPECT_EQ(programs_run("line-dungeon-dragon"), 8);
  EXPECT_EQ(account.day.lines["dungeon-dragon"].stage, 18u);
}

TEST_F(RoutineRunners, ALineWaitsForItsStartHour) {
  LineCfg line = dungeon_line();
  line.start_h = 7;
  env.clock_ms = T0 - 3 * 3'600'000 - 1'800'000;  // 06:30 UTC
  const RunSummary s = run_line_only(line);
  EXPECT_EQ(result(s, "dungeon-dragon").state, TaskState::Skipped);
  EXPECT_EQ(result(s, "dungeon-dragon").note, "начнётся не раньше 07:00 UTC");
}

TEST_F(RoutineRunners, BattlesFoughtBeforeAFailedWayHomeStayCounted) {
  LineCfg line = dungeon_line();
  line.mode = LineMode::Next;
  line.max_battles = 3;
  int homes = 0;
  env.handlers["nav-home"] = [&](const Program&, const Json&) {
    ProgramResult r;
    if (++homes == 2) r.error = "нет главного экрана";
    return r;
  };
  env.handlers["line-dungeon-dragon"] = [&](const Program&, const Json&) {
    env.set("resources.energy", 90);
    return battles({1}, {dragon(10)});
  };
  const RunSummary s = run_line_only(line);
  EXPECT_EQ(s.error, "не удалось выйти на главный экран — рутина остановлена (нет главного экрана)");
  const LineDay day = account.day.lines["dungeon-dragon"];
  EXPECT_EQ(day.battles, 1u);
  EXPECT_EQ(account.day.battles, 1u);
  EXPECT_EQ(result(s, "dungeon-dragon").battles, 1u);
  // The next run sends only the one battle left.
  fresh();
  account.day.key = "2024-05-01";
  account.day.lines["dungeon-dragon"] = day;
  std::uint32_t sent = 0;
  env.handlers["line-dungeon-dragon"] = [&](const Program& p, const Json&) {
    sent = std::get<automation::PveStep>(p.steps.back()).max_battles;
    return battles({});
  };
  run_line_only(line);
  EXPECT_EQ(sent, 2u);
}

TEST_F(RoutineRunners, KindsThatAreUnknownOrNotReadyAreRecordedNotRun) {
  LineCfg unknown;
  unknown.id = "x";
  unknown.kind = "nothing";
  unknown.on = true;
  LineCfg hydra;
  hydra.id = "hydra";
  hydra.kind = "hydra";
  hydra.on = true;
  account.lines = std::vector<LineCfg>{unknown, hydra};
  const RunSummary s = run(only({"x", "hydra"}));
  EXPECT_EQ(result(s, "x").state, TaskState::Failed);
  EXPECT_EQ(result(s, "x").note, "неизвестный вид боя");
  EXPECT_EQ(result(s, "hydra").state, TaskState::Locked);
  EXPECT_EQ(result(s, "hydra").note, "ещё не готово");
  EXPECT_TRUE(env.calls.empty());
}

TEST_F(RoutineRunners, CoordinateTapsNeedASixteenByTenWindow) {
  aspect_ok = false;
  const RunSummary s = run(only({"mail", "quests"}));
  EXPECT_EQ(result(s, "mail").state, TaskState::Off);
  EXPECT_EQ(result(s, "mail").note, "окно игры не 16:10 — значки по координатам не попадут; поменяйте размер окна");
  EXPECT_EQ(result(s, "quests").state, TaskState::Done);  // the quests program taps captions only
}

}  // namespace
}  // namespace qz::app::routine
