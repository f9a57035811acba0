#include "src/souls/commands.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/support/bridge.h"

namespace qz::app::souls {
namespace {

using namespace qz::test;
using shell::Json;

TEST(SoulsHistory, ReadsItsArgumentsAndAnswersAFailedJobAsAValue) {
  TableBridge b;
  register_souls_commands(*b.table, {.history = [](const std::optional<std::string>& ak,
                                                   std::optional<std::uint64_t> limit) -> shell::Answer {
    if (limit == 13u) throw std::runtime_error("souls exploded");
    return Json{{"ak", ak ? Json(*ak) : Json()}, {"limit", limit ? Json(*limit) : Json()}};
  }});
  b.open();
  EXPECT_EQ(b.ask("souls_history"), ok(R"({"ak":null,"limit":null})"));
  EXPECT_EQ(b.ask("souls_history", args_of(R"({"ak":"0123456789abcdef","limit":5})")),
            ok(R"({"ak":"0123456789abcdef","limit":5})"));
  EXPECT_EQ(b.ask("souls_history", args_of(R"({"limit":-1})")),
            err("invalid args `limit` for command `souls_history`: invalid value: integer `-1`, expected u64"));
  EXPECT_EQ(b.ask("souls_history", args_of(R"({"limit":2.5})")),
            err("invalid args `limit` for command `souls_history`: invalid type: floating point `2.5`, expected u64"));
  EXPECT_EQ(b.ask("souls_history", args_of(R"({"limit":13})")),
            ok(R"({"ok":false,"error":"job failed: souls exploded"})"));
}

}  // namespace
}  // namespace qz::app::souls
