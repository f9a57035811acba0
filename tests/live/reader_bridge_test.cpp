#include "src/live/reader_bridge.h"

#include <gtest/gtest.h>

#include "tests/live/fake_game_link.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;
using test::FakeGameState;

using Rig = test::BridgeRig;

TEST(ReaderBridge, GameNotRunningIsTriedOncePer10sAndLoggedOncePerMinute) {
  Rig r;
  r.game->failures.assign(40, reader::ReaderError{reader::ReaderError::NotRunning{}});
  r.game->open_takes = 0ms;
  EXPECT_EQ(r.read(), std::nullopt);
  r.clock.advance(3s);
  EXPECT_EQ(r.read(), std::nullopt);  // within 10 s: the game is not touched
  EXPECT_EQ(r.game->attempts, 1);
  EXPECT_EQ(r.log(), std::vector<std::string>{"error: session open: game not running"});
  r.clock.advance(6'999ms);
  r.read();
  EXPECT_EQ(r.game->attempts, 1);  // 9.999 s since the attempt
  r.clock.advance(1ms);
  r.read();
  EXPECT_EQ(r.game->attempts, 2);

  // Every 10 s for five minutes: 30 attempts, one line a minute.
  for (int i = 0; i < 28; ++i) {
    r.clock.advance(10s);
    r.read();
  }
  EXPECT_EQ(r.game->attempts, 30);
  EXPECT_EQ(r.log().size(), 5u);
  EXPECT_EQ(r.reads, 0);
  Json diag = r.bridge->diag();
  EXPECT_EQ(diag["session"], false);
  EXPECT_EQ(diag["last_error"], "session open: game not running");
  EXPECT_EQ(diag["last_error_kind"], "not-running");
  EXPECT_EQ(diag["opens"], 0);
}

TEST(ReaderBridge, OpenErrorTexts) {
  using E = reader::ReaderError;
  const std::tuple<E, const char*, const char*> cases[] = {
      {E{E::NotLoaded{}}, "game loading", "loading"},
      {E{E::Access{"OpenProcess(42) failed: Operation not permitted"}}, "cannot open the game process", "access"},
      {E{E::UnknownBuild{{"0123456789ab"}}}, "unknown game build 0123456789ab", "unknown-build"},
      {E{E::UserWrapperCount{0}}, "account root: 0 candidates (not logged in?)", "no-account"},
      {E{E::Layout{"no UserWrapper.User"}}, "no UserWrapper.User", "layout"},
      {E{E::Read{"class Client.Model.Guard.UserWrapper not found"}}, "class Client.Model.Guard.UserWrapper not found",
       "read"},
  };
  for (const auto& [error, text, kind] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(session_error_text(error), text);
    Rig r;
    r.game->failures.push_back(error);
    EXPECT_EQ(r.read(), std::nullopt);
    EXPECT_EQ(r.log(), std::vector<std::string>{std::string("error: session open: ") + text});
    EXPECT_EQ(r.bridge->diag()["last_error"], std::string("session open: ") + text);
    EXPECT_EQ(r.bridge->diag()["last_error_kind"], kind);
  }
}

// The diagnostics' last error is the open error, else the battle error,
// else the counters error, whichever are held at once.
TEST(ReaderBridge, TheLastErrorIsTheOpenErrorThenTheBattleErrorThenTheCountersError) {
  struct Case {
    bool open, battle, counters;
    Json want;
  };
  const Case cases[] = {
      {true, true, true, "session open: game not running"},
      {true, false, true, "session open: game not running"},
      {true, true, false, "session open: game not running"},
      {false, true, true, "battle: no fight"},
      {false, true, false, "battle: no fight"},
      {false, false, true, "counters: game loading"},
      {false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << c.battle << c.counters);
    Rig r;
    {
      ReaderBridge::Guard guard = r.bridge->lock();
      BridgeState& s = guard.state();
      if (c.open) s.last_open_error = "session open: game not running";
      if (c.battle) s.battle_error = "battle: no fight";
      if (c.counters) s.counters_error = "counters: game loading";
    }
    Json diag = r.bridge->diag();
    EXPECT_EQ(diag["last_error"], c.want);
    EXPECT_EQ(diag["battle_error"], c.battle ? Json("battle: no fight") : Json(nullptr));
    EXPECT_EQ(diag["counters_error"], c.counters ? Json("counters: game loading") : Json(nullptr));
  }
}

TEST(ReaderBridge, OpensOnceReusesTheSessionAndShowsItInTheDiagnostics) {
  Rig r;
  Json before = r.bridge->diag();
  EXPECT_EQ(before.dump(), Json::parse(R"({"session":false,"last_error":null,"battle_error":null,
      "counters_error":null,"last_ok_ms":null,"battle_seen":false,"poll_ms":null,"scan_ms":null,"open_s":null,
      "counters_ms":null,"opens":0,"game_version":null,"log":")" +
                                       (r.dir.path() / "logs" / "reader.log").string() + R"(","last_error_kind":null})")
                               .dump());
  auto first = r.read();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["read_at"], 1'714'557'601);  // the wall clock after the 1.5 s open
  r.clock.advance(2s);
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.game->attempts, 1);
  EXPECT_EQ(r.reads, 2);
  EXPECT_EQ(r.log(), std::vector<std::string>{"session open: game 11.95.0, build a0a46287a6a8, 1.5 s"});

  r.bridge->lock().state().poll_ms = 2.25;
  r.bridge->lock().state().scan_ms = 40.5;
  Json diag = r.bridge->diag();
  EXPECT_EQ(diag["session"], true);
  EXPECT_EQ(diag["open_s"], 1.5);
  EXPECT_EQ(diag["counters_ms"], 12);
  EXPECT_EQ(diag["last_ok_ms"], 1'714'557'603'524ull);
  EXPECT_EQ(diag["opens"], 1);
  EXPECT_EQ(diag["game_version"], "11.95.0");
  EXPECT_EQ(diag["poll_ms"], 2.3);  // halves away from zero
  EXPECT_EQ(diag["scan_ms"], 41);
  EXPECT_EQ(diag["last_error"], nullptr);
}

