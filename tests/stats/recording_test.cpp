// Recording the statistics: ticks of the statistics worker over scripted
// counters documents on a fake clock, and finished fights from the battle
// tracker, each as a table of steps with the history they must leave.

#include "src/stats/recording.h"

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/calendar.h"
#include "src/stats/fight_recorder.h"
#include "tests/stats/accounts.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::stats {
namespace {

namespace fs = std::filesystem;
using fixtures::AK;
using fixtures::AK2;
using fixtures::HASH;
using fixtures::HASH2;
using namespace std::chrono_literals;
using test::FakeClock;

// 2024-05-01 10:00:00 UTC
constexpr double START = 1714557600.0;

// A counters document as the poll gives it.
Json counters(const std::string& hash, Json resources = Json::object(), Json extra = Json::object()) {
  Json d = {{"account", {{"id_hash", hash}, {"level", 60}}}, {"resources", std::move(resources)}};
  for (auto& [k, v] : extra.items()) d[k] = v;
  return d;
}

struct Content final : ContentReceiver {
  std::vector<std::string> keys, bosses;
  void record_content_keys(const std::string& ak, const Json&, std::uint64_t) override { keys.push_back(ak); }
  void record_boss_fight(const std::string& ak, const Json& report, std::uint64_t) override {
    bosses.push_back(ak + " " + report.value("battle_key", ""));
  }
};

struct RecordingRig {
  test::TempDir dir;
  FakeClock clock{START};
  Stats stats{{.folder = [this] { return std::optional(dir.path()); }}};
  Content content;

