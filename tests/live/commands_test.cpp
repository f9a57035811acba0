#include "src/live/commands.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

#include "core/folders.h"
#include "src/shell/context.h"
#include "src/shell/events.h"
#include "src/shell/routing.h"
#include "tests/support/bridge.h"

namespace qz::app::live {
namespace {

using namespace qz::test;
using shell::Json;

TEST(ReaderDiag, AnswersTheBridgeStateAsync) {
  TableBridge b;
  register_live_commands(*b.table, {.reader_diag = [] { return Json{{"session", false}, {"opens", 0}}; }});
  b.open();
  ASSERT_NE(b.table->find("reader_diag"), nullptr);
  EXPECT_EQ(b.table->find("reader_diag")->mode, shell::Mode::Async);
  EXPECT_EQ(b.ask("reader_diag"), ok(R"({"session":false,"opens":0})"));
}

TEST(CountersCommand, AnswersTheDocumentOrNullNeverARejection) {
  std::deque<std::optional<Json>> answers = {Json{{"read_at", 5}}, std::nullopt};
  TableBridge b;
  register_live_commands(*b.table, {.counters = [&] {
    auto a = answers.front();
    answers.pop_front();
    return a;
  }});
  b.open();
  EXPECT_EQ(b.table->find("counters")->mode, shell::Mode::Async);
  EXPECT_EQ(b.ask("counters"), ok(R"({"read_at":5})"));
  EXPECT_EQ(b.ask("counters"), ok("null"));
}

struct BoxBridge : TableBridge {
  BoxStore box;
  shell::RecordedEvents events;
  std::deque<std::expected<Json, std::string>> reads;
  std::promise<void> handed_over;
  BoxBridge() {
    register_live_commands(*table, {
                                       .box = &box,
                                       .read_account =
                                           [this](const reader::ProgressText& progress) {
                                             progress("Открываю игру…");
                                             auto r = reads.front();
                                             reads.pop_front();
                                             return r;
                                           },
                                       .events = &events,
                                       .now_ms = [] { return std::uint64_t{1'714'557'600'123}; },
                                       .send_box_to_optimizer = [this] { handed_over.set_value(); },
                                   });
    open();
  }
};

TEST(BoxCommands, ReadBoxStoresEmitsAndHandsOverThenBoxSummaryShowsIt) {
  BoxBridge b;
  EXPECT_EQ(b.table->find("box_summary")->mode, shell::Mode::Sync);
  EXPECT_EQ(b.table->find("read_box")->mode, shell::Mode::Async);
  EXPECT_EQ(b.ask("box_summary"), ok("null"));  // before any read

  b.reads.push_back(Json::parse(R"({"format": "quorvane-account/v2", "meta": {"game_version": "11.95.0"},
      "account": {"id_hash": "h", "level": 7, "resources": {"gems": 5}}, "heroes": [1, 2], "artifacts": [],
      "relics": [3]})"));
  const char* summary = R"({"heroes":2,"artifacts":0,"relics":1,"resources":{"gems":5},"shards":null,)"
                        R"("game_version":"11.95.0","account":{"id_hash":"h","level":7},"t":1714557600123})";
  EXPECT_EQ(b.ask("read_box"), ok(summary));
  auto sent = b.events.take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "reader-progress");
  EXPECT_EQ(sent[0].payload, "Открываю игру…");
  EXPECT_EQ(sent[1].event, "box-updated");
  EXPECT_EQ(sent[1].label, "");
  EXPECT_EQ(sent[1].payload.dump(), Json::parse(summary).dump());  // no "live" from read_box
  EXPECT_EQ(b.handed_over.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(b.ask("box_summary"), ok(summary));  // t is the store's time
  EXPECT_EQ(b.box.lock()->t, 1'714'557'600'123u);
}

TEST(BoxCommands, AFailedReadStoresAndEmitsNothing) {
  BoxBridge b;
  b.reads.push_back(std::unexpected(std::string("Игра не запущена")));
  EXPECT_EQ(b.ask("read_box"), err("Игра не запущена"));
  auto sent = b.events.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "reader-progress");
  EXPECT_FALSE(b.box.lock()->doc);
  EXPECT_EQ(b.ask("box_summary"), ok("null"));
}

TEST(BattleState, TheProgramsTableServesItInsteadOfThePlaceholder) {
  shell::RecordedEvents events;
  shell::ShellContext ctx(core::Folders{}, events, shell::ShellPorts{});
  auto table = shell::build_command_table(ctx);
  const shell::Command* command = table->find("battle_state");
  ASSERT_NE(command, nullptr);
  EXPECT_FALSE(command->placeholder);
  EXPECT_EQ(command->mode, shell::Mode::Async);
  EXPECT_EQ(command->access, shell::Access::Pages);
  ASSERT_TRUE(command->substitute);
  EXPECT_EQ(command->substitute("any failure"), Json(nullptr));
}

TEST(BattleState, StaysUnregisteredWithoutATracker) {
  shell::CommandTable table;
  register_live_commands(table, {});
  EXPECT_EQ(table.find("battle_state"), nullptr);
}

}  // namespace
}  // namespace qz::app::live
