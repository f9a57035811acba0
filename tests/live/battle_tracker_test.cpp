// The battle tracker's rules with a scripted game and a fake clock: the
// fight's key and elapsed time, the rationed scans, failed reads, lost
// contexts, the log lines and the recording of a finished fight.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/live/battle_tracker.h"
#include "tests/support/fake_clock.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;

struct Fight {
  bool alive = true;
  bool finished = false;
  std::int32_t turn = 1;
  std::string kind = "arena";
};

struct ScriptedGame final : BattleGame {
  reader::BattleReadState st;
  bool is_alive = true;
  std::optional<std::uint64_t> battle_class = 0xC1A55;
  std::map<std::uint64_t, Fight> fights;
  std::uint64_t live = 0;              // what a search selects
  int fail_reads = 0;                  // snapshot reads that fail from now on
  std::shared_ptr<const Json> shared;  // set: every read answers this same document
  std::optional<std::string> account = "0123456789abcdef";
  int class_scans = 0, searches = 0, reads = 0;

  reader::BattleReadState& state() override { return st; }
  std::int64_t attach_unix_s() override { return 0x65000000; }
  bool alive() override { return is_alive; }
  std::string lost() override { return "Raid.exe is not running"; }
  std::optional<std::uint64_t> find_battle_class() override {
    ++class_scans;
    return battle_class;
  }
  ContextCheck check_context(std::uint64_t context) override {
    auto f = fights.find(context);
    if (f == fights.end() || !f->second.alive) return {};
    return {true, f->second.finished};
  }
  std::uint64_t select_live_battle() override {
    ++searches;
    return live;
  }
  reader::ReadResult<std::shared_ptr<const Json>> snapshot() override {
    ++reads;
    if (fail_reads > 0) {
      --fail_reads;
      return std::unexpected(std::string("boom"));
    }
    if (shared) return shared;
    const Fight& f = fights.at(st.current_context);
    return std::make_shared<const Json>(Json{{"kind", f.kind},
                                             {"stage", nullptr},
                                             {"round", 1},
                                             {"turn", f.turn},
                                             {"finished", f.finished},
                                             {"result", f.finished ? Json("win") : Json(nullptr)},
                                             {"total_dealt", 100},
                                             {"heroes", Json::array({Json::object()})}});
  }
  std::vector<std::string> layout_drift() override { return {"T.F: layout 0x8 -> client 0x10"}; }
  std::optional<std::string> account_key() override { return account; }
};

struct FakeLink final : BattleLink {
  ScriptedGame* game = nullptr;  // none: no reader session
  void with_game(const std::function<void(BattleGame*)>& fn) override { fn(game); }
};

struct Recorder final : FightRecorder {
  std::vector<FinishedFight> fights;
  void record_fight(const FinishedFight& f) override { fights.push_back(f); }
};

struct Log final : ReaderLog {
  std::vector<std::string> lines, errors;
  void line(const std::string& t) override { lines.push_back(t); }
  void error(const std::string& t) override { errors.push_back(t); }
};

struct TrackerRig {
  test::FakeClock clock{1.7e9};
  ScriptedGame game;
  FakeLink link;
  Recorder recorder;
  Log log;
  BattleTracker tracker{link, recorder, log, clock};
  TrackerRig() { link.game = &game; }
  Json tick() { return tracker.tick(); }
};

TEST(BattleTracker, FollowsAFightWithOneKeyAndFreezesItsTimeWhenItEnds) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;

  Json first = r.tick();
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(r.game.class_scans, 1);
  EXPECT_EQ(first.at("battle_key"), "65000000-100-1");
  EXPECT_EQ(first.at("elapsed_s"), 0.0);
  EXPECT_FALSE(first.contains("note"));
  EXPECT_EQ(first.at("layout_drift"), Json::array({"T.F: layout 0x8 -> client 0x10"}));
  // The tracker's keys come last, in their order.
  std::vector<std::string> keys;
  for (const auto& [k, v] : first.items()) keys.push_back(k);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"layout_drift", "elapsed_s", "battle_key"}));

  r.clock.advance(2340ms);
  Json second = r.tick();
  EXPECT_EQ(second.at("battle_key"), "65000000-100-1");
  EXPECT_EQ(second.at("elapsed_s"), 2.3);

  r.clock.advance(2700ms);
  r.game.fights[0x100].finished = true;
  Json ended = r.tick();
  EXPECT_EQ(ended.at("note"), "battle finished");
  EXPECT_EQ(ended.at("elapsed_s"), 5.0);

  // A finished fight with no newer one goes on being reported, its time frozen.
  r.clock.advance(60s);
  Json later = r.tick();
  EXPECT_EQ(later.at("elapsed_s"), 5.0);
  EXPECT_EQ(later.at("battle_key"), "65000000-100-1");

  // A new fight is adopted at the next search: a new key, its own time.
  r.game.fights[0x200] = Fight{};
  r.game.live = 0x200;
  r.clock.advance(5s);
  Json next = r.tick();
  EXPECT_EQ(next.at("battle_key"), "65000000-200-2");
  EXPECT_EQ(next.at("elapsed_s"), 0.0);
  EXPECT_EQ(r.game.class_scans, 1) << "the class is searched once it is found never again";
}

