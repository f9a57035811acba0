// The run commands through the command table: consent, a run by the button
// on its own thread with the running flag held by its claim, stop, pause,
// switching automatic starts off, and the day log's reading.
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>

#include "core/flags.h"
#include "core/folders.h"
#include "src/routine/commands.h"
#include "src/routine/day_log.h"
#include "src/routine/settings.h"
#include "tests/routine/fake_env.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::routine {
namespace {

class RoutineCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    deps.events = &events;
    deps.dir = [this] { return folder; };
    deps.now_ms = [] { return test::T0; };
    deps.idle = &idle;
    deps.threads = &threads;
    deps.run = [this](const RunRequest& r) {
      requests.push_back(r);
      EXPECT_TRUE(core::ROUTINE_RUNNING.load());
      EXPECT_FALSE(core::ROUTINE_CANCEL.load());
      if (hold) hold->get_future().wait();
    };
  }
  void TearDown() override { clear(); }
  static void clear() {
    for (auto* f : {&core::ROUTINE_CANCEL, &core::ROUTINE_RUNNING, &core::ROUTINE_CONFIRMED, &core::CLICKER_PAUSED,
                    &core::CLICKER_STOP, &core::PROGRAM_RUNNING})
      f->store(false);
  }

  shell::Answer call(const std::string& name, Json args = Json::object()) {
    if (!table) {
      table = std::make_unique<shell::CommandTable>();
      register_routine_run_commands(*table, deps);
    }
    const shell::Command* command = table->find(name);
    if (!command) return std::unexpected("no command " + name);
    shell::Call c;
    c.command = name;
    c.args = std::move(args);
    return command->handler(c);
  }

  std::vector<Json> progress() {
    std::vector<Json> out;
    for (const auto& e : events.snapshot())
      if (e.event == "routine") out.push_back(e.payload);
    return out;
  }

  test::TempDir dir;
  std::optional<std::filesystem::path> folder = dir.path() / "routine";
  test::FakeClock clock;
  IdleTracker idle{[] { return std::optional<std::uint64_t>(3'600'000); }, clock};
  RunThreads threads;
  shell::RecordedEvents events;
  std::vector<RunRequest> requests;
  std::shared_ptr<std::promise<void>> hold;
  RunCommandDeps deps;
  std::unique_ptr<shell::CommandTable> table;
};

TEST_F(RoutineCommands, ARunByTheButtonHoldsTheRunningFlagUntilItEnds) {
  core::ROUTINE_CANCEL = true;  // an old stop does not cancel the new run
  hold = std::make_shared<std::promise<void>>();
  ASSERT_EQ(call("routine_run", Json{{"dry", true}, {"only", {"mail", "dungeon-dragon"}}}), Json(nullptr));
  EXPECT_TRUE(core::ROUTINE_RUNNING.load());
  // A second start, and a scheduler countdown, find the flag set.
  EXPECT_EQ(call("routine_run", Json{{"dry", false}}).error(), "рутина уже выполняется");
  hold->set_value();
  ASSERT_TRUE(threads.wait_idle(std::chrono::seconds(30)));
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].trigger, "button");
  EXPECT_TRUE(requests[0].dry);
  EXPECT_EQ(requests[0].only, (std::vector<std::string>{"mail", "dungeon-dragon"}));

  hold.reset();
  ASSERT_EQ(call("routine_run", Json{{"dry", false}, {"only", nullptr}}), Json(nullptr));
  ASSERT_TRUE(threads.wait_idle(std::chrono::seconds(30)));
  EXPECT_EQ(requests.back().only, std::nullopt);
  EXPECT_FALSE(call("routine_run", Json::object()).has_value());  // dry is required
}

TEST_F(RoutineCommands, ARunThatThrowsGivesTheFlagBackAndTellsThePages) {
  deps.run = [](const RunRequest&) { throw std::runtime_error("boom"); };
  ASSERT_EQ(call("routine_run", Json{{"dry", false}}), Json(nullptr));
  ASSERT_TRUE(threads.wait_idle(std::chrono::seconds(30)));
  EXPECT_FALSE(core::ROUTINE_RUNNING.load());
  const auto recorded = events.snapshot();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "routine-done");
  EXPECT_EQ(recorded[0].payload.at("ok"), false);
  EXPECT_EQ(recorded[0].payload.at("error"), "внутренняя ошибка: boom");
}

