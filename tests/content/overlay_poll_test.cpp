// One overlay poll reads the game once: the overlay asks the counters and
// then the content view, which takes the shared poll's document when it is
// young enough instead of reading the game a second time.

#include <gtest/gtest.h>

#include "src/content/commands.h"
#include "src/live/counters_poll.h"
#include "tests/live/fake_game_link.h"
#include "tests/support/bridge.h"

namespace qz::app::content {
namespace {

using namespace std::chrono_literals;

const std::string POLLED_HASH = "0123456789abcdef" + std::string(48, 'e');

struct Rig {
  test::BridgeRig game;
  live::CountersPoll poll{*game.bridge, {}, game.clock};
  ContentStore store{{.folder = [this] { return std::optional(game.dir.path() / "content"); },
                      .clock = &game.clock,
                      .error_line = [](std::string_view) {}}};
  test::TableBridge bridge;
  explicit Rig(bool reuse) {
    game.document = [](double) {
      return Json{{"account", {{"id_hash", POLLED_HASH}, {"level", 60}}}, {"resources", {{"cb_keys", 2}}}};
    };
    // The overlay's counters command, and content_get over the same poll.
    bridge.table->add({.name = "counters",
                       .mode = shell::Mode::Async,
                       .access = shell::Access::Pages,
                       .handler = [this](const shell::Call&) -> shell::Answer {
                         auto doc = poll.poll();
                         return doc ? *doc : Json(nullptr);
                       }});
    register_content_commands(
        *bridge.table, {.store = &store,
                        .poll = [this, reuse] { return reuse ? poll.recent(live::COUNTERS_REUSE_AGE) : poll.poll(); },
                        .now_ms = [this] { return game.clock.wall_ms(); }});
    bridge.open();
  }
  // One overlay poll: the counters, then the content view.
  Json overlay_poll() {
    EXPECT_TRUE(bridge.ask("counters"));
    auto view = bridge.ask("content_get");
    return view ? Json::parse(*view) : Json(nullptr);
  }
};

TEST(OverlayPoll, TheContentViewReusesTheCountersJustRead) {
  // Each reading the game on its own: two reads per overlay poll.
  Rig fresh(false);
  fresh.overlay_poll();
  EXPECT_EQ(fresh.game.reads, 2);

  // With the shared poll's last document: one read, and the view is live.
  Rig reuse(true);
  Json view = reuse.overlay_poll();
  EXPECT_EQ(reuse.game.reads, 1);
  EXPECT_EQ(reuse.poll.reads(), 1u);
  EXPECT_EQ(view.at("live"), true);
  EXPECT_EQ(view.at("keys")[0].at("value"), 2);
  reuse.overlay_poll();
  EXPECT_EQ(reuse.game.reads, 2);

  // Past the age rule the view reads the game itself.
  reuse.game.clock.advance(live::COUNTERS_REUSE_AGE + 1ms);
  EXPECT_EQ(reuse.bridge.ask("content_get").has_value(), true);
  EXPECT_EQ(reuse.game.reads, 3);
  // Within it, again none.
  reuse.game.clock.advance(4s);
  EXPECT_EQ(reuse.bridge.ask("content_get").has_value(), true);
  EXPECT_EQ(reuse.game.reads, 3);
}

}  // namespace
}  // namespace qz::app::content