// battle_state's text is the report's document written out: a new
// snapshot, the same snapshot shared again (its text kept), another one in
// its place, a stale report, a finished one and no fight at all.
TEST(BattleTracker, ReplyIsTheReportWrittenOut) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  auto same_as_document = [&](const char* what) -> std::string {
    SCOPED_TRACE(what);
    auto text = r.tracker.reply();
    EXPECT_TRUE(text) << text.error();
    if (!text) return "";
    EXPECT_EQ(*text, core::write_compact(r.tick()));  // the clock stands still: the same report
    return *text;
  };
  same_as_document("a new snapshot each poll");
  r.game.shared = std::make_shared<const Json>(Json{{"kind", "arena"}, {"turn", 7}, {"text", "ünïcode ✓"}});
  const std::string first = same_as_document("one snapshot shared");
  EXPECT_EQ(same_as_document("the same snapshot again"), first);
  r.game.shared = std::make_shared<const Json>(Json{{"kind", "arena"}, {"turn", 8}});
  EXPECT_NE(same_as_document("another snapshot in its place"), first);
  r.game.shared = std::make_shared<const Json>(Json::object());
  same_as_document("an empty snapshot");
  r.game.shared.reset();
  r.game.fail_reads = 4;  // both reads of each of the two polls fail
  EXPECT_NE(same_as_document("stale").find("\"stale\":true"), std::string::npos);
  r.game.fights[0x100].finished = true;
  EXPECT_NE(same_as_document("finished").find("\"note\":\"battle finished\""), std::string::npos);

  r.link.game = nullptr;
  EXPECT_EQ(r.tracker.reply(), std::string("null"));
}

TEST(BattleTracker, ScansAreRationed) {
  TrackerRig r;
  r.game.battle_class.reset();
  EXPECT_TRUE(r.tick().is_null());
  r.clock.advance(29s);
  EXPECT_TRUE(r.tick().is_null());
  EXPECT_EQ(r.game.class_scans, 1) << "at most one class scan per 30 s";
  r.clock.advance(1s);
  r.tick();
  EXPECT_EQ(r.game.class_scans, 2);

  r.game.battle_class = 0xC1A55;
  r.clock.advance(30s);
  r.tick();  // found: the first search follows at once
  EXPECT_EQ(r.game.searches, 1);
  r.clock.advance(4s);
  r.tick();
  EXPECT_EQ(r.game.searches, 1) << "at most one context search per 5 s";
  r.clock.advance(1s);
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  ASSERT_TRUE(r.tick().is_object());
  EXPECT_EQ(r.game.searches, 2);

  r.game.fights[0x300] = Fight{{}, {}, 99};
  r.game.live = 0x300;
  r.clock.advance(60s);
  EXPECT_EQ(r.tick().at("battle_key"), "65000000-100-1") << "an unfinished fight is never left for another";
  EXPECT_EQ(r.game.searches, 2);
}

TEST(BattleTracker, FailedReadsResendTheLastGoodOneMarkedStaleThenGiveUp) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  ASSERT_TRUE(r.tick().is_object());

  r.game.fail_reads = 1;  // fails once, the retry at once succeeds
  Json retried = r.tick();
  EXPECT_FALSE(retried.contains("stale"));
  EXPECT_FALSE(r.tracker.diag().battle_error);

  for (int call = 1; call <= 5; ++call) {
    r.game.fail_reads = 2;
    r.clock.advance(1s);
    Json stale = r.tick();
    ASSERT_TRUE(stale.is_object()) << call;
    EXPECT_EQ(stale.at("stale"), true);
    EXPECT_EQ(stale.at("battle_key"), "65000000-100-1");
    EXPECT_EQ(stale.at("elapsed_s"), 1.0 * call) << "the time goes on";
  }
  EXPECT_EQ(r.tracker.diag().battle_error, "battle: boom");
  EXPECT_EQ(r.log.errors.back(), "battle: boom");

  r.game.fail_reads = 2;
  EXPECT_TRUE(r.tick().is_null()) << "the sixth failure in a row";
  EXPECT_EQ(r.game.st.current_context, 0u);
  EXPECT_FALSE(r.game.st.last_good);
  EXPECT_EQ(r.game.st.failures, 0u);
}

