#include "src/shell/routing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "tests/shell/fakes.h"

namespace qz::app::shell {
namespace {

using namespace testing;

Answer answer_one(const Call&) { return 1; }

// A subsystem announced the way a subsystem's commands.cpp does it: one real
// command and a name the shell already owns.
const SubsystemCommands registration("routing_test", [](CommandTable& table, ShellContext&) {
  table.add({
      .name = "offers_forget",
      .mode = Mode::Sync,
      .access = Access::Pages,
      .handler = answer_one,
  });
  table.add({
      .name = "app_info",
      .mode = Mode::Async,
      .access = Access::Pages,
      .handler = answer_one,
  });
});

TEST(RoutingTable, ListsSixtyDistinctNames) {
  const auto& names = command_names();
  std::set<std::string_view> distinct(names.begin(), names.end());
  EXPECT_EQ(names.size(), 60u);
  EXPECT_EQ(distinct.size(), 60u);
}

TEST(RoutingTable, HoldsExactlyTheListedNames) {
  Bridge b;
  std::vector<std::string> listed(command_names().begin(), command_names().end());
  std::ranges::sort(listed);
  EXPECT_EQ(b.dispatcher->table().names(), listed);
}

TEST(RoutingTable, ARegistrationTheListDoesNotKnowFailsOrIsLeftOut) {
  CommandFakes fakes;
  fakes.subsystems["unlisted_test"] = [](CommandTable& table, ShellContext&) {
    table.add({.name = "offers_unlisted", .mode = Mode::Sync, .access = Access::Pages, .handler = answer_one});
  };
  RecordedEvents events;
  ShellContext ctx(core::Folders{}, events, ShellPorts{});
  // Every test builds its table this way: the fault cannot pass unseen.
  EXPECT_THAT([&] { build_command_table(ctx, fakes); },
              ::testing::ThrowsMessage<std::logic_error>(
                  ::testing::HasSubstr("offers_unlisted is registered but not in the routing list")));
  // The program logs it and leaves the command out.
  auto table = build_command_table(ctx, fakes, Unlisted::LogAndDrop);
  EXPECT_EQ(table->find("offers_unlisted"), nullptr);
  EXPECT_EQ(table->size(), command_names().size());
}

TEST(RoutingTable, AnnouncedSubsystemsRegisterAndTheFirstRegistrationWins) {
  Bridge b;
  EXPECT_EQ(b.ask("offers_forget", args_of(R"({"ak":"0123456789abcdef"})")), ok("1"));
  EXPECT_FALSE(b.dispatcher->table().find("offers_forget")->placeholder);
  // The shell registers first; a later claim on its name is refused.
  const Command* app_info = b.dispatcher->table().find("app_info");
  EXPECT_EQ(app_info->mode, Mode::Sync);
  EXPECT_NE(b.ask("app_info"), ok("1"));
}

TEST(RoutingTable, UnregisteredNamesAnswerThePlaceholderAndNeverPretend) {
  Bridge b;
  const std::set<std::string, std::less<>> shell_own = {"app_info",    "diag_info",    "save_box",     "site_report",
                                                        "site_status", "settings_get", "settings_set", "shell_log",
                                                        "open_logs",   "notices",      "window_action"};
  int placeholders = 0;
  for (auto name : command_names()) {
    std::string n(name);
    SCOPED_TRACE(n);
    const Command* command = b.dispatcher->table().find(n);
    ASSERT_NE(command, nullptr);
    if (shell_own.contains(n) || n == "offers_forget") {
      EXPECT_FALSE(command->placeholder);
      continue;
    }
    ++placeholders;
    EXPECT_TRUE(command->placeholder);
    EXPECT_EQ(command->access, Access::Pages);
    // Whatever the arguments, the answer says the work is not there.
    EXPECT_EQ(b.ask(n, args_of(R"({"ak":5,"w":"x"})")), err("функция «" + n + "» пока недоступна"));
  }
  EXPECT_EQ(placeholders, 60 - 12);
}

TEST(RoutingTable, FakesStandInForASubsystemOrOneHandler) {
  CommandFakes fakes;
  // A fake registration for an announced subsystem replaces its own.
  fakes.subsystems["routing_test"] = [](CommandTable& table, ShellContext&) {
    table.add({
        .name = "offers_forget",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return 2; },
    });
  };
  // One for a subsystem that has none yet runs too.
  fakes.subsystems["keep"] = [](CommandTable& table, ShellContext&) {
    table.add({
        .name = "keep_get",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return "kept"; },
        .substitute = null_substitute,
    });
  };
  // A handler fake keeps the command's mode and access.
  fakes.handlers["counters"] = [](const Call&) -> Answer { return 3; };
  fakes.handlers["site_status"] = [](const Call&) -> Answer { return 4; };
  Bridge b(ShellPorts{}, fakes);
  EXPECT_EQ(b.ask("offers_forget"), ok("2"));
  EXPECT_EQ(b.ask("keep_get"), ok(R"("kept")"));
  EXPECT_EQ(b.dispatcher->table().find("keep_get")->mode, Mode::Async);
  EXPECT_EQ(b.ask("counters"), ok("3"));
  EXPECT_FALSE(b.dispatcher->table().find("counters")->placeholder);
  EXPECT_EQ(b.ask("site_status"), ok("4"));
  EXPECT_EQ(ask(*b.dispatcher, make_call("site_report", args_of(R"({"report":{}})"), "main", "optimizer", SITE_PAGE)),
            ok("null"));
}

}  // namespace
}  // namespace qz::app::shell
