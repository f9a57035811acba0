#include "src/overlay/commands.h"

#include <gtest/gtest.h>

#include "core/flags.h"
#include "tests/support/bridge.h"
#include "tests/support/temp_dir.h"

namespace qz::app::overlay {
namespace {

using namespace qz::test;
using shell::Json;

struct Commands {
  shell::RecordedEvents events;
  TempDir dir;
  std::shared_ptr<Overlay> overlay = std::make_shared<Overlay>(events);
  TableBridge b;
  explicit Commands(bool with_folder = true) {
    auto folder = with_folder ? std::optional(dir.path() / "keep") : std::nullopt;
    register_overlay_commands(*b.table, {events, std::make_shared<const KeepStore>(folder), overlay});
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

TEST(OverlayCommands, EditModeAndHitRectanglesReachTheOverlay) {
  Commands c;
  auto& b = c.b;
  EXPECT_EQ(b.ask("overlay_edit", args_of(R"({"on":true})")), ok("null"));
  EXPECT_TRUE(core::OVERLAY_EDIT.load());
  auto recorded = c.events.take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].label, "overlay");
  EXPECT_EQ(recorded[0].event, "overlay-edit");
  EXPECT_EQ(b.ask("overlay_edit", args_of(R"({"on":false})")), ok("null"));
  EXPECT_FALSE(core::OVERLAY_EDIT.load());

  EXPECT_EQ(b.ask("overlay_hit_rects", args_of(R"({"rects":[{"x":1,"y":2,"w":3,"h":4},[5,6,7,8,2.5]]})")), ok("null"));
  EXPECT_EQ(c.overlay->hit_rects(), (std::vector<shell::HitRect>{{1, 2, 3, 4, 0}, {5, 6, 7, 8, 2.5}}));
  // One bad element refuses the whole list; the stored one stays.
  auto refused = b.ask("overlay_hit_rects", args_of(R"({"rects":[{"x":1,"y":2,"w":3,"h":4},[1,2,3]]})"));
  EXPECT_FALSE(refused);
  EXPECT_EQ(c.overlay->hit_rects().size(), 2u);
  EXPECT_EQ(b.ask("overlay_hit_rects", args_of(R"({"rects":[]})")), ok("null"));
  EXPECT_TRUE(c.overlay->hit_rects().empty());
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
