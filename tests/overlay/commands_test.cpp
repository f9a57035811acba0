#include "overlay/commands.h"

#include <gtest/gtest.h>

#include "core/flags.h"
#include "support/bridge.h"
#include "support/temp_dir.h"

namespace qz::app::overlay {
namespace {

using namespace qz::test;
using shell::Json;

struct Commands {
  shell::RecordedEvents events;
  TempDir dir;
  TableBridge b;
  explicit Commands(bool with_folder = true) {
    auto folder = with_folder ? std::optional(dir.path() / "keep") : std::nullopt;
    register_overlay_commands(*b.table, {events, std::make_shared<const KeepStore>(folder)});
    b.open();
  }
};

TEST(OverlayEnable, SetsTheSharedFlagAndTellsThePages) {
  Commands c;
  auto& b = c.b;
  core::OVERLAY_ENABLED = true;
  EXPECT_EQ(b.ask("overlay_enable", args_of(R"({"on":false})")), ok("null"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  auto recorded = c.events.take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "overlay-enabled");
  EXPECT_EQ(recorded[0].payload, Json(false));
  EXPECT_EQ(b.ask("overlay_enable", args_of(R"({"on":"yes"})")),
            err("invalid args `on` for command `overlay_enable`: invalid type: string \"yes\", expected a boolean"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  EXPECT_TRUE(c.events.take().empty());
  core::OVERLAY_ENABLED = true;
}

TEST(KeepCommands, StoreReadAndDeleteThroughTheBridge) {
  Commands c;
  auto& b = c.b;
  EXPECT_EQ(b.ask("keep_get", args_of(R"({"key":"pity:0123456789abcdef"})")), ok("null"));
  EXPECT_EQ(b.ask("keep_set", args_of(R"({"key":"pity:0123456789abcdef","value":{"b":[1,2.5,"т"],"a":null}})")),
            ok("null"));
  EXPECT_EQ(b.ask("keep_get", args_of(R"({"key":"pity:0123456789abcdef"})")), ok(R"({"b":[1,2.5,"т"],"a":null})"));
  EXPECT_EQ(b.ask("keep_delete", args_of(R"({"key":"pity:0123456789abcdef"})")), ok("null"));
  EXPECT_EQ(b.ask("keep_get", args_of(R"({"key":"pity:0123456789abcdef"})")), ok("null"));

  EXPECT_EQ(b.ask("keep_set", args_of(R"({"key":"pity"})")), err("command keep_set missing required key value"));
  EXPECT_EQ(b.ask("keep_set", args_of(R"({"key":"Pity","value":1})")), err("bad key"));
  EXPECT_EQ(b.ask("keep_get", args_of(R"({"key":7})")),
            err("invalid args `key` for command `keep_get`: invalid type: integer `7`, expected a string"));
  // A lone surrogate in a page's value would be stored as bytes no reader
  // takes back: refused.
  EXPECT_EQ(b.ask("keep_set", args_of(R"({"key":"k","value":"\ud800"})")),
            err("invalid args `value` for command `keep_set`: invalid type: string with a lone surrogate"));
  EXPECT_EQ(b.ask("keep_get", args_of(R"({"key":"k"})")), ok("null"));

  Commands none(false);
  EXPECT_EQ(none.b.ask("keep_delete", args_of(R"({"key":"k"})")), err("no local data dir"));
}

}  // namespace
}  // namespace qz::app::overlay