  // One tick `after` the previous one, on this document (none: the game cannot be read).
  TickOutcome tick(std::chrono::milliseconds after, std::optional<Json> document) {
    clock.advance(after);
    return stats_tick(
        stats, content, [&] { return document; }, clock.wall_ms(), clock.mono());
  }
  History held() {
    auto locked = stats.lock();
    return locked->history ? *locked->history : History{};
  }
  const Day& day(const History& h, const std::string& key) {
    static const Day none;
    auto it = h.days.find(key);
    return it == h.days.end() ? none : it->second;
  }
};

const std::string D1 = "2024-05-01";
const std::string D2 = "2024-05-02";

TEST(StatsRecording, OnlineTimeAndResourceChangesByTheGapBetweenTicks) {
  struct Step {
    std::chrono::milliseconds after;
    std::int64_t energy;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::uint64_t online_s;
    std::optional<std::array<std::int64_t, 2>> energy;  // none: no entry
  } cases[] = {
      {"two ticks 60.4 s apart", {{0ms, 120}, {60400ms, 90}}, 60, {{30, 0}}},
      {"stock came in", {{0ms, 90}, {60000ms, 120}}, 60, {{0, 30}}},
      {"unchanged stock leaves no entry", {{0ms, 90}, {60000ms, 90}}, 60, std::nullopt},
      {"gap of 300 s and 1 ms: no online time, resources still measured", {{0ms, 120}, {300001ms, 90}}, 0, {{30, 0}}},
      {"gap of exactly 300 s counts", {{0ms, 120}, {300000ms, 120}}, 300, std::nullopt},
      {"gap of 30 min and 1 ms: nothing measured", {{0ms, 120}, {1800001ms, 90}}, 0, std::nullopt},
      {"gap of 30 min: resources measured", {{0ms, 120}, {1800000ms, 90}}, 0, {{30, 0}}},
      {"a drop and a rise add up on both sides", {{0ms, 120}, {60000ms, 90}, {60000ms, 100}}, 120, {{30, 10}}},
      {"extreme stocks saturate instead of overflowing",
       {{0ms, std::numeric_limits<std::int64_t>::max()},
        {60000ms, -1},
        {60000ms, std::numeric_limits<std::int64_t>::min()}},
       120,
       {{std::numeric_limits<std::int64_t>::max(), 0}}},
  };
  for (const auto& c : cases) {
    RecordingRig r;
    bool first = true;
    for (const auto& s : c.steps) {
      auto out = r.tick(first ? 0ms : s.after, counters(HASH, {{"energy", s.energy}, {"gems", 5}}));
      first = false;
      ASSERT_TRUE(out.recorded) << c.name;
    }
    History h = r.held();
    const Day& d = r.day(h, D1);
    EXPECT_EQ(d.online_s, c.online_s) << c.name;
    auto it = d.res.find("energy");
    EXPECT_EQ(it == d.res.end() ? std::nullopt : std::optional(it->second), c.energy) << c.name;
    EXPECT_FALSE(d.res.contains("gems")) << c.name;
    EXPECT_EQ(h.last->t, r.clock.wall_ms()) << c.name;
  }
}

TEST(StatsRecording, GameMinutesCountersAndTheGameCopy) {
  RecordingRig r;
  auto with = [](Json minutes, Json stats, Json summoned = nullptr) {
    Json extra = {{"playtime", {{"minutes_today", std::move(minutes)}}}, {"heroes", {{"count", 321}}}};
    if (!stats.is_null()) extra["stats"] = std::move(stats);
    if (!summoned.is_null()) extra["summoned"] = std::move(summoned);
    return counters(HASH, {{"energy", 1}}, extra);
  };
  Json stats1 = {{"battles", {{"total", 10}, {"by_area", {{"dungeon", {{"win", 4}, {"loss", 1}}}, {"odd", 3}}}}},
                 {"resources", {{"spent", {{"energy", 500}, {"silver", -1}, {"gems", 2.5}}}}},
                 {"account", {{"xp", 77}}},
                 {"heroes", {{"rank_ups", {{"6", 2}}}}}};
  Json summoned = {{"mystery", {{"a", 3}, {"b", 1.5}}}, {"ancient", {{"x", -1}}}, {"n", 5}};
  r.tick(0ms, with(37.46, stats1, summoned));
  History h = r.held();
  const Day* d = &r.day(h, D1);
  EXPECT_EQ(d->game_min, 37.5);
  // No entry for yesterday: the day's first counters are its baseline too.
  const std::map<std::string, std::int64_t> want = {
      {"b.dungeon.loss", 1}, {"b.dungeon.win", 4},  {"battles", 10}, {"heroes", 321},
      {"rank6", 2},          {"spent.energy", 500}, {"summons", 2},  {"xp", 77}};
  EXPECT_EQ(d->c0, want);
  EXPECT_EQ(d->c1, want);
  EXPECT_EQ(h.game.at("battles").at("total"), 10);
  EXPECT_EQ(h.game.at("level"), 60);
  EXPECT_EQ(h.game.at("heroes_count"), 321);
  EXPECT_EQ(h.game.at("summons"), 2);
  EXPECT_EQ(h.game.at("read_at"), r.clock.wall_ms());

  // A smaller minutes value (the game's own day turned) and one beyond a day
  // leave the highest; a counter going down is recorded as it is; an
  // unreadable statistics block keeps the last copy.
  Json stats2 = stats1;
  stats2["battles"]["total"] = 3;
  r.tick(60s, with(20, stats2));
  h = r.held();
  d = &r.day(h, D1);
  EXPECT_EQ(d->c0.at("battles"), 10);
  EXPECT_EQ(d->c1.at("battles"), 3);
  EXPECT_FALSE(d->c1.contains("summons"));
  r.tick(60s, with(1441, Json{{"error", "unreadable"}}));
  r.tick(60s, with("37", nullptr));
  h = r.held();
  d = &r.day(h, D1);
  EXPECT_EQ(d->game_min, 37.5);
  // The latest read's counters, whatever it had.
  EXPECT_EQ(d->c1, (std::map<std::string, std::int64_t>{{"heroes", 321}}));
  EXPECT_EQ(h.game.at("battles").at("total"), 3);
  EXPECT_EQ(r.content.keys.size(), 4u);
}

TEST(StatsRecording, ADayBoundaryStartsTheNewDayOnItsPredecessorsCounters) {
  RecordingRig r;
  r.clock.set_wall(1714607940.0);  // 2024-05-01 23:59:00
  Json stats = {{"battles", {{"total", 10}}}};
  r.tick(0ms, counters(HASH, {{"silver", 1000}}, {{"stats", stats}}));
  stats["battles"]["total"] = 12;
  r.tick(90s, counters(HASH, {{"silver", 400}}, {{"stats", stats}}));
  History h = r.held();
  ASSERT_EQ(h.days.size(), 2u);
  // The gap and the change go to the day of the tick that measured them.
  EXPECT_EQ(r.day(h, D1).online_s, 0u);
  EXPECT_EQ(r.day(h, D2).online_s, 90u);
  EXPECT_EQ(r.day(h, D2).res.at("silver"), (std::array<std::int64_t, 2>{600, 0}));
  // Yesterday has an entry: the new day gets no baseline of its own.
  EXPECT_TRUE(r.day(h, D2).c0.empty());
  EXPECT_EQ(r.day(h, D2).c1.at("battles"), 12);
  EXPECT_EQ(r.day(h, D1).c1.at("battles"), 10);
}

TEST(StatsRecording, AnAccountSwitchSavesTheOldHistoryAndKeepsEachAccountsOwnLastTick) {
  RecordingRig r;
  r.tick(0ms, counters(HASH, {{"gems", 100}}));
  EXPECT_TRUE(fs::exists(r.dir.path() / (AK + ".json"))) << "the first tick saves";
  r.tick(60s, counters(HASH, {{"gems", 90}}));
  r.tick(60s, counters(HASH2, {{"gems", 5}}));
  // The switch wrote the first account's minute; the second account waits
  // for the next due save (the switch's save was the last one).
  auto first = parse_history(test::read_file(r.dir.path() / (AK + ".json")));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->days.at(D1).res.at("gems"), (std::array<std::int64_t, 2>{10, 0}));
  EXPECT_EQ(r.held().days.at(D1).online_s, 0u);
  EXPECT_FALSE(fs::exists(r.dir.path() / (AK2 + ".json")));

