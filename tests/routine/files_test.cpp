// The routine's three stores: settings.json, acc-<ak>.json and
// stats-<ak>.json. Exact bytes against Python, round trips, the readers'
// refusals, damaged files set aside, failed saves losing nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json.h"
#include "src/routine/account_cfg.h"
#include "src/routine/folder.h"
#include "src/routine/settings.h"
#include "src/routine/stats.h"
#include "tests/routine/routine_test_support.h"
#include "tests/routine/test_times.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_faults.h"

namespace qz::app::routine {
namespace {

using test_times::AK;
namespace fs = std::filesystem;
using core::Json;

AccountCfg rich_account() {
  AccountCfg c;
  c.tasks["quests"] = TaskCfg{true, Json::object()};
  c.tasks["mail"] = TaskCfg{std::nullopt, Json::parse(R"({"z": 1, "a": [true, null, "x"], "m": {"k": -3}})")};
  c.tasks["arena-classic"] = TaskCfg{false, Json::parse(R"({"max_battles": 12})")};
  c.skip_list = {"Ёжик", "tab\there", "quote \" and \\ slash", "ctl \x01\x1f end", "del \x7f"};
  c.day.key = "2024-05-02";
  c.day.runs = 3;
  c.day.ms = 18446744073709551615ull;
  c.day.battles = 4294967295u;
  c.day.tasks["quests"] = TaskDay{1, -7, 1, 0, 2, true, 3, 2, 1, 1714600000000ull, "сбой\nвторая строка"};
  LineDay ld;
  ld.battles = 9;
  ld.done = true;
  ld.why = "сыграно боёв: 9";
  ld.spent = -5;
  ld.note = "\b\f\r";
  c.day.lines["dungeon-dragon"] = ld;
  c.day.lines["clan-boss"] = LineDay{};
  c.windows_done["before-reset@2024-05-02"] = 1714602000000ull;
  c.windows_done["after-cb@2024-05-09"] = 1;
  c.last_idle_run = 42;
  c.paused = true;
  LineCfg a;
  a.id = "dungeon-dragon";
  a.kind = "dungeon";
  a.target = "dragon";
  a.difficulty = "hard";
  a.on = true;
  a.mode = LineMode::Next;
  a.stage = 10;
  a.start_h = 0;
  LineCfg b;
  b.id = "clan-boss";
  b.kind = "clan-boss";
  b.start_h = 255;
  c.lines = std::vector<LineCfg>{a, b, LineCfg{}};
  c.interrupted = 1714601234567ull;
  return c;
}

Stats rich_stats() {
  Stats s;
  StatDay d;
  d.runs = 2;
  d.ms = 120000;
  d.taps = 31;
  d.lines["dungeon-dragon"] = StatLine{2, 10, 7, 3, 90000, 60, 0};
  d.lines["arena-tag"] = StatLine{1, 5, 5, 0, 30000, 0, 100};
  d.tasks["mail"] = StatTask{1, 3, 1};
  d.res["energy"] = {60, 0};
  d.res["gems"] = {100, -9223372036854775807 - 1};
  s.days["2024-05-02"] = d;
  s.days["2024-05-01"] = StatDay{};
  return s;
}

// Every writer's text is Python's pretty form of the same values.
TEST(RoutineFiles, WritersMatchPythonPrettyJson) {
  qz::test::TempDir dir;
  RoutineSettings custom;
  custom.schedule.enabled = true;
  custom.schedule.windows = {{"a \"q\" Ё", WindowAnchor::ClanBoss, -2147483647 - 1, 4294967295u, true}};
  custom.run_max_min = 0;
  RoutineSettings empty_windows;
  empty_windows.schedule.windows.clear();
  const std::vector<std::string> texts = {
      write_routine_settings(RoutineSettings{}),
      write_routine_settings(custom),
      write_routine_settings(empty_windows),
      write_account_cfg(AccountCfg{}),
      write_account_cfg(rich_account()),
      write_stats(Stats{}),
      write_stats(rich_stats()),
  };
  auto oracle = testing::python_pretty(dir.path(), texts);
  ASSERT_TRUE(oracle) << "python3 failed";
  ASSERT_EQ(oracle->size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], (*oracle)[i]);
}

TEST(RoutineFiles, DefaultsAreWrittenInTheirExactForm) {
  EXPECT_EQ(write_account_cfg(AccountCfg{}),
            "{\n  \"tasks\": {},\n  \"skip_list\": [],\n  \"day\": {\n    \"key\": \"\",\n    \"runs\": 0,\n"
            "    \"ms\": 0,\n    \"battles\": 0,\n    \"tasks\": {},\n    \"lines\": {}\n  },\n"
            "  \"windows_done\": {},\n  \"last_idle_run\": 0,\n  \"paused\": false,\n  \"interrupted\": 0\n}");
  const std::string settings = write_routine_settings(RoutineSettings{});
  EXPECT_TRUE(settings.starts_with("{\n  \"schedule\": {\n    \"enabled\": false,\n    \"idle_min\": 10,\n"));
  EXPECT_NE(settings.find("      {\n        \"id\": \"before-reset\",\n        \"anchor\": \"day\",\n"
                          "        \"offset_min\": -90,\n        \"span_min\": 75,\n        \"on\": true\n      },"),
            std::string::npos);
  EXPECT_TRUE(settings.ends_with("    \"resume\": true\n  },\n  \"run_max_min\": 20,\n  \"day_max_min\": 90\n}"));
  EXPECT_EQ(write_stats(Stats{}), "{\n  \"days\": {}\n}");
}

TEST(RoutineFiles, AccountWriterOrdersMapsAndLeavesOutAbsentMembers) {
  const std::string text = write_account_cfg(rich_account());
  // Maps in byte order of their keys, whatever order they were made in.
  EXPECT_LT(text.find("\"arena-classic\": {"), text.find("\"mail\": {"));
  EXPECT_LT(text.find("\"mail\": {"), text.find("\"quests\": {"));
  EXPECT_LT(text.find("\"after-cb@2024-05-09\""), text.find("\"before-reset@2024-05-02\""));
  // opts keep their stored order; a task without a switch has opts alone.
  EXPECT_NE(text.find("\"mail\": {\n      \"opts\": {\n        \"z\": 1,\n        \"a\": ["), std::string::npos);
  // start_h 0 is written; target, difficulty and start_h of a line without them are not.
  EXPECT_NE(text.find("\"start_h\": 0"), std::string::npos);
  EXPECT_NE(text.find("      \"id\": \"\",\n      \"kind\": \"\",\n      \"on\": false,"), std::string::npos);
  EXPECT_NE(text.find("\"note\": \"сбой\\nвторая строка\""), std::string::npos);
  // lines sits between paused and interrupted.
  EXPECT_LT(text.find("\"paused\""), text.find("\"lines\": ["));
  EXPECT_LT(text.find("\"lines\": ["), text.find("\"interrupted\""));
}

TEST(RoutineFiles, RoundTrips) {
  qz::test::TempDir dir;
  RoutineSettings s;
  s.schedule.idle_any = true;
  s.schedule.windows.push_back({"x", WindowAnchor::ClanBoss, -720, 15, true});
  s.day_max_min = 600;
  ASSERT_TRUE(save_routine_settings(dir.path(), s));
  EXPECT_EQ(load_routine_settings(dir.path()), s);

  const AccountCfg cfg = rich_account();
  ASSERT_TRUE(save_account_cfg(dir.path(), AK, cfg));
  EXPECT_EQ(read_account_cfg(dir.path(), AK), cfg);

  AccountCfg no_lines = cfg;
  no_lines.lines.reset();
  ASSERT_TRUE(save_account_cfg(dir.path(), AK, no_lines));
  EXPECT_EQ(read_account_cfg(dir.path(), AK), no_lines);
  EXPECT_EQ(qz::test::read_file(dir.path() / "acc-0123456789abcdef.json").find("\"lines\": ["), std::string::npos);

  const Stats st = rich_stats();
  ASSERT_TRUE(update_stats_file(dir.path(), AK, 1714608000000ull, [&](Stats& x) { x = st; }));
  EXPECT_EQ(read_stats_file(dir.path(), AK), st);
  EXPECT_FALSE(fs::exists(dir.path() / "stats-0123456789abcdef.tmp"));
}

struct ReadCase {
  const char* name;
  const char* text;
  bool defaults;  // the whole document falls back to the defaults
};

TEST(RoutineFiles, SettingsReader) {
  qz::test::TempDir dir;
  EXPECT_EQ(load_routine_settings(dir.path() / "missing"), RoutineSettings{});
  const ReadCase cases[] = {
      {"only run_max_min", R"({"run_max_min": 30})", false},
      {"empty windows", R"({"schedule": {"windows": []}})", false},
      {"window without on",
       R"({"schedule": {"windows": [{"id": "w", "anchor": "day", "offset_min": 5, "span_min": 20}]}})", false},
      {"unknown keys", R"({"x": {"y": [1, {"z": null}]}, "schedule": {"q": 1}, "day_max_min": 91})", false},
      {"positional", R"([{"enabled": true}, 7])", false},
      {"window without span",
       R"({"run_max_min": 30, "schedule": {"windows": [{"id": "w", "anchor": "day", "offset_min": 5}]}})", true},
      {"anchor in capitals",
       R"({"run_max_min": 30, "schedule": {"windows": [{"id": "w", "anchor": "Day", "offset_min": 5, "span_min": 20}]}})",
       true},
      {"third anchor",
       R"({"schedule": {"windows": [{"id": "w", "anchor": "night", "offset_min": 5, "span_min": 20}]}})", true},
      {"idle_min -1", R"({"run_max_min": 30, "schedule": {"idle_min": -1}})", true},
      {"idle_min 2.5", R"({"schedule": {"idle_min": 2.5}})", true},
      {"idle_min 10.0", R"({"schedule": {"idle_min": 10.0}})", true},
      {"idle_min 2^32", R"({"schedule": {"idle_min": 4294967296}})", true},
      {"key twice", R"({"run_max_min": 30, "run_max_min": 31})", true},
      {"key twice in a window",
       R"({"schedule": {"windows": [{"id": "w", "id": "v", "anchor": "day", "offset_min": 5, "span_min": 20}]}})",
       true},
      {"byte-order mark", "\xEF\xBB\xBF{\"run_max_min\": 30}", true},
      {"text after the value", R"({"run_max_min": 30} x)", true},
      {"array too long", R"([{}, 1, 2, 3])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir.path() / "settings.json");
    ASSERT_TRUE(qz::test::write_file(dir.path() / "settings.json", c.text));
    const auto s = load_routine_settings(dir.path());
    if (c.defaults) {
      EXPECT_EQ(s, RoutineSettings{});
      continue;
    }
    EXPECT_NE(s, RoutineSettings{});
  }
  // A few values of the cases that read.
  qz::test::write_file(dir.path() / "settings.json", R"({"schedule": {"windows": []}, "run_max_min": 30})");
  auto s = load_routine_settings(dir.path());
  EXPECT_TRUE(s.schedule.windows.empty());
  EXPECT_EQ(s.run_max_min, 30u);
  EXPECT_EQ(s.day_max_min, 90u);
  EXPECT_TRUE(s.schedule.resume);
  qz::test::write_file(
      dir.path() / "settings.json",
      R"({"schedule": {"windows": [{"id": "w", "anchor": "clan_boss", "offset_min": -5, "span_min": 20}]}})");
  s = load_routine_settings(dir.path());
  ASSERT_EQ(s.schedule.windows.size(), 1u);
  EXPECT_EQ(s.schedule.windows[0], (Window{"w", WindowAnchor::ClanBoss, -5, 20, false}));
}

TEST(RoutineFiles, AccountReader) {
  qz::test::TempDir dir;
  const auto path = dir.path() / "acc-0123456789abcdef.json";
  const ReadCase cases[] = {
      {"only paused", R"({"paused": true})", false},
      {"empty lines", R"({"lines": []})", false},
      {"null lines", R"({"lines": null, "paused": true})", false},
      {"a bare line", R"({"lines": [{"kind": "dungeon"}]})", false},
      {"start_h 255", R"({"lines": [{"start_h": 255}]})", false},
      {"start_h null", R"({"lines": [{"start_h": null}], "paused": true})", false},
      {"windows_done twice", R"({"windows_done": {"a@1": 1, "a@1": 2}})", false},
      {"opts twice", R"({"tasks": {"mail": {"opts": {"k": 1, "j": 0, "k": 2}}}})", false},
      {"day maps twice", R"({"day": {"lines": {"x": {"wins": 1}, "x": {"wins": 2}}}})", false},
      {"positional document", R"([{}, ["a"], ["2024-05-01", 1], {}, 5, true, [], 9])", false},
      {"unknown members anywhere", R"({"zz": {"k": 1, "k": 2}, "day": {"q": 1}, "lines": [{"w": [1]}]})", false},
      {"mode in capitals", R"({"lines": [{"mode": "Next"}]})", true},
      {"third mode", R"({"lines": [{"mode": "loop"}]})", true},
      {"mode as a number", R"({"lines": [{"mode": 1}]})", true},
      {"last_idle_run 1.0", R"({"last_idle_run": 1.0})", true},
      {"last_idle_run 1e3", R"({"last_idle_run": 1e3})", true},
      {"last_idle_run -1", R"({"last_idle_run": -1})", true},
      {"start_h 256", R"({"lines": [{"start_h": 256}]})", true},
      {"start_h -1", R"({"lines": [{"start_h": -1}]})", true},
      {"paused twice", R"({"paused": true, "paused": true})", true},
      {"a line member twice", R"({"lines": [{"id": "a", "id": "b"}]})", true},
      {"positional too long", R"([{}, [], {}, {}, 0, false, null, 0, 1])", true},
      {"null where no null is allowed", R"({"skip_list": null})", true},
      {"count as text", R"({"day": {"tasks": {"mail": {"count": "3"}}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(qz::test::write_file(path, c.text));
    const auto cfg = read_account_cfg(dir.path(), AK);
    EXPECT_EQ(cfg == AccountCfg{}, c.defaults);
  }
  qz::test::write_file(path, R"({"lines": [{"kind": "dungeon"}], "windows_done": {"a@1": 1, "a@1": 2},
                                 "tasks": {"mail": {"on": null, "opts": {"k": 1, "j": 0, "k": 2}}}})");
  auto cfg = read_account_cfg(dir.path(), AK);
  ASSERT_TRUE(cfg.lines);
  ASSERT_EQ(cfg.lines->size(), 1u);
  LineCfg bare;
  bare.kind = "dungeon";
  EXPECT_EQ(cfg.lines->front(), bare);
  EXPECT_EQ(cfg.windows_done.at("a@1"), 2u);
  EXPECT_FALSE(cfg.tasks.at("mail").on);
  EXPECT_EQ(core::write_compact(cfg.tasks.at("mail").opts), R"({"k":2,"j":0})");
  qz::test::write_file(path, R"([{}, ["a"], ["2024-05-01", 1], {}, 5, true])");
  cfg = read_account_cfg(dir.path(), AK);
  EXPECT_EQ(cfg.skip_list, std::vector<std::string>{"a"});
  EXPECT_EQ(cfg.day.key, "2024-05-01");
  EXPECT_EQ(cfg.day.runs, 1u);
  EXPECT_EQ(cfg.last_idle_run, 5u);
  EXPECT_TRUE(cfg.paused);
  EXPECT_FALSE(cfg.lines);
}

TEST(RoutineFiles, StatsReader) {
  qz::test::TempDir dir;
  const auto path = dir.path() / "stats-0123456789abcdef.json";
  const ReadCase cases[] = {
      {"a line lacking fields", R"({"days": {"2024-05-01": {"lines": {"x": {"wins": 2}}}}})", false},
      {"a day key twice", R"({"days": {"2024-05-01": {"runs": 1}, "2024-05-01": {"runs": 2}}})", false},
      {"res with three numbers", R"({"days": {"2024-05-01": {"res": {"energy": [1, 2, 3]}}}})", true},
      {"res of floats", R"({"days": {"2024-05-01": {"res": {"energy": [1.5, 2]}}}})", true},
      {"negative runs", R"({"days": {"2024-05-01": {"runs": -1}}})", true},
      {"a record key twice", R"({"days": {"2024-05-01": {"runs": 1, "runs": 1}}})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(qz::test::write_file(path, c.text));
    EXPECT_EQ(read_stats_file(dir.path(), AK) == Stats{}, c.defaults);
  }
}

// A damaged file reads as the defaults, stays as it was until the next save,
// and that save keeps it aside before writing.
TEST(RoutineFiles, DamagedFilesAreSetAsideBeforeTheFirstSave) {
  qz::test::TempDir dir;
  struct Store {
    const char* file;
    std::function<std::expected<void, std::string>()> save;
  };
  const Store stores[] = {
      {"settings.json", [&] { return save_routine_settings(dir.path(), RoutineSettings{}); }},
      {"acc-0123456789abcdef.json", [&] { return save_account_cfg(dir.path(), AK, AccountCfg{}); }},
      {"stats-0123456789abcdef.json",
       [&] { return update_stats_file(dir.path(), AK, 0, [](Stats& s) { s.days["1970-01-01"].runs = 1; }); }},
  };
  for (const auto& s : stores) {
    SCOPED_TRACE(s.file);
    const std::string damaged = R"({"paused": true, "lines": [{"mode": "Next"}], "run_max_min": -3, "days": 7})";
    ASSERT_TRUE(qz::test::write_file(dir.path() / s.file, damaged));
    EXPECT_EQ(read_account_cfg(dir.path(), AK), AccountCfg{});
    EXPECT_EQ(qz::test::read_file(dir.path() / s.file), damaged);
    ASSERT_TRUE(s.save());
    EXPECT_EQ(qz::test::read_file(dir.path() / (std::string(s.file) + ".bad")), damaged);
    EXPECT_NE(qz::test::read_file(dir.path() / s.file), damaged);
    // A sound file is never set aside.
    ASSERT_TRUE(s.save());
    EXPECT_FALSE(fs::exists(dir.path() / (std::string(s.file) + ".bad-2")));
  }
}

// A file the reader cannot take whole (too large, or not a file) is never
// written over; a save that fails partway leaves the old file.
TEST(RoutineFiles, FailedSavesLoseNothing) {
  qz::test::TempDir dir;
  const auto acc = dir.path() / "acc-0123456789abcdef.json";
  AccountCfg stored;
  stored.paused = true;
  ASSERT_TRUE(save_account_cfg(dir.path(), AK, stored));
  const std::string before = qz::test::read_file(acc);
  // The temporary file's place taken by a folder; the writer running out of
  // room partway. A reader holding the file from before keeps its bytes.
  for (bool tmp_is_folder : {true, false}) {
    SCOPED_TRACE(tmp_is_folder ? "tmp is a folder" : "size cap");
    const auto tmp = dir.path() / "acc-0123456789abcdef.tmp";
    if (tmp_is_folder) fs::create_directories(tmp / "keep");
    const int held = ::open(acc.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    AccountCfg changed = stored;
    changed.skip_list = {"x"};
    std::expected<void, std::string> r;
    if (tmp_is_folder) {
      r = save_account_cfg(dir.path(), AK, changed);
    } else {
      qz::test::FileSizeCap cap(16);
      r = save_account_cfg(dir.path(), AK, changed);
    }
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().empty());
    EXPECT_EQ(qz::test::read_file(acc), before);
    EXPECT_EQ(qz::test::read_fd(held), before);
    ::close(held);
    fs::remove_all(tmp);
  }
  // A routine folder that is a file: the save answers the error.
  ASSERT_TRUE(qz::test::write_file(dir.path() / "plain", "x"));
  EXPECT_FALSE(save_routine_settings(dir.path() / "plain", RoutineSettings{}));
  // Too large to read: refused unread, never replaced.
  const std::string huge(9u << 20, ' ');
  ASSERT_TRUE(qz::test::write_file(acc, huge + "{}"));
  EXPECT_EQ(read_account_cfg(dir.path(), AK), AccountCfg{});
  EXPECT_FALSE(save_account_cfg(dir.path(), AK, stored));
  EXPECT_FALSE(update_account_cfg(dir.path(), AK, [](AccountCfg&) -> std::expected<void, std::string> { return {}; }));
  EXPECT_EQ(fs::file_size(acc), huge.size() + 2);
}

TEST(RoutineFiles, AccountKeysAreLowerCasedAndCheckedBeforeAnyPath) {
  qz::test::TempDir dir;
  AccountCfg c;
  c.paused = true;
  ASSERT_TRUE(save_account_cfg(dir.path(), "0123456789ABCDEF", c));
  EXPECT_TRUE(fs::exists(dir.path() / "acc-0123456789abcdef.json"));
  EXPECT_EQ(read_account_cfg(dir.path(), "0123456789abcdef"), c);
  EXPECT_EQ(read_account_cfg(dir.path(), "0123456789AbCdEf"), c);
  for (const char* bad : {"../../etc/passwd", "0123456789abcdeg", "0123456789abcde", "", "nomem/..", "NOMEM/"}) {
    SCOPED_TRACE(bad);
    auto r = save_account_cfg(dir.path(), bad, c);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "неизвестный аккаунт");
    EXPECT_FALSE(update_stats_file(dir.path(), bad, 0, [](Stats&) {}));
  }
  EXPECT_TRUE(save_account_cfg(dir.path(), "nomem", c));
  EXPECT_TRUE(fs::exists(dir.path() / "acc-nomem.json"));
  EXPECT_FALSE(update_stats_file(dir.path(), "nomem", 0, [](Stats&) {}));
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2u);
}

TEST(RoutineFiles, DayAndWindowHelpers) {
  DayState day;
  day.key = "2024-05-01";
  day.runs = 2;
  day.lines["x"].battles = 3;
  reset_day_if_new(day, "2024-05-01");
  EXPECT_EQ(day.runs, 2u);
  reset_day_if_new(day, "2024-05-02");
  DayState fresh;
  fresh.key = "2024-05-02";
  EXPECT_EQ(day, fresh);

  AccountCfg cfg;
  const std::uint64_t now = 1'000'000'000'000ull;
  cfg.windows_done = {{"a", now - 259'200'000}, {"b", now - 259'199'999}, {"c", now + 5}, {"d", 0}};
  prune_windows_done(cfg, now);
  EXPECT_EQ(cfg.windows_done.size(), 2u);
  EXPECT_TRUE(cfg.windows_done.contains("b"));
  EXPECT_TRUE(cfg.windows_done.contains("c"));
}

}  // namespace
}  // namespace qz::app::routine