TEST_F(RoutineCommands, StopAndPauseSetTheFlags) {
  ASSERT_EQ(call("routine_confirm"), Json(nullptr));
  EXPECT_TRUE(core::ROUTINE_CONFIRMED.load());

  core::CLICKER_PAUSED = true;
  clock.advance(std::chrono::minutes(30));
  ASSERT_EQ(call("routine_stop"), Json(nullptr));
  EXPECT_TRUE(core::ROUTINE_CANCEL.load());
  EXPECT_TRUE(core::CLICKER_STOP.load());
  EXPECT_FALSE(core::CLICKER_PAUSED.load());
  EXPECT_EQ(idle.user_idle_ms(), 0u);  // the stop counts as the user's hand

  struct Case {
    bool running, program, paused;
    bool answer;
    const char* kind;
  };
  const std::vector<Case> cases = {
      {true, false, true, true, "paused"},    {true, false, false, false, "resumed"},
      {false, true, true, true, "paused"},    {false, false, true, false, "resumed"},
      {false, true, false, false, "resumed"},
  };
  for (const auto& c : cases) {
    events.take();
    core::ROUTINE_RUNNING = c.running;
    core::PROGRAM_RUNNING = c.program;
    EXPECT_EQ(call("routine_pause", Json{{"paused", c.paused}}), Json(c.answer));
    EXPECT_EQ(core::CLICKER_PAUSED.load(), c.answer);
    ASSERT_EQ(progress().size(), 1u);
    EXPECT_EQ(core::write_compact(progress()[0]), std::string(R"({"task":null,"kind":")") + c.kind + R"(","text":")" +
                                                      (c.answer ? "пауза — нажатий нет" : "продолжаю") +
                                                      R"(","state":null,"battles":null,"wins":null,"losses":null})");
  }
  EXPECT_FALSE(call("routine_pause").has_value());
}

TEST_F(RoutineCommands, OffStopsAndSwitchesAutomaticStartsOff) {
  RoutineSettings s;
  s.schedule.enabled = true;
  s.run_max_min = 33;
  ASSERT_TRUE(save_routine_settings(*folder, s));
  ASSERT_EQ(call("routine_off"), Json(nullptr));
  EXPECT_TRUE(core::ROUTINE_CANCEL.load());
  EXPECT_TRUE(core::CLICKER_STOP.load());
  const RoutineSettings after = load_routine_settings(*folder);
  EXPECT_FALSE(after.schedule.enabled);
  EXPECT_EQ(after.run_max_min, 33u);
  EXPECT_EQ(progress().back().at("kind"), "off");
  EXPECT_EQ(progress().back().at("text"), "автозапуск выключен");

  folder.reset();
  EXPECT_EQ(call("routine_off").error(), "нет папки данных помощника");
}

TEST_F(RoutineCommands, TheLogAnswersTheAccountsLastRecordsOfYesterdayAndToday) {
  const auto write = [&](std::uint64_t t, const std::vector<std::string>& lines) {
    std::filesystem::create_directories(routine_logs_dir(*folder));
    std::ofstream out(routine_log_path(*folder, t), std::ios::app | std::ios::binary);
    for (const auto& l : lines) out << l << "\n";
  };
  const std::string mine = "0123456789abcdef";
  std::vector<std::string> yesterday, today;
  for (int i = 0; i < 300; ++i) yesterday.push_back(R"({"t":)" + std::to_string(i) + R"(,"ak":")" + mine + R"("})");
  today.push_back(R"({"t":1000,"ak":"fedcba9876543210"})");  // another account
  today.push_back("not json");
  today.push_back(std::string(70'000, 'x'));  // far too long for a record
  today.push_back(R"([1,2])");
  for (int i = 0; i < 150; ++i) today.push_back(R"({"t":)" + std::to_string(2000 + i) + R"(,"ak":")" + mine + "\"}\r");
  write(test::T0 - 86'400'000, yesterday);
  write(test::T0, today);
  write(test::T0 - 2 * 86'400'000, {R"({"t":-1,"ak":")" + mine + R"("})"});  // two days ago: not read

  struct Case {
    Json args;
    std::size_t size;
    std::int64_t first_t;
  };
  const std::vector<Case> cases = {
      {Json{{"ak", mine}}, 80, 2070},
      {Json{{"ak", mine}, {"limit", 1000}}, 400, 50},
      {Json{{"ak", "0123456789ABCDEF"}, {"limit", 2}}, 2, 2148},
      {Json{{"ak", mine}, {"limit", 0}}, 0, 0},
      {Json{{"ak", "bad/../key"}}, 0, 0},
  };
  for (const auto& c : cases) {
    auto answer = call("routine_log", c.args);
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->size(), c.size) << c.args.dump();
    if (c.size) {
      EXPECT_EQ((*answer)[0].at("t"), c.first_t);
      EXPECT_EQ(answer->back().at("t"), 2149);
    }
  }
  folder.reset();
  EXPECT_EQ(call("routine_log", Json{{"ak", mine}}), Json::array());
  EXPECT_FALSE(call("routine_log").has_value());
}

