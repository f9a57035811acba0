#include "src/live/live_loop.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>

#include "core/exit_list.h"
#include "tests/support/fake_clock.h"

namespace qz::app::live {
namespace {

using namespace std::chrono_literals;
using test::FakeClock;

const std::string HASH_A = std::string(64, 'a');
const std::string HASH_B = std::string(64, 'b');

// The game as the loop sees it: the counters document it polls, the fights
// and the full reads.
struct LoopRig {
  FakeClock clock;
  shell::RecordedEvents events;
  BoxStore box;
  std::atomic<bool> drops_changed{false};
  bool live = true;
  bool readable = true;
  Json counters = Json::parse(R"({"read_at": 1, "account": {"id_hash": ")" + HASH_A +
                              R"(", "level": 60}, "resources": {"energy": 100, "silver": 1000, "gems": 50},
      "shards": {"mystery": 3, "ancient": 1}, "summoned": {"ancient": {"total": 10}}, "heroes": {"count": 120}})");
  std::optional<BattleReport> battle;
  std::deque<std::string> read_failures;
  std::chrono::milliseconds failed_read_takes{0};
  std::vector<std::string> logged;
  int polls = 0, reads = 0, injects = 0, sends = 0;
  std::vector<std::int64_t> read_at;  // seconds since the start of each full read

  std::unique_ptr<LiveLoop> loop;
  MonoTime start = clock.mono();

  LoopRig() {
    LiveLoopDeps d;
    d.clock = &clock;
    d.live_enabled = [this] { return live; };
    d.poll = [this]() -> std::optional<Json> {
      ++polls;
      if (!readable) return std::nullopt;
      return counters;
    };
    d.battle = [this] { return battle; };
    d.read_account = [this]() -> std::expected<Json, std::string> {
      ++reads;
      read_at.push_back(whole_seconds_between(start, clock.mono()));
      if (!read_failures.empty()) {
        std::string text = read_failures.front();
        read_failures.pop_front();
        clock.advance(failed_read_takes);
        return std::unexpected(text);
      }
      return document();
    };
    d.box = &box;
    d.events = &events;
    d.send_box_to_optimizer = [this] { ++sends; };
    d.inject_drops = [this] { ++injects; };
    d.drops_changed = &drops_changed;
    d.log = [this](std::string_view line) { logged.emplace_back(line); };
    loop = std::make_unique<LiveLoop>(std::move(d));
  }

  // The account document of the game as it is now.
  Json document() const {
    Json heroes = Json::array();
    const Json& count = counters["heroes"]["count"];
    for (int i = 0; count.is_number_integer() && i < count.get<int>(); ++i) heroes.push_back(Json{{"id", i}});
    return Json{{"format", "quorvane-account/v2"},
                {"meta", {{"game_version", "11.95.0"}}},
                {"account",
                 {{"id_hash", counters["account"]["id_hash"]},
                  {"level", 60},
                  {"resources", counters["resources"]},
                  {"shards", counters["shards"]}}},
                {"heroes", heroes},
                {"artifacts", Json::array()},
                {"relics", Json::array()}};
  }

  void steps(int n) {
    for (int i = 0; i < n; ++i) loop->step();
  }
  // The events sent so far (and forgets them).
  std::vector<shell::RecordedEvents::Record> sent() { return events.take(); }
};

TEST(LiveLoop, FirstTickComesAfter4sAndReadsAnEmptyBox) {
  LoopRig r;
  r.steps(1);
  EXPECT_EQ(r.clock.sleeps, std::vector<std::chrono::milliseconds>{4000ms});
  EXPECT_EQ(r.read_at, std::vector<std::int64_t>{4});
  auto sent = r.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "");  // to every window
  EXPECT_EQ(sent[0].event, "box-updated");
  EXPECT_EQ(sent[0].payload.dump(), Json::parse(R"({"heroes": 120, "artifacts": 0, "relics": 0,
      "resources": {"energy": 100, "silver": 1000, "gems": 50}, "shards": {"mystery": 3, "ancient": 1},
      "game_version": "11.95.0", "account": {"id_hash": ")" +
                                                HASH_A +
                                                R"(", "level": 60}, "t": 1714557604000,
      "live": {"first": true}})")
                                        .dump());
  auto stored = r.box.lock();
  ASSERT_TRUE(stored->doc);
  EXPECT_EQ(stored->t, 1'714'557'604'000u);
  EXPECT_EQ((*stored->doc)["heroes"].size(), 120u);
  EXPECT_EQ(r.sends, 1);
}

