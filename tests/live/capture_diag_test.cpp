// reader_diag as the program registers it carries the screen's last capture
// problem as its last member, after the bridge's own fixed members.

#include <gtest/gtest.h>

#include "core/folders.h"
#include "platform/sim/desktop_sim.h"
#include "src/screen/frames.h"
#include "src/shell/context.h"
#include "src/shell/events.h"
#include "src/shell/routing.h"
#include "tests/support/bridge.h"

namespace qz::app::live {
namespace {

using platform::sim::fill_rect;
using platform::sim::solid_frame;
using shell::Json;

const std::vector<std::string> BRIDGE_MEMBERS = {
    "session", "last_error", "battle_error", "counters_error", "last_ok_ms",   "battle_seen", "poll_ms",
    "scan_ms", "open_s",     "counters_ms",  "opens",          "game_version", "log",         "last_error_kind",
};

TEST(ReaderDiagCapture, TheLastCaptureProblemFollowsTheBridgeMembers) {
  shell::RecordedEvents events;
  shell::ShellContext ctx(core::Folders{}, events, shell::ShellPorts{});
  test::TableBridge b;
  b.table = shell::build_command_table(ctx);
  b.open();

  platform::sim::SimDesktop desktop;
  platform::sim::SimCapture capture;
  platform::sim::SimWindow w;
  w.top = {9, 1, true, "UnityWndClass"};
  w.client = {0, 0, 640, 400};
  desktop.set_windows({w});
  auto good = solid_frame(640, 400, 0x000000);
  fill_rect(good, 560, 340, 40, 40, 0x102030);

  const std::uint64_t t0 = 1'765'000'000'000;
  struct Step {
    const char* what;
    std::optional<std::expected<platform::CapturedFrame, std::string>> frame;  // none: no capture this step
    std::uint64_t t;
    Json want;
  } steps[] = {
      {"nothing captured yet", std::nullopt, t0, nullptr},
      {"no display", std::unexpected(std::string("no X display")), t0 + 1500,
       Json::parse(R"({"error":"no X display","at_ms":1765000001500})")},
      {"the same cause later: its newest time", std::unexpected(std::string("no X display")), t0 + 3000,
       Json::parse(R"({"error":"no X display","at_ms":1765000003000})")},
      {"a black frame", solid_frame(640, 400, 0x000000), t0 + 4500,
       Json::parse(R"({"error":"the game window reads black","at_ms":1765000004500})")},
      {"a good frame clears it", good, t0 + 6000, nullptr},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.frame) {
      capture.set(9, *step.frame);
      screen::capture_window(desktop, capture, 9, screen::capture_problems(), step.t);
    }
    auto answer = b.ask("reader_diag");
    ASSERT_TRUE(answer) << answer.error();
    Json diag = Json::parse(*answer);
    std::vector<std::string> keys;
    for (const auto& [key, value] : diag.items()) keys.push_back(key);
    auto want_keys = BRIDGE_MEMBERS;
    want_keys.push_back("capture");
    EXPECT_EQ(keys, want_keys);
    EXPECT_EQ(diag["capture"], step.want);
  }
}

}  // namespace
}  // namespace qz::app::live