TEST(ReaderBridge, TheGameExitingClosesTheSessionAndTheNextOpenMayComeAtOnce) {
  Rig r;
  ASSERT_TRUE(r.read());
  r.clock.advance(30s);
  r.game->memory->words.clear();  // the root class no longer reads back
  EXPECT_EQ(r.read(), std::nullopt);
  EXPECT_EQ(r.reads, 1);  // the liveness test failed: no counters read
  EXPECT_EQ(r.log(),
            (std::vector<std::string>{"session open: game 11.95.0, build a0a46287a6a8, 1.5 s",
                                      "error: counters: game not running", "session closed: game not running"}));
  Json diag = r.bridge->diag();
  EXPECT_EQ(diag["session"], false);
  EXPECT_EQ(diag["last_error"], "counters: game not running");
  EXPECT_EQ(diag["last_error_kind"], "not-running");
  EXPECT_EQ(diag["open_s"], nullptr);

  // The last attempt began 30 s ago: the next read opens again at once.
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.game->attempts, 2);
  EXPECT_EQ(r.bridge->diag()["opens"], 2);
  EXPECT_EQ(r.bridge->diag()["last_error"], nullptr);
}

TEST(ReaderBridge, OtherReadErrorsKeepTheSessionAndAreLoggedOncePerMinute) {
  Rig r;
  using E = reader::ReaderError;
  r.answers = {std::unexpected(E{E::UserWrapperCount{2}}), std::unexpected(E{E::UserWrapperCount{2}}),
               Json{{"read_at", 1}}};
  EXPECT_EQ(r.read(), std::nullopt);
  r.clock.advance(4s);
  EXPECT_EQ(r.read(), std::nullopt);
  Json diag = r.bridge->diag();
  EXPECT_EQ(diag["session"], true);
  EXPECT_EQ(diag["counters_error"], "counters: account root: 2 candidates (not logged in?)");
  EXPECT_EQ(diag["last_error"], "counters: account root: 2 candidates (not logged in?)");
  EXPECT_EQ(r.log().size(), 2u);  // the open, then the error once
  EXPECT_EQ(r.log()[1], "error: counters: account root: 2 candidates (not logged in?)");
  ASSERT_TRUE(r.read());
  EXPECT_EQ(r.bridge->diag()["counters_error"], nullptr);
  EXPECT_EQ(r.game->attempts, 1);

  // Access closes the session like a game that is gone.
  r.answers = {std::unexpected(E{E::Access{"read failed"}})};
  EXPECT_EQ(r.read(), std::nullopt);
  EXPECT_EQ(r.log().back(), "session closed: cannot open the game process");
  EXPECT_EQ(r.bridge->diag()["session"], false);
}

TEST(ReaderBridge, AThrowingReadIsAFailureNotACrash) {
  Rig r;
  ReaderBridge::Deps deps;
  deps.opener = std::make_unique<test::FakeOpener>(r.game);
  deps.read_counters = [](const reader::MemorySource&, reader::ReaderSession&,
                          double) -> std::expected<Json, reader::ReaderError> { throw std::bad_alloc(); };
  deps.clock = &r.clock;
  ReaderBridge bridge(std::move(deps));
  EXPECT_EQ(bridge.lock().read_counters_section(), std::nullopt);
  EXPECT_EQ(bridge.diag()["counters_error"], "counters: unexpected failure: std::bad_alloc");
  EXPECT_EQ(bridge.diag()["log"], nullptr);  // no data root: no log, no failure
}

}  // namespace
}  // namespace qz::app::live