  // Back to the first account two minutes after its last tick: measured from its own.
  r.tick(60s, counters(HASH, {{"gems", 70}}));
  History h = r.held();
  EXPECT_EQ(h.days.at(D1).online_s, 60u + 120u);
  EXPECT_EQ(h.days.at(D1).res.at("gems"), (std::array<std::int64_t, 2>{30, 0}));
}

TEST(StatsRecording, SavesOnTheFirstTickThenEveryFiveMinutesAndResumesFromTheFile) {
  RecordingRig r;
  const fs::path file = r.dir.path() / (AK + ".json");
  r.tick(0ms, counters(HASH, {{"energy", 50}}));
  const std::string first = test::read_file(file);
  for (int i = 0; i < 4; ++i) r.tick(60s, counters(HASH, {{"energy", 50 - i}}));
  EXPECT_EQ(test::read_file(file), first) << "4 minutes after the save";
  r.tick(60s, counters(HASH, {{"energy", 40}}));
  EXPECT_NE(test::read_file(file), first) << "5 minutes after the save";
  auto saved = parse_history(test::read_file(file));
  EXPECT_EQ(saved->last->res.at("energy"), 40);

  // A restart: the first tick measures its gap from the last tick in the file.
  RecordingRig again;
  fs::copy_file(file, again.dir.path() / (AK + ".json"));
  again.clock.set_wall(START + 300 + 200);
  again.tick(0ms, counters(HASH, {{"energy", 25}}));
  History h = again.held();
  EXPECT_EQ(h.days.at(D1).online_s, 300u + 200u);
  EXPECT_EQ(h.days.at(D1).res.at("energy")[0], 10 + 15);
  EXPECT_EQ(h.t0, saved->t0);
}

