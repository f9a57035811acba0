#include "overlay/commands.h"

#include <gtest/gtest.h>

#include "core/flags.h"
#include "support/bridge.h"

namespace qz::app::overlay {
namespace {

using namespace qz::test;
using shell::Json;

TEST(OverlayEnable, SetsTheSharedFlagAndTellsThePages) {
  shell::RecordedEvents events;
  TableBridge b;
  register_overlay_commands(*b.table, {events});
  b.open();
  core::OVERLAY_ENABLED = true;
  EXPECT_EQ(b.ask("overlay_enable", args_of(R"({"on":false})")), ok("null"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  auto recorded = events.take();
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].event, "overlay-enabled");
  EXPECT_EQ(recorded[0].payload, Json(false));
  EXPECT_EQ(b.ask("overlay_enable", args_of(R"({"on":"yes"})")),
            err("invalid args `on` for command `overlay_enable`: invalid type: string \"yes\", expected a boolean"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  EXPECT_TRUE(events.take().empty());
  core::OVERLAY_ENABLED = true;
}

}  // namespace
}  // namespace qz::app::overlay
