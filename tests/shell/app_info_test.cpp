#include "src/shell/app_info.h"

#include <gtest/gtest.h>

namespace qz::app::shell {
namespace {

TEST(AppInfo, GameStatusTextEscapesLikeADebugForm) {
  EXPECT_EQ(game_status_text(GameNotRunning{}), "NoGame");
  EXPECT_EQ(game_status_text(GameLoading{5}), "Loading { pid: 5 }");
  EXPECT_EQ(game_status_text(GameUnavailable{1, "a\"b\\c\nd\x01"}),
            R"(Unavailable { pid: 1, reason: "a\"b\\c\nd\u{1}" })");
  EXPECT_EQ(game_status_text(GameUnknownBuild{2, "b", std::nullopt}),
            R"(UnknownBuild { pid: 2, build: "b", game_version: None })");
  EXPECT_EQ(game_status_text(GameUnknownBuild{2, "b", "1.0"}),
            R"(UnknownBuild { pid: 2, build: "b", game_version: Some("1.0") })");
}

}  // namespace
}  // namespace qz::app::shell
