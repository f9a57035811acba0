#include "src/screen/commands.h"

#include <gtest/gtest.h>

#include "platform/sim/desktop_sim.h"
#include "tests/support/bridge.h"

namespace qz::app::screen {
namespace {

using namespace qz::test;

struct ScreenBridge : TableBridge {
  std::shared_ptr<platform::sim::SimDesktop> desktop = std::make_shared<platform::sim::SimDesktop>();
  ScreenStateStore store;
  std::atomic<std::uint64_t> wanted{0};
  std::uint64_t now = 1'700'000'000'000;
  ScreenBridge() {
    register_screen_commands(*table, {.windows = desktop,
                                      .sleep = [](std::chrono::milliseconds) {},
                                      .clock = [this] { return now; },
                                      .store = &store,
                                      .wanted = &wanted});
    open();
  }
};

TEST(ScreenCommands, GameStateAnswersTheLookup) {
  ScreenBridge b;
  EXPECT_EQ(
      b.ask("game_state"),
      ok(R"({"running":false,"pid":0,"hwnd":0,"client":{"x":0,"y":0,"w":0,"h":0},"foreground":false,"minimized":false})"));
  b.desktop->set_processes({{42, {"Raid.exe"}}});
  platform::sim::SimWindow w;
  w.top = {7, 42, true, "UnityWndClass"};
  w.client = {5, 6, 1280, 800};
  b.desktop->set_windows({w});
  b.desktop->set_foreground(7);
  EXPECT_EQ(
      b.ask("game_state"),
      ok(R"({"running":true,"pid":42,"hwnd":7,"client":{"x":5,"y":6,"w":1280,"h":800},"foreground":true,"minimized":false})"));
}

TEST(ScreenCommands, GameFitChecksItsArgumentsAndSizeThenFits) {
  ScreenBridge b;
  b.desktop->set_processes({{42, {"Raid.exe"}}});
  platform::sim::SimWindow w;
  w.top = {7, 42, true, "UnityWndClass"};
  w.client = {0, 0, 1024, 600};
  b.desktop->set_windows({w});
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":799,"h":600})")), ok(R"({"ok":false,"error":"недопустимый размер"})"));
  EXPECT_TRUE(b.desktop->resizes().empty());
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":1000})")), err("command game_fit missing required key h"));
  EXPECT_EQ(b.ask("game_fit", args_of(R"({"w":1280,"h":800})")), ok(R"({"ok":true,"w":1280,"h":800,"error":null})"));
}

TEST(ScreenCommands, ScreenStateMarksTheScreenWanted) {
  ScreenBridge b;
  EXPECT_EQ(b.ask("screen_state"), ok(R"({"screen":"other","t":0,"shard":null,"results":false})"));
  EXPECT_EQ(b.wanted.load(), b.now);
}

}  // namespace
}  // namespace qz::app::screen
