#include "src/clicker/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "core/flags.h"
#include "tests/support/bridge.h"

namespace qz::app::clicker {
namespace {

using namespace qz::test;
using shell::Json;

// Programs: "mail" exists with one option "n"; anything else is unknown.
struct FakePrograms {
  std::atomic<int> started{0};
  std::mutex gate;  // held by the test to keep a program running

  ProgramCatalog catalog() {
    return ProgramCatalog{
        .list = []() -> shell::Answer {
          return Json::array({Json{{"id", "mail"}}});
        },
        .prepare_run = [this](const std::string& id,
                              const std::optional<Json>& options) -> std::expected<std::function<void()>, std::string> {
          if (id != "mail") return std::unexpected(std::string("нет такой программы"));
          if (options) {
            for (auto it = options->begin(); it != options->end(); ++it)
              if (it.key() != "n") return std::unexpected("неизвестный параметр «" + it.key() + "»");
          }
          return [this] {
            ++started;
            std::lock_guard lock(gate);
          };
        }};
  }
};

void wait_until_no_program_runs() {
  for (int i = 0; i < 200 && core::PROGRAM_RUNNING.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(RunProgram, ClaimsTheRunningFlagAfterItsOptionsPass) {
  FakePrograms programs;
  TableBridge b;
  register_clicker_commands(*b.table, {.programs = programs.catalog()});
  b.open();
  core::PROGRAM_RUNNING = false;

  EXPECT_EQ(b.ask("programs_list"), ok(R"([{"id":"mail"}])"));
  std::unique_lock hold(programs.gate);
  EXPECT_EQ(b.ask("run_program", args_of(R"({"id":"mail","options":{"n":2}})")), ok("null"));
  EXPECT_TRUE(core::PROGRAM_RUNNING.load());
  // While it runs: the id and option checks still come first.
  EXPECT_EQ(b.ask("run_program", args_of(R"({"id":"nope"})")), err("нет такой программы"));
  EXPECT_EQ(b.ask("run_program", args_of(R"({"id":"mail","options":{"zz":1}})")), err("неизвестный параметр «zz»"));
  EXPECT_EQ(b.ask("run_program", args_of(R"({"id":"mail","options":[1]})")),
            err("invalid args `options` for command `run_program`: invalid type: sequence, expected a map"));
  EXPECT_EQ(b.ask("run_program", args_of(R"({"id":"mail"})")), err("уже выполняется другая программа"));

  // Many quick calls at once never start a second program.
  hold.unlock();
  wait_until_no_program_runs();
  ASSERT_FALSE(core::PROGRAM_RUNNING.load());
  hold.lock();
  std::vector<Pending> pending;
  std::vector<std::thread> callers;
  std::mutex m;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      auto p = send(*b.dispatcher, make_call("run_program", args_of(R"({"id":"mail"})")));
      std::lock_guard lock(m);
      pending.push_back(p);
    });
  }
  for (auto& t : callers) t.join();
  int accepted = 0;
  for (auto& p : pending) accepted += p.wait() == ok("null") ? 1 : 0;
  EXPECT_EQ(accepted, 1);
  hold.unlock();
  wait_until_no_program_runs();
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
  EXPECT_EQ(programs.started.load(), 2);
}

TEST(StopProgram, SetsTheStopFlagAndClearsThePause) {
  TableBridge b;
  register_clicker_commands(*b.table, {});
  b.open();
  // Without the program table only stop_program is registered.
  EXPECT_EQ(b.table->names(), std::vector<std::string>{"stop_program"});
  core::CLICKER_STOP = false;
  core::CLICKER_PAUSED = true;
  EXPECT_EQ(b.ask("stop_program"), ok("null"));
  EXPECT_TRUE(core::CLICKER_STOP.load());
  EXPECT_FALSE(core::CLICKER_PAUSED.load());
  core::CLICKER_STOP = false;
}

}  // namespace
}  // namespace qz::app::clicker
