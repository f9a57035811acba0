#include "live/commands.h"

#include <gtest/gtest.h>

#include <deque>

#include "support/bridge.h"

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

}  // namespace
}  // namespace qz::app::live
