// The program's wiring of the boss content: the battle tracker's finished
// fights and the statistics worker's counters reach the process-wide content
// store through the statistics' receiver, and an orderly exit writes what the
// store has not written yet.

#include <gtest/gtest.h>

#include "core/calendar.h"
#include "core/exit_list.h"
#include "core/folders.h"
#include "src/content/store.h"
#include "src/stats/recording.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

const std::string AK = "0123456789abcdef";

TEST(ContentWiring, FinishedBossFightsAndCountersReachTheStoreAndExitWritesThem) {
  test::TempDir dir;
  core::set_app_folders(core::Folders{.local = dir.path(), .roaming = dir.path(), .documents = dir.path()});
  const std::uint64_t now = core::now_ms();

  // A finished Clan Boss fight as the battle tracker hands it to the statistics.
  const Json report = Json::parse(R"({"finished":true,"kind":"clan_boss","stage":4019024,"total_dealt":123456,)"
                                  R"("round":3,"turn":40,"result":"win","battle_key":"b1"})");
  stats::count_finished_fight(stats::process_stats(), stats::program_content_receiver(),
                              stats::Fight{.account_key = AK, .report = report, .fight_key = "k1", .now_ms = now},
                              core::system_clock().mono());
  // Saved at once.
  auto saved = read_content_store(dir.path() / "content", AK);
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->stages.count("4019024"), 1u);
  EXPECT_EQ(saved->stages.at("4019024").best, 123456);

  // Counters of the statistics tick: recorded, written by the orderly exit at
  // the latest (the five-minute cadence has not come yet).
  stats::program_content_receiver().record_content_keys(
      AK, Json::parse(R"({"resources":{"cb_keys":3,"hydra_keys":1}})"), now + 1000);
  EXPECT_TRUE(read_content_store(dir.path() / "content", AK)->last_keys.empty());
  core::exit_list().run_exit();
  auto after = read_content_store(dir.path() / "content", AK);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->last_keys.at("cb"), 3);
  EXPECT_EQ(after->last_keys.at("hydra"), 1);
  EXPECT_EQ(after->days.at(core::format_day(now + 1000)).hits.at("clan_boss"), 1u);
}

}  // namespace
}  // namespace qz::app::content