TEST(StatsRecording, UnusableDocumentsChangeNothingAndMissingResourcesKeepTheLastStock) {
  RecordingRig r;
  EXPECT_FALSE(r.tick(0ms, std::nullopt).read);
  EXPECT_FALSE(r.tick(60s, Json{{"account", {{"error", "no account"}}}}).recorded);
  EXPECT_FALSE(r.tick(60s, counters("ABCDEF" + std::string(58, '0'))).recorded);
  EXPECT_TRUE(fs::is_empty(r.dir.path()));
  EXPECT_TRUE(r.content.keys.empty());

  r.tick(60s, counters(HASH, {{"energy", 100}, {"silver", 1.5}}));
  r.tick(60s, counters(HASH, {{"error", "unreadable"}}));
  EXPECT_EQ(r.held().last->res, (std::map<std::string, std::int64_t>{{"energy", 100}}));
  r.tick(60s, counters(HASH, {{"energy", 70}}));
  EXPECT_EQ(r.held().days.at(D1).res.at("energy")[0], 30);
}

// ---- finished fights ----

Json report(const std::string& key, const std::string& kind, Json result, int turn = 1) {
  return {{"kind", kind}, {"stage", nullptr}, {"total_dealt", 100},          {"round", 1},
          {"turn", turn}, {"finished", true}, {"result", std::move(result)}, {"battle_key", key}};
}

