// Boss fights and stages: decoding stage ids, and scripted battle reports
// recorded into the content store.

#include "src/content/fights.h"

#include <gtest/gtest.h>

#include "src/content/keys.h"
#include "tests/content/test_times.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

using test_times::AK;
using test_times::DAY0;
using test_times::H;

TEST(BossStages, DecodeStageIds) {
  struct Case {
    const char* kind;
    std::int64_t stage;
    std::optional<BossStage> want;
  };
  const Case cases[] = {
      {"clan_boss", 4019024, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", "ultra", "spirit"}},
      {"clan_boss", 4019017, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", "nightmare", "void"}},
      {"clan_boss", 4019001, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", "easy", "void"}},
      {"hydra", 8039003, BossStage{"hydra", "Гидра", "Hydra", "brutal", std::nullopt}},
      {"hydra", 8069004, BossStage{"hydra", "Гидра", "Hydra", "nightmare", std::nullopt}},
      {"chimera", 13019004, BossStage{"chimera", "Химера", "Chimera", "brutal", std::nullopt}},
      // thousands digit 8: the boss without difficulty or affinity
      {"clan_boss", 4018024, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", std::nullopt, std::nullopt}},
      {"clan_boss", 4019025, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", std::nullopt, std::nullopt}},
      {"clan_boss", 4019000, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", std::nullopt, std::nullopt}},
      {"hydra", 8079001, BossStage{"hydra", "Гидра", "Hydra", std::nullopt, std::nullopt}},  // region not listed
      {"clan_boss", 123, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", std::nullopt, std::nullopt}},
      {"clan_boss", -4019024, BossStage{"clan_boss", "Владыка демонов", "Demon Lord", std::nullopt, std::nullopt}},
      {"arena", 4019024, std::nullopt},
      {"kinds", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.stage));
    EXPECT_EQ(lookup_boss_stage(c.kind, c.stage), c.want);
  }
  EXPECT_TRUE(boss_stage_table().is_object());
}

Json report(const char* kind, std::int64_t stage, Json dealt, int round = 1, bool finished = true) {
  Json r = Json::object();
  r["finished"] = finished;
  r["kind"] = kind;
  r["stage"] = stage;
  r["total_dealt"] = std::move(dealt);
  r["round"] = round;
  r["turn"] = 3;
  r["result"] = "win";
  return r;
}

struct FightRecorder {
  test::TempDir dir;
  test::FakeClock clock;
  ContentStore store{{.folder = [this] { return std::optional(dir.path() / "content"); },
                      .clock = &clock,
                      .error_line = [](std::string_view) {}}};
  void fight(const Json& r, std::uint64_t now) { record_boss_fight(store, AK, r, now); }
  ContentState state() {
    auto locked = store.lock();
    return locked->state ? *locked->state : ContentState{};
  }
  // What the file holds: every fight is saved at once.
  ContentState saved() {
    auto s = read_content_store(dir.path() / "content", AK);
    return s ? *s : ContentState{};
  }
};

TEST(BossFights, RecordsEachFightOnceWithItsStageAndDay) {
  FightRecorder r;
  const std::uint64_t t = DAY0 + 12 * H;
  r.fight(report("clan_boss", 4019024, 1'000'000), t);
  r.fight(report("clan_boss", 4019024, 1'000'000), t + 1000);  // the same fight again
  ContentState s = r.saved();
  ASSERT_EQ(s.stages.size(), 1u);
  const Stage& st = s.stages.at("4019024");
  EXPECT_EQ(st.kind, "clan_boss");
  EXPECT_EQ(st.diff, "ultra");
  EXPECT_EQ(st.hits, 1u);
  EXPECT_EQ(st.best, 1'000'000);
  EXPECT_EQ(st.last_at, t);
  EXPECT_EQ(st.cyc_start, DAY0 + 10 * H);
  EXPECT_EQ(s.days.at("2026-12-14").hits.at("clan_boss"), 1u);
  EXPECT_EQ(s.fights.size(), 1u);
  EXPECT_EQ(s.t0, t);
  EXPECT_EQ(s.v, 1u);
}

TEST(BossFights, IgnoresWhatIsNotARecordableBossFight) {
  FightRecorder r;
  const Json ignored[] = {
      report("clan_boss", 4019024, 0),
      report("clan_boss", 4019024, -5),
      report("clan_boss", 4019024, 1.5),
      report("clan_boss", 4019024, Json("7")),
      report("clan_boss", 4019024, Json::parse("18446744073709551615")),
      report("arena", 4019024, 100),
      report("clan_boss", 4019024, 100, 1, false),
      Json::parse(R"({"finished":true,"kind":"hydra","stage":8039003.5,"total_dealt":5})"),
      Json::parse(R"({"finished":true,"kind":"hydra","stage":18446744073709551615,"total_dealt":5})"),
      Json::parse(R"({"finished":true,"kind":7,"stage":8039003,"total_dealt":5})"),
      Json::parse(R"({"finished":"yes","kind":"hydra","stage":8039003,"total_dealt":5})"),
      Json::parse(R"([1,2])"),
  };
  for (const Json& j : ignored) r.fight(j, DAY0);
  EXPECT_TRUE(r.state().stages.empty());
  EXPECT_TRUE(r.state().days.empty());

  r.fight(report("clan_boss", 4019024, 1), DAY0);
  EXPECT_EQ(r.state().stages.at("4019024").best, 1);
  // An undecodable stage id is still a boss fight, kept under its number.
  r.fight(report("clan_boss", 123, 5), DAY0);
  EXPECT_EQ(r.state().stages.at("123").diff, std::nullopt);
}

TEST(BossFights, CyclesRecentDamagesAndTheFightMemory) {
  FightRecorder r;
  // Clan Boss at 09:59 and 10:01 UTC: the second opens a new cycle even with less damage.
  r.fight(report("clan_boss", 4019021, 500, 1), DAY0 + 10 * H - 60'000);
  r.fight(report("clan_boss", 4019021, 300, 2), DAY0 + 10 * H + 60'000);
  Stage cb = r.state().stages.at("4019021");
  EXPECT_EQ(cb.cyc_best, 300);
  EXPECT_EQ(cb.best, 500);
  EXPECT_EQ(cb.last, 300);
  EXPECT_EQ(cb.cyc_start, DAY0 + 10 * H);

  // Hydra within one week keeps the highest; the first fight after the reset replaces it.
  const std::uint64_t week = *content_cycle_start("hydra", DAY0);
  r.fight(report("hydra", 8039003, 700, 1), week + H);
  r.fight(report("hydra", 8039003, 900, 2), week + 2 * H);
  r.fight(report("hydra", 8039003, 800, 3), week + 3 * H);
  EXPECT_EQ(r.state().stages.at("8039003").cyc_best, 900);
  r.fight(report("hydra", 8039003, 100, 4), week + WEEK_MS + H);
  EXPECT_EQ(r.state().stages.at("8039003").cyc_best, 100);
  EXPECT_EQ(r.state().stages.at("8039003").best, 900);

  // Nine fights on one stage keep the last eight damages.
  for (int i = 1; i <= 9; ++i) r.fight(report("chimera", 13019004, i * 10, i), DAY0 + static_cast<std::uint64_t>(i));
  const Stage ch = r.state().stages.at("13019004");
  EXPECT_EQ(ch.recent, (std::deque<std::int64_t>{20, 30, 40, 50, 60, 70, 80, 90}));
  EXPECT_EQ(ch.hits, 9u);

  // 16 fight keys are kept: a fight pushed out counts again when it comes back.
  ASSERT_EQ(r.state().fights.size(), 15u);
  r.fight(report("hydra", 8039003, 900, 2), week + 2 * H);  // still remembered: not counted
  EXPECT_EQ(r.state().stages.at("8039003").hits, 4u);
  r.fight(report("chimera", 13019004, 1000, 10), DAY0 + 10);
  r.fight(report("chimera", 13019004, 1100, 11), DAY0 + 11);  // the 17th: the first one is forgotten
  EXPECT_EQ(r.state().fights.size(), 16u);
  r.fight(report("clan_boss", 4019021, 500, 1), DAY0 + 11 * H);
  EXPECT_EQ(r.state().stages.at("4019021").hits, 3u);
}

}  // namespace
}  // namespace qz::app::content
