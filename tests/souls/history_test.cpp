#include "src/souls/history.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "core/notices.h"

#include "src/souls/commands.h"
#include "tests/souls/souls_rig.h"
#include "tests/support/bridge.h"
#include "tests/support/files.h"
#include "tests/support/hostile_files.h"

namespace qz::app::souls {
namespace {

using namespace qz::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using core::Json;

// souls_history through the program's dispatcher, answered from `souls`.
struct HistoryBridge {
  TableBridge b;
  explicit HistoryBridge(Souls& souls) {
    register_souls_commands(*b.table, {.history = [&souls](const std::optional<std::string>& ak,
                                                           std::optional<std::uint64_t> limit) -> shell::Answer {
      return souls_history_task(souls, ak, limit);
    }});
    b.open();
  }
  Json ask(const char* args = "{}") {
    auto reply = b.ask("souls_history", args_of(args));
    if (!reply) throw std::runtime_error(reply.error());
    return core::parse_json(*reply).value();
  }
};

constexpr const char* EMPTY_B =
    R"({"since":0,"read_at":null,"stones":{},"wish":{},"collection":null,"decoded":false,)"
    R"("totals":{"events":0,"by_stone":{},"by_rarity":{},"by_grade":{},"wished":0,"wish_known":0,"other":0,"used":0},)"
    R"("events":[],"ok":true,"ak":"fedcba9876543210","recording":false,"empty":true,"accounts":[]})";

TEST(SoulsHistory, AnswersWithoutAnyAccount) {
  FakeClock clock;
  Souls nowhere(SoulsEnv{.folder = [] { return std::optional<fs::path>(); }, .clock = &clock});
  HistoryBridge h(nowhere);
  EXPECT_EQ(h.ask().dump(), R"({"ok":true,"ak":null,"empty":true,"accounts":[]})");
  SoulsRig rig;  // a folder without files
  HistoryBridge h2(rig.souls);
  EXPECT_EQ(h2.ask(R"({"ak":null,"limit":null})").dump(), R"({"ok":true,"ak":null,"empty":true,"accounts":[]})");
}

TEST(SoulsHistory, ShowsTheRecordedAccountFromMemory) {
  SoulsRig rig;
  rig.round(R"({"counts":{"5":1}})", AK_B);  // saved at once: B has a file
  rig.clock.advance(5s);
  rig.round(
      R"({"counts":{"5":2,"9":1},"summons":{"12001":3,"12002":1},"stones":{"12001":{"have":7},"12003":{"have":2}},"wish":{"5":[900]},"types":{"5":{"g":6,"r":5,"h":900,"p":true}}})",
      AK_A);
  rig.clock.advance(5s);
  rig.round(
      R"({"counts":{"5":4,"9":1},"summons":{"12001":5,"12002":1},"stones":{"12001":{"have":5},"12003":{"have":2}},"wish":{"5":[900]},"types":{"5":{"g":6,"r":5,"h":900,"p":true}}})",
      AK_A);
  HistoryBridge h(rig.souls);
  // A's batch was saved at once, so ask before with a state that has not
  // written A yet: a held store without a file.
  EXPECT_EQ(
      h.ask().dump(),
      R"({"since":1005000,"read_at":1010000,"stones":{"12001":{"have":5,"life":5},"12003":{"have":2,"life":0}},)"
      R"("wish":{"5":[900]},"collection":5,"decoded":true,)"
      R"("totals":{"events":1,"by_stone":{"12001":{"summons":2,"drops":2,"wished":2}},"by_rarity":{"5":{"drops":2,"wished":2}},)"
      R"("by_grade":{"6":{"drops":2,"wished":2}},"wished":2,"wish_known":2,"other":0,"used":0},)"
      R"("events":[{"t":1010000,"s":{"12001":2},"d":[[5,2,6,5,1,900,1]],"o":0,"h":{"12001":5,"12003":2},"late":false}],)"
      R"("ok":true,"ak":"0123456789abcdef","recording":true,"empty":false,"accounts":["0123456789abcdef","fedcba9876543210"]})");
  // Another account is read from its file.
  Json b = h.ask(R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(b["recording"], false);
  EXPECT_EQ(b["collection"], 1);
  EXPECT_EQ(b["empty"], false);
}

TEST(SoulsHistory, AHeldAccountWithoutAFileIsShownAndNotListed) {
  SoulsRig rig;
  rig.round(R"({"counts":{"5":1}})", AK_A);  // saved at once
  rig.clock.advance(5s);
  rig.round(R"({"counts":{"5":1}})", AK_B);  // the state saved 5 s ago: B waits
  ASSERT_FALSE(fs::exists(rig.file(AK_B)));
  HistoryBridge h(rig.souls);
  Json got = h.ask();
  EXPECT_EQ(got["ak"], AK_B);
  EXPECT_EQ(got["recording"], true);
  EXPECT_EQ(got["empty"], false);
  EXPECT_EQ(got["accounts"], Json::array({AK_A}));
  // A malformed key shows the account written last, from its file.
  got = h.ask(R"({"ak":"../../etc"})");
  EXPECT_EQ(got["ak"], AK_A);
  EXPECT_EQ(got["recording"], false);
}

TEST(SoulsHistory, AnAccountWithoutAFileIsEmpty) {
  SoulsRig rig;
  HistoryBridge h(rig.souls);
  EXPECT_EQ(h.ask(R"({"ak":"fedcba9876543210"})").dump(), EMPTY_B);
}

// A file that is there but cannot be read is a failure the page tells, never
// "no records yet": the answer is the load's error, the file stays, and the
// player hears of it once however often the page asks.
TEST(SoulsHistory, AFileThatCannotBeReadIsAnErrorNotAnEmptyHistory) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> plant;
    const char* error;
    const char* notice;
  };
  const Case cases[] = {
      {"damaged, no backup", [](const fs::path& p) { test::write_file(p, "{damaged"); },
       "souls file damaged, no readable backup", "left"},
      {"a folder", [](const fs::path& p) { fs::create_directories(p / "x"); }, "Is a directory", "unreadable"},
      {"a sparse file of 2 GiB", [](const fs::path& p) { test::plant_hostile(p, test::Hostile::Sparse); },
       "file too large", "unreadable"},
      {"a pipe", [](const fs::path& p) { test::plant_hostile(p, test::Hostile::Fifo); }, "not a plain file",
       "unreadable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SoulsRig rig;
    HistoryBridge h(rig.souls);
    c.plant(rig.file(AK_B));
    const auto kind = fs::symlink_status(rig.file(AK_B)).type();
    const std::size_t before = core::notices().all().size();
    for (int i = 0; i < 2; ++i) {
      auto reply = h.b.ask("souls_history", args_of(R"({"ak":"fedcba9876543210"})"));
      ASSERT_FALSE(reply) << *reply;
      EXPECT_NE(reply.error().find(c.error), std::string::npos) << reply.error();
    }
    // Asked for the account written last, the same.
    EXPECT_FALSE(h.b.ask("souls_history", args_of("{}")));
    auto all = core::notices().all();
    ASSERT_EQ(all.size(), before + 1);
    EXPECT_EQ(core::notice_json(all.back())["kind"], c.notice);
    EXPECT_EQ(all.back().path, rig.file(AK_B));
    EXPECT_EQ(fs::symlink_status(rig.file(AK_B)).type(), kind);
    EXPECT_FALSE(fs::exists(rig.file(AK_B, ".json.bak")));
  }
}

// One malformed batch among 2,000 is left out alone: the history shows the
// 1,999 others, the player is told once, and once the recording holds the
// account its next save writes them all back (the original kept beside).
TEST(SoulsHistory, OneMalformedBatchAmongTwoThousandLeavesOutThatOneAlone) {
  SoulsRig rig;
  HistoryBridge h(rig.souls);
  SoulsStore store;
  for (std::uint64_t i = 0; i < SOUL_EVENTS_MAX; ++i) store.events.push_back(batch(i + 1, {{12001, 1}}));
  std::string text = write_souls_store(store);
  // The 1,000th batch's row loses its last number.
  const std::string row = R"({"t":1000,"s":{"12001":1},"d":[],)";
  const std::size_t at = text.find(row);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, row.size(), R"({"t":1000,"s":{"12001":1},"d":[[1,2,3]],)");
  test::write_file(rig.file(AK_A), text);