// The loop runs on a worker that an orderly exit stops; the worker's first
// round waits one period of the loop's clock.
TEST(LiveLoop, RunsOnAWorkerThatAnOrderlyExitStops) {
  LoopRig r;
  r.loop->start();
  EXPECT_TRUE(r.loop->running());
  EXPECT_EQ(r.polls, 0);
  core::exit_list().run_exit();
  EXPECT_FALSE(r.loop->running());
  EXPECT_EQ(r.polls, 0);
}

TEST(LiveLoop, NothingChangedNothingRead) {
  LoopRig r;
  r.steps(20);
  EXPECT_EQ(r.reads, 1);
  EXPECT_EQ(r.polls, 20);
}

TEST(LiveLoop, ChangesAndTheirWaitsAndFlags) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    std::int64_t read_after;  // seconds after the first read
    Json live;
  };
  const Case cases[] = {
      {"a summon", [](Json& c) { c["summoned"]["ancient"]["total"] = 11; }, 8, Json{{"summons", true}}},
      {"a summon paid with gems",
       [](Json& c) {
         c["summoned"]["ancient"]["total"] = 11;
         c["resources"]["gems"] = 40;
       },
       8, Json{{"summons", true}, {"resources", true}}},
      {"a shard used", [](Json& c) { c["shards"]["mystery"] = 2; }, 8, Json{{"summons", true}}},
      {"a new hero", [](Json& c) { c["heroes"]["count"] = 121; }, 8, Json{{"heroes", 1}}},
      {"a hero sold", [](Json& c) { c["heroes"]["count"] = 119; }, 8, Json{{"heroes", -1}}},
      {"another account",
       [](Json& c) {
         c["account"]["id_hash"] = HASH_B;
         c["resources"]["silver"] = 7;
         c["heroes"]["count"] = 30;
       },
       8, Json{{"account", true}, {"heroes", -90}, {"resources", true}}},
      {"silver only", [](Json& c) { c["resources"]["silver"] = 1001; }, 48, Json{{"resources", true}}},
      {"gems only", [](Json& c) { c["resources"]["gems"] = 51; }, 48, Json{{"resources", true}}},
      // The count is no integer any more: no hero difference, but still a change.
      {"hero count unreadable", [](Json& c) { c["heroes"]["count"] = nullptr; }, 8, Json::object()},
      // An integer that turns into the same number as a float is a change.
      {"silver as a float", [](Json& c) { c["resources"]["silver"] = 1000.0; }, 48, Json{{"resources", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LoopRig r;
    r.steps(1);  // the first read, at 4 s
    r.sent();
    c.change(r.counters);
    r.steps(15);  // 60 s more
    ASSERT_EQ(r.read_at.size(), 2u);
    // Ticks come every 4 s: the read comes at the first tick at least the wait after the last one.
    const std::int64_t due = 4 + (c.read_after + 3) / 4 * 4;
    EXPECT_EQ(r.read_at[1], due);
    auto sent = r.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload["live"].dump(), c.live.dump());
    const Json& count = r.counters["heroes"]["count"];
    EXPECT_EQ(sent[0].payload["heroes"], count.is_number_integer() ? count : Json(0));
  }
}

TEST(LiveLoop, SilverChangingEveryTickIsReadOncePer45s) {
  LoopRig r;
  r.steps(1);
  for (int i = 0; i < 30; ++i) {
    r.counters["resources"]["silver"] = 2000 + i;
    r.steps(1);
  }
  EXPECT_EQ(r.read_at, (std::vector<std::int64_t>{4, 52, 100}));
  for (const auto& e : r.sent()) {
    if (e.payload["live"].contains("first")) continue;
    EXPECT_EQ(e.payload["live"], (Json{{"resources", true}}));
  }
}

TEST(LiveLoop, NeverReadsDuringAFight) {
  LoopRig r;
  r.steps(1);
  r.counters["summoned"]["ancient"]["total"] = 12;
  const Json on_going[] = {Json{{"finished", false}}, Json{{"kind", "clan_boss"}}, Json{{"finished", "yes"}},
                           Json{{"finished", 1}}};
  for (const Json& report : on_going) {
    r.battle = BattleReport{std::make_shared<const Json>(report)};
    r.steps(5);
  }
  EXPECT_EQ(r.reads, 1);
  r.battle = BattleReport{
      std::make_shared<const Json>(Json{{"finished", true}})};  // right after the fight: the pending change is read
  r.steps(1);
  EXPECT_EQ(r.reads, 2);
  r.counters["heroes"]["count"] = 121;
  r.battle.reset();  // no fight at all
  r.steps(2);
  EXPECT_EQ(r.reads, 3);
}

TEST(LiveLoop, LiveOffPollsNothingButHandsOverDrops) {
  LoopRig r;
  r.steps(1);
  r.live = false;
  r.drops_changed = true;
  r.counters["heroes"]["count"] = 125;
  r.steps(1);
  EXPECT_EQ(r.injects, 1);
  EXPECT_FALSE(r.drops_changed.load());
  r.steps(10);
  EXPECT_EQ(r.polls, 1);
  EXPECT_EQ(r.reads, 1);
  EXPECT_EQ(r.injects, 1);  // only when the poll recorded something
  EXPECT_FALSE(r.loop->reference());

  // On again with a box: the current values are adopted without a read.
  r.live = true;
  r.steps(5);
  EXPECT_EQ(r.reads, 1);
  ASSERT_TRUE(r.loop->reference());
  EXPECT_EQ(r.loop->reference()->values[1], 125);
}

TEST(LiveLoop, AFailedReadWithoutABoxWaits45s) {
  LoopRig r;
  r.read_failures = {"игра ещё загружается"};
  r.steps(1);
  auto sent = r.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, "live-error");
  EXPECT_EQ(sent[0].payload, "игра ещё загружается");
  r.steps(11);  // 44 s after the attempt
  EXPECT_EQ(r.reads, 1);
  EXPECT_TRUE(r.sent().empty());
  r.steps(1);  // 48 s
  EXPECT_EQ(r.read_at, (std::vector<std::int64_t>{4, 52}));
  EXPECT_EQ(r.sent()[0].payload["live"], (Json{{"first", true}}));
}