TEST(StatsRecording, FinishedFightsInTheMeterWithTheirResults) {
  struct Case {
    const char* kind;
    Json result;
    const char* meter_kind;
    Meter meter;
  } cases[] = {
      {"tag_arena", "win", "arena3x3", {1, 1, 0, 0}},    {"dungeon", "loss", "dungeon", {1, 0, 1, 0}},
      {"clan_boss", "limit", "clan_boss", {1, 0, 1, 0}}, {"story", "retreat", "story", {1, 0, 0, 1}},
      {"story", nullptr, "story", {1, 0, 0, 0}},         {"story", "draw", "story", {1, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    RecordingRig r;
    Json rep = report("k1", c.kind, c.result);
    count_finished_fight(r.stats, r.content,
                         Fight{.account_key = AK, .report = rep, .fight_key = "fk", .now_ms = r.clock.wall_ms()},
                         r.clock.mono());
    History h = r.held();
    EXPECT_EQ(h.days.at(D1).meter, (std::map<std::string, Meter>{{c.meter_kind, c.meter}})) << c.kind;
    EXPECT_EQ(h.last_fight, "fk");
    // Saved at once, and handed on to the boss content.
    EXPECT_EQ(parse_history(test::read_file(r.dir.path() / (AK + ".json")))->days.at(D1).meter.at(c.meter_kind),
              c.meter);
    EXPECT_EQ(r.content.bosses, std::vector<std::string>{AK + " k1"});
  }
}

TEST(StatsRecording, AFightCountedBeforeARestartIsNotCountedAgain) {
  struct Step {
    const char* fight_key;
    bool counted_before;
  };
  struct Case {
    const char* name;
    const char* last_fight;  // in the file from before the restart
    std::vector<Step> steps;
    std::uint32_t counted;
  } cases[] = {
      {"the first fight after a restart is the last one counted",
       "arena:null:100:1:1",
       {{"arena:null:100:1:1", false}},
       0},
      {"the first fight after a restart is another one", "arena:null:100:1:1", {{"arena:null:100:1:2", false}}, 1},
      {"later fights count even with a repeated identity",
       "arena:null:100:1:1",
       {{"arena:null:100:1:1", false}, {"arena:null:100:1:1", true}},
       1},
      {"no last fight", "", {{"arena:null:100:1:1", false}}, 1},
  };
  for (const auto& c : cases) {
    RecordingRig r;
    History before;
    before.last_fight = c.last_fight;
    ASSERT_TRUE(write_history_file(r.dir.path(), AK, before));
    int n = 0;
    for (const auto& s : c.steps) {
      count_finished_fight(r.stats, r.content,
                           Fight{.account_key = AK,
                                 .report = report("key" + std::to_string(n++), "arena", "win"),
                                 .fight_key = s.fight_key,
                                 .counted_before = s.counted_before,
                                 .now_ms = r.clock.wall_ms()},
                           r.clock.mono());
    }
    History h = r.held();
    auto m = h.days.find(D1);
    const std::uint32_t counted =
        m == h.days.end() || !m->second.meter.contains("arena") ? 0 : m->second.meter.at("arena")[0];
    EXPECT_EQ(counted, c.counted) << c.name;
    EXPECT_EQ(h.last_fight, c.steps.back().fight_key) << c.name;
    // Every fight reaches the boss content, counted or not.
    EXPECT_EQ(r.content.bosses.size(), c.steps.size()) << c.name;
  }
}

TEST(StatsRecording, FightsWithoutAnAccountKeyOrIdentityAreNotRecorded) {
  RecordingRig r;
  for (const auto& [ak, rep] : std::vector<std::pair<std::string, Json>>{
           {"nomem", report("k", "arena", "win")},
           {"0123456789abcdeg", report("k", "arena", "win")},
           {AK, Json{{"kind", "arena"}, {"battle_key", 7}}},
           {AK, Json{{"battle_key", "k"}}},
           {AK, Json("not a report")},
       }) {
    count_finished_fight(r.stats, r.content,
                         Fight{.account_key = ak, .report = rep, .fight_key = "fk", .now_ms = r.clock.wall_ms()},
                         r.clock.mono());
  }
  EXPECT_TRUE(fs::is_empty(r.dir.path()));
  EXPECT_TRUE(r.content.bosses.empty());
}

// The battle tracker in front of the recorder: a finished fight that it
// reports on every call is counted once, in the account of the counters
// read when it first saw the fight.
struct OneFightGame final : live::BattleGame {
  reader::BattleReadState st;
  bool finished = false;
  std::string result = "win";
  reader::BattleReadState& state() override { return st; }
  std::int64_t attach_unix_s() override { return 0x65000000; }
  bool alive() override { return true; }
  std::string lost() override { return "gone"; }
  std::optional<std::uint64_t> find_battle_class() override { return 0xC1A55; }
  ContextCheck check_context(std::uint64_t) override { return {true, finished}; }
  std::uint64_t select_live_battle() override { return 0x100; }
  reader::ReadResult<std::shared_ptr<const Json>> snapshot() override {
    return std::make_shared<const Json>(Json{{"kind", "tag_arena"},
                                             {"stage", nullptr},
                                             {"round", 2},
                                             {"turn", 9},
                                             {"finished", finished},
                                             {"result", finished ? Json(result) : Json(nullptr)},
                                             {"total_dealt", 1000}});
  }
  std::vector<std::string> layout_drift() override { return {}; }
  std::optional<std::string> account_key() override { return AK; }
};

struct OneFightLink final : live::BattleLink {
  OneFightGame game;
  void with_game(const std::function<void(live::BattleGame*)>& fn) override { fn(&game); }
};

TEST(StatsRecording, AFightTheTrackerReportsFinishedTwiceIsCountedOnce) {
  RecordingRig r;
  OneFightLink link;
  StatsFightRecorder recorder(r.stats, r.content, [&] { return r.clock.mono(); });
  live::BattleTracker tracker(link, recorder, live::no_reader_log(), r.clock);
  tracker.tick();
  EXPECT_TRUE(r.held().days.empty()) << "an unfinished fight is not counted";
  link.game.finished = true;
  for (int i = 0; i < 3; ++i) {
    r.clock.advance(1s);
    tracker.tick();
  }
  History h = r.held();
  EXPECT_EQ(h.days.at(D1).meter, (std::map<std::string, Meter>{{"arena3x3", {1, 1, 0, 0}}}));
  EXPECT_EQ(h.last_fight, "tag_arena:null:1000:2:9");
  EXPECT_EQ(r.content.bosses, std::vector<std::string>{AK + " 65000000-100-1"});
}

}  // namespace
}  // namespace qz::app::stats