  const std::size_t before = core::notices().all().size();
  Json got = h.ask(R"({"ak":"0123456789abcdef","limit":500})");
  EXPECT_EQ(got["totals"]["events"], SOUL_EVENTS_MAX - 1);
  EXPECT_EQ(got["events"].size(), 500u);
  EXPECT_EQ(got["events"][0]["t"], SOUL_EVENTS_MAX);
  (void)h.ask(R"({"ak":"0123456789abcdef"})");

  // The recording takes the account and saves a new batch.
  rig.round(R"({"counts":{"5":1},"summons":{"12001":1}})");
  rig.clock.advance(std::chrono::seconds(5));
  ASSERT_EQ(rig.round(R"({"counts":{"5":2},"summons":{"12001":2}})"), SoulsOutcome::Recorded);
  auto saved = load_souls_store(rig.dir.path(), AK_A);
  ASSERT_TRUE(saved);
  // 1,999 kept and the new one (the list holds at most 2,000).
  EXPECT_EQ(saved->events.size(), SOUL_EVENTS_MAX);
  EXPECT_EQ(saved->events.front().t, 1u);
  EXPECT_EQ(saved->agg.n, 0);
  EXPECT_EQ(test::read_file(rig.file(AK_A, ".json.lossy")), text);

  auto all = core::notices().all();
  ASSERT_EQ(all.size(), before + 1);
  const Json told = core::notice_json(all.back());
  EXPECT_EQ(all.back().path, rig.file(AK_A));
  EXPECT_EQ(all.back().kept, rig.file(AK_A, ".json.lossy"));
  EXPECT_NE(told["detail"].get<std::string>().find("1 malformed"), std::string::npos) << told;
}

TEST(SoulsHistory, LimitsTheListedBatchesButTotalsThemAll) {
  SoulsRig rig;
  // 2000 batches in the list and 300 folded earlier.
  SoulsStore store;
  store.agg.n = 300;
  for (std::uint64_t i = 0; i < SOUL_EVENTS_MAX; ++i) store.events.push_back(batch(i, {{12001, 1}}));
  test::write_file(rig.file(AK_A), write_souls_store(store));
  HistoryBridge h(rig.souls);
  struct Case {
    const char* args;
    std::size_t listed;
  };
  for (const Case& c :
       {Case{R"({})", 100}, Case{R"({"limit":1000})", 500}, Case{R"({"limit":0})", 0}, Case{R"({"limit":3})", 3}}) {
    SCOPED_TRACE(c.args);
    Json got = h.ask(c.args);
    ASSERT_EQ(got["events"].size(), c.listed);
    if (c.listed) {
      EXPECT_EQ(got["events"][0]["t"], 1999);  // newest first
    }
    EXPECT_EQ(got["totals"]["events"], 2300);
    EXPECT_EQ(got["totals"]["by_stone"]["12001"]["summons"], 2000);
  }
  // Wrong arguments are refused by the dispatcher before any work.
  EXPECT_EQ(h.b.ask("souls_history", args_of(R"({"limit":-1})")),
            err("invalid args `limit` for command `souls_history`: invalid value: integer `-1`, expected u64"));
}

}  // namespace
}  // namespace qz::app::souls
