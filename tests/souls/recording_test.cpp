#include "src/souls/recording.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/store.h"
#include "tests/souls/souls_rig.h"

namespace qz::app::souls {
namespace {

using namespace qz::test;
using namespace std::chrono_literals;
using core::Json;

// Readings as the counters poll gives them; "types" and "wish" as the game has them.
constexpr const char* TYPES = R"("types":{"5":{"g":6,"r":5,"h":900,"p":true},"9":{"g":3,"r":3,"h":800,"p":false}})";

std::string reading(std::string_view body) { return "{" + std::string(body) + "}"; }

struct Step {
  std::chrono::milliseconds advance;  // before the round
  std::string souls;                  // the "souls" part
};

struct RecordingCase {
  const char* name;
  std::vector<Step> steps;
  SoulsOutcome last_outcome;
  std::vector<std::string> events;  // in the file's form, oldest first
  std::int64_t used = 0;
};

TEST(SoulsRecording, ReadingsBecomeBatches) {
  const std::string types = TYPES;
  const std::vector<RecordingCase> cases = {
      {"the first reading sets the start and records nothing",
       {{0ms, reading(R"("counts":{"5":3},"summons":{"12001":4})")}},
       SoulsOutcome::FirstReading,
       {}},
      {"gains are shared out over the summons in soul type order, the rest is unexplained",
       {{0ms,
         reading(
             R"("counts":{"5":10,"9":1},"summons":{"12001":100},"wish":{"5":[900]},"stones":{"12001":{"have":50}},)" +
             types)},
        {5s,
         reading(
             R"("counts":{"5":17,"9":6},"summons":{"12001":110},"wish":{"5":[900]},"stones":{"12001":{"have":40}},)" +
             types)}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{"12001":10},"d":[[5,7,6,5,1,900,1],[9,3,3,3,0,800,0]],"o":2,"h":{"12001":40},"late":false})"}},
      {"a stone seen for the first time adds no summons",
       {{0ms, reading(R"("counts":{"5":1},"summons":{"12001":5})")},
        {5s, reading(R"("counts":{"5":2},"summons":{"12001":5,"12002":3})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{},"d":[],"o":1,"h":{},"late":false})"}},
      {"souls without summons are all unexplained",
       {{0ms, reading(R"("counts":{"5":1})")}, {5s, reading(R"("counts":{"5":3})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{},"d":[],"o":2,"h":{},"late":false})"}},
      {"summons without souls make a batch without rows",
       {{0ms, reading(R"("counts":{"5":1},"summons":{"12002":7})")},
        {5s, reading(R"("counts":{"5":1},"summons":{"12002":8})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{"12002":1},"d":[],"o":0,"h":{},"late":false})"}},
      {"a soul type that falls to zero counts as used",
       {{0ms, reading(R"("counts":{"5":4,"9":100})")}, {5s, reading(R"("counts":{"9":100})")}},
       SoulsOutcome::Unchanged,
       {},
       4},
      {"a type missing now is taken from the previous reading; no type at all is unknown",
       {{0ms, reading(R"("counts":{"5":1},"summons":{"12001":0},)" + types)},
        {5s, reading(R"("counts":{"5":2,"7":3},"summons":{"12001":4})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{"12001":4},"d":[[5,1,6,5,1,900,0],[7,3,0,0,0,0,-1]],"o":0,"h":{},"late":false})"}},
      {"a fall below 70 % is believed only the second time",
       {{0ms, reading(R"("counts":{"5":1000})")},
        {5s, reading(R"("counts":{"5":600})")},
        {5s, reading(R"("counts":{"5":600})")}},
       SoulsOutcome::Unchanged,
       {},
       400},
      {"a fall to 70 % is believed at once",
       {{0ms, reading(R"("counts":{"5":1000})")}, {5s, reading(R"("counts":{"5":700})")}},
       SoulsOutcome::Unchanged,
       {},
       300},
      {"a fall that is ignored once",
       {{0ms, reading(R"("counts":{"5":1000})")}, {5s, reading(R"("counts":{"5":600})")}},
       SoulsOutcome::Suspect,
       {}},
      {"180 s after the previous reading is not late",
       {{0ms, reading(R"("summons":{"12001":1})")}, {180s, reading(R"("summons":{"12001":2})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1180000,"s":{"12001":1},"d":[],"o":0,"h":{},"late":false})"}},
      {"180 s and 1 ms after it is late",
       {{0ms, reading(R"("summons":{"12001":1})")}, {180001ms, reading(R"("summons":{"12001":2})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1180001,"s":{"12001":1},"d":[],"o":0,"h":{},"late":true})"}},
      {"an unreadable part keeps the last reading for the next comparison",
       {{0ms, reading(R"("counts":{"5":1},"summons":{"12001":0})")},
        {100s, R"({"error":"DoubleAscendData: got Foo"})"},
        {100s, reading(R"("counts":{"5":2},"summons":{"12001":1})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1200000,"s":{"12001":1},"d":[[5,1,0,0,0,0,-1]],"o":0,"h":{},"late":true})"}},
      {"a part that is not an object is unreadable",
       {{0ms, reading(R"("counts":{"5":1})")}, {5s, "[1,2]"}},
       SoulsOutcome::Unreadable,
       {}},
      {"ids that are not numbers and counts out of range are skipped",
       {{0ms, reading(R"("counts":{"5":1,"x":4,"99999999999":1},"summons":{"+12001":1,"12001.5":1})")},
        {5s, reading(R"("counts":{"5":1,"x":9,"6":1.5},"summons":{"12001":2})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{"12001":1},"d":[],"o":0,"h":{},"late":false})"}},
      {"counts near the ends of the range saturate instead of overflowing",
       {{0ms,
         reading(
             R"("counts":{"1":-9223372036854775808,"2":9223372036854775807},"summons":{"12001":-9223372036854775808})")},
        {5s,
         reading(
             R"("counts":{"1":9223372036854775807,"2":-9223372036854775808},"summons":{"12001":9223372036854775807})")}},
       SoulsOutcome::Recorded,
       {R"({"t":1005000,"s":{"12001":9223372036854775807},"d":[[1,9223372036854775807,0,0,0,0,-1]],"o":0,"h":{},"late":false})"},
       9223372036854775807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SoulsRig rig;
    SoulsOutcome outcome{};
    for (const auto& step : c.steps) {
      rig.clock.advance(step.advance);
      outcome = rig.round(step.souls);
    }
    EXPECT_EQ(outcome, c.last_outcome);
    SoulsStore store = rig.held();
    std::vector<std::string> events;
    for (const auto& e : store.events) events.push_back(write_soul_event(e));
    EXPECT_EQ(events, c.events);
    EXPECT_EQ(store.used, c.used);
    EXPECT_EQ(store.t0, 1'000'000u);
  }
}

TEST(SoulsRecording, RoundsWithoutAnAccountOrASoulsPartChangeNothing) {
  SoulsRig rig;
  EXPECT_EQ(rig.round_doc(std::nullopt), SoulsOutcome::NoDocument);
  EXPECT_EQ(rig.round_doc(Json{{"account", {{"error", "x"}}}, {"souls", Json::object()}}), SoulsOutcome::NoAccount);
  EXPECT_EQ(rig.round(""), SoulsOutcome::NoSouls);
  EXPECT_EQ(rig.round("null"), SoulsOutcome::NoSouls);
  EXPECT_FALSE(rig.souls.lock()->store.has_value());
  EXPECT_FALSE(std::filesystem::exists(rig.dir.path() / (AK_A + ".json")));
}

TEST(SoulsRecording, TheEventListIsHeldAtItsCapByFoldingTheOldest) {
  SoulsRig rig;
  rig.round(reading(R"("counts":{"5":0},"summons":{"12001":0})"));
  {
    auto locked = rig.souls.lock();
    auto& events = locked->store->events;
    for (std::size_t i = 0; i < SOUL_EVENTS_MAX; ++i)
      events.push_back(batch(i, {{12001, 1}}, {{5, 1, 6, 5, 1, 900, i == 0 ? 1 : 0}}));
  }
  rig.clock.advance(5s);
  EXPECT_EQ(rig.round(reading(R"("counts":{"5":1},"summons":{"12001":1})")), SoulsOutcome::Recorded);
  SoulsStore store = rig.held();
  ASSERT_EQ(store.events.size(), SOUL_EVENTS_MAX);
  EXPECT_EQ(store.events.front().t, 1u);  // the oldest (t 0) was folded
  EXPECT_EQ(store.agg.n, 1);
  EXPECT_EQ(store.agg.wished, 1);
  EXPECT_EQ((store.agg.by_stone.at(12001)), (std::array<std::int64_t, 3>{1, 1, 1}));
  // The saved file holds the same.
  auto loaded = load_souls_store(rig.dir.path(), AK_A);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->events.size(), SOUL_EVENTS_MAX);
  EXPECT_EQ(loaded->agg, store.agg);
}

TEST(SoulsRecording, FoldingCountsSoulsByStoneOnlyForBatchesOfOneKindOfStone) {
  Totals t;
  // Two kinds of stone: summons go to both, souls to neither.
  fold_soul_event(t, batch(0, {{12001, 2}, {12002, 1}}, {{5, 2, 6, 5, 1, 900, 1}}, 3));
  // One kind: souls and wished souls go to it; an unknown type counts in
  // neither known nor wished; rarity and grade 0 add no bars.
  fold_soul_event(t, batch(0, {{12001, 3}}, {{5, 1, 6, 5, 1, 900, 1}, {7, 2, 0, 0, 0, 0, -1}, {8, 4, 0, 0, 0, 3, 0}}));
  EXPECT_EQ(t.n, 2);
  EXPECT_EQ((t.by_stone.at(12001)), (std::array<std::int64_t, 3>{5, 7, 1}));
  EXPECT_EQ((t.by_stone.at(12002)), (std::array<std::int64_t, 3>{1, 0, 0}));
  EXPECT_EQ(t.known, 2 + 1 + 4);
  EXPECT_EQ(t.wished, 3);
  EXPECT_EQ(t.other, 3);
  EXPECT_EQ(t.by_rarity.size(), 1u);
  EXPECT_EQ((t.by_rarity.at(5)), (std::array<std::int64_t, 2>{3, 3}));
  EXPECT_EQ((t.by_grade.at(6)), (std::array<std::int64_t, 2>{3, 3}));
  // Sums saturate.
  Totals big;
  big.other = INT64_MAX - 1;
  fold_soul_event(big, batch(0, {}, {}, 5));
  EXPECT_EQ(big.other, INT64_MAX);
}

std::optional<std::string> file_text(const std::filesystem::path& p) {
  auto bytes = core::read_file(p);
  if (!bytes) return std::nullopt;
  return *bytes;
}

TEST(SoulsRecording, SavesAtOnceAfterABatchOtherwiseADirtyStoreEvery120Seconds) {
  SoulsRig rig;
  const auto a = rig.file(AK_A), b = rig.file(AK_B);
  // Never saved: the first reading is written at once.
  rig.round(reading(R"("counts":{"5":1,"9":10})"), AK_A);
  auto first = file_text(a);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find(R"("last":{"t":1000000,)"), std::string::npos);

  // Another account's first reading waits for the state's next save moment;
  // coming back to the first account saves it on the way.
  rig.clock.advance(5s);
  rig.round(reading(R"("counts":{"5":1})"), AK_B);
  EXPECT_FALSE(std::filesystem::exists(b));
  rig.clock.advance(5s);
  rig.round(reading(R"("counts":{"5":1,"9":10})"), AK_A);
  EXPECT_TRUE(std::filesystem::exists(b));

  // A changed reading alone does not make the store dirty: nothing is
  // written, however long ago the last save was.
  rig.clock.advance(300s);
  rig.round(reading(R"("counts":{"9":10})"), AK_A);
  EXPECT_EQ(file_text(a), first);
  EXPECT_EQ(rig.held().used, 1);

  // A batch is written at once, with the changed reading and used.
  rig.clock.advance(5s);
  EXPECT_EQ(rig.round(reading(R"("counts":{"9":12})"), AK_A), SoulsOutcome::Recorded);
  auto loaded = load_souls_store(rig.dir.path(), AK_A);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, rig.held());
  EXPECT_FALSE(rig.souls.lock()->dirty);
}

TEST(SoulsRecording, AFirstReadingWaitsForTheNextSaveMomentWhenTheStateSavedRecently) {
  SoulsRig rig;
  rig.round(reading(R"("counts":{"5":1})"), AK_A);  // saved at once
  rig.clock.advance(5s);
  rig.round(reading(R"("counts":{"5":1})"), AK_B);
  EXPECT_FALSE(std::filesystem::exists(rig.file(AK_B)));
  rig.clock.advance(110s);
  rig.round(reading(R"("counts":{"5":1})"), AK_B);
  EXPECT_FALSE(std::filesystem::exists(rig.file(AK_B)));
  rig.clock.advance(5s);  // 120 s since the last save
  rig.round(reading(R"("counts":{"5":1})"), AK_B);
  EXPECT_TRUE(std::filesystem::exists(rig.file(AK_B)));
}

TEST(SoulsRecording, AFailedSaveKeepsTheStoreDirtyAndSaysSoOnce) {
  SoulsRig rig;
  // The folder's place is taken by a file: nothing can be written there.
  std::filesystem::path blocked = rig.dir.path() / "souls";
  { std::ofstream(blocked) << "x"; }
  Souls souls(SoulsEnv{.folder = [&] { return std::optional(blocked); },
                       .clock = &rig.clock,
                       .error_line = [&](std::string_view l) { rig.lines.emplace_back(l); }});
  for (int i = 0; i < 3; ++i) {
    auto locked = souls.lock();
    if (i == 0) {
      // Held by hand: loading from a folder that is a file fails too.
      locked->account = AK_A;
      locked->store = SoulsStore{};
    }
    record_souls(locked, counters_doc(AK_A, reading(R"("counts":{"5":1})")));
    rig.clock.advance(200s);
  }
  EXPECT_TRUE(souls.lock()->dirty);
  ASSERT_EQ(rig.lines.size(), 1u);
  EXPECT_TRUE(rig.lines[0].starts_with("souls: save failed: ")) << rig.lines[0];
  // Another account in the game: the unsaved store is not dropped for it.
  {
    auto locked = souls.lock();
    EXPECT_EQ(record_souls(locked, counters_doc(AK_B, reading(R"("counts":{"5":1})"))), SoulsOutcome::NotHeld);
    EXPECT_EQ(locked->account, AK_A);
    EXPECT_TRUE(locked->store->last.has_value());
  }
}

}  // namespace
}  // namespace qz::app::souls