TEST(BattleTracker, LostContextIsDroppedAndNoSessionOrNoGameAnswersNull) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  ASSERT_TRUE(r.tick().is_object());
  r.game.fights[0x100].alive = false;
  r.game.live = 0;
  EXPECT_TRUE(r.tick().is_null());
  EXPECT_EQ(r.game.st.current_context, 0u);
  EXPECT_EQ(r.game.st.key_state, reader::KeyState::None);

  r.game.is_alive = false;
  EXPECT_TRUE(r.tick().is_null());
  EXPECT_EQ(r.tracker.diag().battle_error, "battle: Raid.exe is not running");

  r.link.game = nullptr;
  EXPECT_TRUE(r.tick().is_null());
  EXPECT_EQ(r.tracker.diag().battle_error, "battle: Raid.exe is not running") << "no session changes nothing";
}

TEST(BattleTracker, LogsEachFightOnceSeenAndOnceFinished) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  r.tick();
  r.tick();
  r.game.fights[0x100].finished = true;
  r.clock.advance(1500ms);
  r.tick();
  r.tick();
  ASSERT_EQ(r.log.lines.size(), 2u);
  EXPECT_TRUE(r.log.lines[0].starts_with("battle seen: \"arena\", 1 heroes, poll ")) << r.log.lines[0];
  EXPECT_EQ(r.log.lines[1], "battle finished: \"arena\" round 1 turn 1, cause null, 1.5 s");

  // A fight whose first report already says finished: only its "seen" line.
  r.game.fights[0x200] = Fight{true, true, 3, "pve"};
  r.game.live = 0x200;
  r.clock.advance(5s);
  r.tick();
  r.tick();
  ASSERT_EQ(r.log.lines.size(), 3u);
  EXPECT_TRUE(r.log.lines[2].starts_with("battle seen: \"pve\"")) << r.log.lines[2];
}

TEST(BattleTracker, RecordsAFinishedFightExactlyOnce) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{};
  r.game.live = 0x100;
  r.tick();
  EXPECT_TRUE(r.recorder.fights.empty()) << "an unfinished fight is not recorded";
  r.game.fights[0x100].finished = true;
  for (int i = 0; i < 4; ++i) r.tick();
  ASSERT_EQ(r.recorder.fights.size(), 1u);
  const FinishedFight& f = r.recorder.fights[0];
  EXPECT_EQ(f.account_key, "0123456789abcdef");
  EXPECT_EQ(f.fight_key, "arena:null:100:1:1");
  EXPECT_FALSE(f.counted_before);
  EXPECT_EQ(f.report.at("battle_key"), "65000000-100-1");

  // The next fight, once finished, is recorded with the flag that one was before.
  r.game.fights[0x200] = Fight{};
  r.game.live = 0x200;
  r.clock.advance(5s);
  r.tick();
  r.game.fights[0x200].finished = true;
  r.tick();
  ASSERT_EQ(r.recorder.fights.size(), 2u);
  EXPECT_TRUE(r.recorder.fights[1].counted_before);
}

TEST(BattleTracker, NoRecordingWithoutAValidAccount) {
  TrackerRig r;
  r.game.fights[0x100] = Fight{true, true, 2};
  r.game.live = 0x100;
  r.game.account.reset();
  r.tick();
  EXPECT_TRUE(r.recorder.fights.empty());
  r.game.account = "0123456789ABCDEF";  // an unknown account is asked again on every call
  r.tick();
  EXPECT_EQ(r.recorder.fights.size(), 1u);

  TrackerRig bad;
  bad.game.fights[0x100] = Fight{true, true, 2};
  bad.game.live = 0x100;
  bad.game.account = "not-a-key";
  bad.tick();
  bad.tick();
  EXPECT_TRUE(bad.recorder.fights.empty());
}

TEST(BattleTrackerTexts, FightKeyAndElapsed) {
  EXPECT_EQ(fight_key(Json::parse(R"({"kind": "clan_boss", "stage": 7, "total_dealt": 842, "round": 2, "turn": 5})")),
            "clan_boss:7:842:2:5");
  EXPECT_EQ(fight_key(Json::parse(R"({"kind": 3, "turn": "x"})")), ":null:null:null:\"x\"");
  struct Case {
    double in;
    Json want;
  };
  for (const Case& c : {Case{0.04, 0.0}, Case{0.05, 0.1}, Case{2.25, 2.3}, Case{-0.05, -0.1}, Case{1e308, nullptr},
                        Case{std::nan(""), nullptr}}) {
    EXPECT_EQ(elapsed_json(c.in), c.want) << c.in;
  }
}

}  // namespace
}  // namespace qz::app::live