TEST(RoutineDayLogs, OldAndOversizedLogsArePrunedAndOthersLeftAlone) {
  test::TempDir dir;
  const auto logs = dir.path() / "logs";
  std::filesystem::create_directories(logs);
  const auto make = [&](const std::string& name, std::uintmax_t size) {
    std::ofstream(logs / name, std::ios::binary).put('x');
    std::filesystem::resize_file(logs / name, size);  // sparse: only its size matters
  };
  // Now is 2024-05-01: 13 days back is 2024-04-18.
  make("routine-2024-04-17.jsonl", 10);
  make("routine-2024-04-18.jsonl", 10);
  make("routine-2024-04-30.jsonl", 40ull << 20);
  make("routine-2024-05-01.jsonl", 30ull << 20);
  make("zeveru.log", 10);
  make("routine-2024-01-01.txt", 10);
  prune_day_logs(logs, test::T0);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(logs)) left.push_back(e.path().filename().string());
  std::ranges::sort(left);
  // Past 64 MiB the oldest go first: 04-18 (10 bytes) and 04-30 (40 MiB).
  EXPECT_EQ(left, (std::vector<std::string>{"routine-2024-01-01.txt", "routine-2024-05-01.jsonl", "zeveru.log"}));
  EXPECT_EQ(routine_logs_dir("/data/app/routine"), std::filesystem::path("/data/app/logs"));
}

// A day log whose last record was torn by a kill: the next run's records
// are all read back, the torn one alone is skipped.
TEST(RoutineDayLogs, ARecordAppendedAfterATornOneIsReadBack) {
  test::TempDir dir;
  const auto routine = dir.path() / "routine";
  const auto path = routine_log_path(routine, test::T0);
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << R"({"t":1,"ak":"0123456789abcdef","n":1})"
                                        << "\n"
                                        << R"({"t":2,"ak":"0123456789ab)";
  append_day_log(routine, test::T0, {Json{{"t", 3}, {"ak", "0123456789abcdef"}, {"n", 3}}});
  append_day_log(routine, test::T0, {Json{{"t", 4}, {"ak", "0123456789abcdef"}, {"n", 4}}});
  std::vector<std::int64_t> read;
  for (const Json& record : read_day_log_tail(routine, "0123456789abcdef", test::T0, 100))
    read.push_back(record["n"].get<std::int64_t>());
  EXPECT_EQ(read, (std::vector<std::int64_t>{1, 3, 4}));
}

TEST(RoutineDayLogs, RecordsAreAppendedAsLinesAndAFileThatCannotBeWrittenLosesOnlyThem) {
  test::TempDir dir, program;
  core::Folders folders;
  folders.local = program.path();  // the program's own log, where the failures are told
  core::set_app_folders(folders);
  const auto told = [&] {
    std::ifstream in(program.path() / "logs" / "zeveru.log", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  const auto routine = dir.path() / "routine";
  const auto path = routine_log_path(routine, test::T0);
  const std::vector<Json> records = {Json{{"t", 1}, {"ak", "a"}}, Json{{"t", 2}, {"ak", "b"}}};
  // A folder in the day log's place: nothing written, nothing thrown, the folder kept, the failure told.
  std::filesystem::create_directories(path / "keep");
  append_day_log(routine, test::T0, records);
  EXPECT_TRUE(std::filesystem::is_directory(path / "keep"));
  EXPECT_NE(told().find("routine day log " + path.string() + ": 2 of 2 records not written: Is a directory"),
            std::string::npos)
      << told();
  // A file in the logs folder's place: the same.
  std::filesystem::remove_all(path.parent_path());
  std::ofstream(path.parent_path(), std::ios::binary) << "x";
  append_day_log(routine, test::T0, records);
  EXPECT_TRUE(std::filesystem::is_regular_file(path.parent_path()));
  EXPECT_NE(told().find("2 of 2 records not written: Not a directory"), std::string::npos) << told();
  std::filesystem::remove(path.parent_path());

  append_day_log(routine, test::T0, records);
  append_day_log(routine, test::T0, {Json{{"t", 3}, {"ak", "a"}}});
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "{\"t\":1,\"ak\":\"a\"}\n{\"t\":2,\"ak\":\"b\"}\n{\"t\":3,\"ak\":\"a\"}\n");
  core::set_app_folders(core::Folders{});
}

}  // namespace
}  // namespace qz::app::routine