TEST(LiveLoop, AFailedReadWithABoxKeepsItAndTriesAgainAfterTheWait) {
  LoopRig r;
  r.steps(1);
  r.sent();
  r.counters["heroes"]["count"] = 121;
  r.read_failures = {"чтение не удалось"};
  r.steps(4);  // 8 s wait: read at 12 s, failed
  EXPECT_EQ(r.read_at, (std::vector<std::int64_t>{4, 12, 20}));
  auto sent = r.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].event, "live-error");
  EXPECT_EQ(sent[1].event, "box-updated");
  EXPECT_EQ(sent[1].payload["live"], (Json{{"heroes", 1}}));  // the old reference stayed
}

// A full read that fails after a long time (garbage in the game's memory
// stopped at the read's budget) is logged and not tried again every 8 s:
// the wait grows with its cost and doubles with each failure in a row, and
// one success ends it.
TEST(LiveLoop, AFailedCostlyReadIsLoggedAndBacksOff) {
  LoopRig r;
  r.steps(1);  // the first box, at 4 s
  r.sent();
  r.counters["heroes"]["count"] = 121;
  r.failed_read_takes = 7s;
  r.read_failures = {"Не удалось прочитать аккаунт: document too large", "again", "and again"};
  r.steps(2);  // read at 12 s, failed at 19 s
  ASSERT_EQ(r.read_at, (std::vector<std::int64_t>{4, 12}));
  ASSERT_EQ(r.logged.size(), 1u);
  EXPECT_EQ(r.logged[0],
            "live loop: full read failed after 7 s (1 in a row): Не удалось прочитать аккаунт: document too large; "
            "next read in 70 s at the earliest");
  // 70 s after the attempt, then 140 s after the next, then 280 s.
  for (int i = 0; i < 150; ++i) r.steps(1);
  EXPECT_EQ(r.read_at, (std::vector<std::int64_t>{4, 12, 83, 226, 509}));
  EXPECT_EQ(r.logged.size(), 3u);
  EXPECT_NE(r.logged[2].find("(3 in a row)"), std::string::npos) << r.logged[2];
  EXPECT_EQ(r.sent().back().event, "box-updated") << "the read after the failures succeeded";
  // Success ends the back-off: a cheap failure and the change after it are
  // read again after the usual 8 s.
  r.failed_read_takes = 0s;
  r.read_failures = {"Игра ещё загружается — дождитесь главного экрана"};
  r.counters["heroes"]["count"] = 122;
  const std::size_t reads = r.read_at.size();
  r.steps(3);
  ASSERT_EQ(r.read_at.size(), reads + 2);
  EXPECT_EQ(r.read_at[reads + 1] - r.read_at[reads], 8);
}

TEST(LiveLoop, NoAccountOrUnreadableGameEndsTheTickQuietly) {
  LoopRig r;
  r.readable = false;
  r.steps(3);
  r.readable = true;
  const Json no_account[] = {Json{{"account", nullptr}}, Json{{"account", {{"id_hash", nullptr}}}},
                             Json{{"account", {{"level", 3}}}}, Json::array()};
  for (const Json& c : no_account) {
    r.counters = c;
    r.steps(1);
  }
  EXPECT_EQ(r.reads, 0);
  EXPECT_TRUE(r.sent().empty());
}

TEST(LiveLoop, ABoxStoredElsewhereIsAdoptedWithoutARead) {
  LoopRig r;
  {
    auto box = r.box.lock();  // read_box stored one
    box->doc = r.document();
    box->t = 5;
  }
  r.steps(3);
  EXPECT_EQ(r.reads, 0);
  r.counters["account"]["id_hash"] = HASH_B;
  r.steps(1);  // 16 s since the loop started
  ASSERT_EQ(r.reads, 1);
  EXPECT_EQ(r.sent()[0].payload["live"], (Json{{"account", true}}));
}

TEST(LiveLoop, AThrowingDependencyEndsOnlyThatTick) {
  LoopRig r;
  int n = 0;
  LiveLoopDeps d;
  d.clock = &r.clock;
  d.live_enabled = [&] {
    if (++n == 1) throw std::runtime_error("settings went away");
    return false;
  };
  LiveLoop loop(std::move(d));
  loop.step();
  loop.step();
  EXPECT_EQ(n, 2);
}

TEST(LiveSnapshot, EqualityIsStrictOnKindsAndLooseOnMemberOrder) {
  struct Case {
    Json a, b;
    bool same;
  };
  const Case cases[] = {
      {1, 1.0, false},
      {Json(1), Json(1u), true},  // signed and unsigned integers of one value
      {Json(-1), Json(std::numeric_limits<std::uint64_t>::max()), false},
      {Json::parse(R"({"a":1,"b":{"c":[1,2]}})"), Json::parse(R"({"b":{"c":[1,2]},"a":1})"), true},
      {Json::parse(R"({"a":1,"b":2})"), Json::parse(R"({"a":1,"c":2})"), false},
      {Json::parse(R"({"a":1})"), Json::parse(R"({"a":1,"b":null})"), false},
      {Json::parse("[1,2]"), Json::parse("[2,1]"), false},
      {nullptr, Json::object(), false},
      {"x", "x", true},
      {1.5, 1.5, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same_json(c.a, c.b), c.same) << c.a << " vs " << c.b;
    EXPECT_EQ(same_json(c.b, c.a), c.same) << c.b << " vs " << c.a;
  }
}

TEST(LiveSnapshot, FlagsOfGarbageHeroCountsSaturate) {
  LiveSnapshot before, after;
  before.values[1] = std::numeric_limits<std::int64_t>::min();
  after.values[1] = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(live_flags(before, after), (Json{{"heroes", std::numeric_limits<std::int64_t>::max()}}));
  EXPECT_EQ(live_flags(after, before), (Json{{"heroes", std::numeric_limits<std::int64_t>::min()}}));
}

TEST(LiveSnapshot, TakesTheSixValuesOrNull) {
  const Json counters = Json::parse(R"({"account": {"id_hash": "h"}, "heroes": [1], "resources": 5,
      "shards": {"s": 1}})");
  const LiveSnapshot s = LiveSnapshot::of(counters);
  EXPECT_EQ(s.values[0], "h");
  for (int i : {1, 2, 3, 5}) EXPECT_EQ(s.values[i], nullptr) << i;
  EXPECT_EQ(s.values[4], (Json{{"s", 1}}));
}

}  // namespace
}  // namespace qz::app::live
