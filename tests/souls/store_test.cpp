#include "src/souls/store.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/store.h"
#include "src/souls/souls_state.h"
#include "tests/souls/souls_rig.h"
#include "tests/support/files.h"

namespace qz::app::souls {
namespace {

using namespace qz::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* FRESH =
    R"({"v":1,"t0":0,"used":0,"events":[],"agg":{"n":0,"by_stone":{},"by_rarity":{},"by_grade":{},"wished":0,"known":0,"other":0},"last":null})";

constexpr const char* FULL =
    R"({"v":1,"t0":1700000000000,"used":-3,"events":[)"
    R"({"t":1700000005000,"s":{"12001":10},"d":[[5,7,6,5,1,900,1],[-9,3,0,0,0,0,-1]],"o":2,"h":{"12001":40},"late":false},)"
    R"({"t":1700000010000,"s":{},"d":[],"o":1,"h":{},"late":true}],)"
    R"("agg":{"n":4,"by_stone":{"12001":[20,9,2],"12002":[1,0,0]},"by_rarity":{"5":[9,2]},"by_grade":{"6":[9,2]},"wished":2,"known":9,"other":-1},)"
    R"("last":{"t":1700000010000,"snap":{"counts":{"-9":3,"5":17},"summons":{"12001":110},"have":{"12001":40},"wish":{"4":[],"5":[900,901]},"types":{"5":[6,5,true,900]}}}})";

std::string read(const fs::path& p) {
  auto bytes = core::read_file(p);
  return bytes ? *bytes : std::string("<missing>");
}

TEST(SoulsStoreFile, WritesTheFormatsMembersInOrderAndReadsThemBack) {
  EXPECT_EQ(write_souls_store(SoulsStore{}), FRESH);
  auto full = parse_souls_store(FULL);
  ASSERT_TRUE(full);
  EXPECT_EQ(write_souls_store(*full), FULL);
  EXPECT_EQ(full->events[0].d[1][DROP_ID], -9);
  EXPECT_TRUE(full->last->snap.types.at(5).perfect);
  EXPECT_EQ(full->last->snap.wish.at(4), std::vector<std::int32_t>{});
  EXPECT_FALSE(full->suspect_drop);
}

struct LenientCase {
  const char* name;
  std::string text;
  std::string written;  // the store as written back
  bool events_lost = false;
  bool agg_lost = false;
};

TEST(SoulsStoreFile, ReadsPartByPartAndDropsOnlyTheMalformedPart) {
  const std::string agg0 = R"("agg":{"n":0,"by_stone":{},"by_rarity":{},"by_grade":{},"wished":0,"known":0,"other":0})";
  const std::vector<LenientCase> cases = {
      {"not an object", "[1]", FRESH},
      {"used as a fraction", R"({"used":1.5})", FRESH},
      {"used beyond a signed number", R"({"used":18446744073709551615})", FRESH},
      {"a negative t0", R"({"t0":-1,"used":-4})",
       R"({"v":1,"t0":0,"used":-4,"events":[],)" + agg0 + R"(,"last":null})"},
      {"an event row of six numbers drops that event alone, the rest is read",
       R"({"t0":5,"used":2,"events":[{"t":1,"d":[[1,1,0,0,0,0,-1]]},{"t":2,"d":[[1,1,0,0,0,0]]},{"t":3}],"agg":{"n":1},"last":{"t":9}})",
       R"({"v":1,"t0":5,"used":2,"events":[{"t":1,"s":{},"d":[[1,1,0,0,0,0,-1]],"o":0,"h":{},"late":false},{"t":3,"s":{},"d":[],"o":0,"h":{},"late":false}],"agg":{"n":1,"by_stone":{},"by_rarity":{},"by_grade":{},"wished":0,"known":0,"other":0},"last":{"t":9,"snap":{"counts":{},"summons":{},"have":{},"wish":{},"types":{}}}})",
       true},
      {"a member given twice in an event drops every event",
       R"({"events":[{"t":1,"t":2}],"last":{"t":1,"snap":{"counts":{"5":1,"5":2}}}})",
       R"({"v":1,"t0":0,"used":0,"events":[],)" + agg0 +
           R"(,"last":{"t":1,"snap":{"counts":{"5":2},"summons":{},"have":{},"wish":{},"types":{}}}})",
       true},
      {"events that are not a list", R"({"events":{}})", FRESH, true},
      {"an event with a stone id that is not a number", R"({"events":[{"s":{"x":1}}]})", FRESH, true},
      {"an event that is not an object", R"({"events":[5,{"t":4}]})",
       R"({"v":1,"t0":0,"used":0,"events":[{"t":4,"s":{},"d":[],"o":0,"h":{},"late":false}],)" + agg0 +
           R"(,"last":null})",
       true},
      {"missing event members take their defaults", R"({"events":[{"zzz":1}]})",
       R"({"v":1,"t0":0,"used":0,"events":[{"t":0,"s":{},"d":[],"o":0,"h":{},"late":false}],)" + agg0 +
           R"(,"last":null})"},
      {"totals of the wrong length drop all totals", R"({"agg":{"n":3,"by_rarity":{"5":[1]}}})", FRESH, false, true},
      {"a total given twice drops all totals", R"({"agg":{"n":3,"n":4}})", FRESH, false, true},
      {"a reading without a valid time is no reading", R"({"last":{"t":"5","snap":{}}})", FRESH},
      {"a reading's maps skip what does not read",
       R"({"last":{"t":1,"snap":{"counts":{"+5":1,"x":2,"6":1.5,"7":-1},"wish":{"5":[1,"a",4294967297],"6":3},"types":{"5":[6,5,1,900],"6":[1],"x":[1,2,true,3]}}}})",
       R"({"v":1,"t0":0,"used":0,"events":[],)" + agg0 +
           R"(,"last":{"t":1,"snap":{"counts":{"5":1,"7":-1},"summons":{},"have":{},"wish":{"5":[1,1],"6":[]},"types":{"5":[6,5,false,900],"6":[1,0,false,0]}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StoreLosses losses;
    auto store = parse_souls_store(c.text, &losses);
    ASSERT_TRUE(store);
    EXPECT_EQ(write_souls_store(*store), c.written);
    EXPECT_EQ(losses.events, c.events_lost);
    EXPECT_EQ(losses.agg, c.agg_lost);
  }
  EXPECT_FALSE(parse_souls_store(R"({"v":1} x)"));
  EXPECT_FALSE(parse_souls_store(""));
}

TEST(SoulsStoreFile, LoadsTheStoreFileElseTheBackup) {
  TempDir dir;
  const fs::path file = dir.path() / (AK_A + ".json"), bak = dir.path() / (AK_A + ".json.bak");
  auto load = [&] { return load_souls_store(dir.path(), AK_A); };

  // Neither file: a fresh store.
  ASSERT_TRUE(load());
  EXPECT_EQ(*load(), SoulsStore{});

  // A damaged store file and a good backup: the backup.
  test::write_file(file, "{garbage");
  test::write_file(bak, FULL);
  ASSERT_TRUE(load());
  EXPECT_EQ(load()->t0, 1700000000000u);
  fs::remove(file);
  EXPECT_EQ(load()->t0, 1700000000000u);

  // Both unreadable as JSON, or only a damaged backup.
  test::write_file(bak, "[");
  EXPECT_EQ(load().error(), "souls file damaged, no readable backup");
  test::write_file(file, "nope");
  EXPECT_EQ(load().error(), "souls file damaged, no readable backup");

  // A store file that exists but cannot be read: its error, the backup untried.
  fs::remove(file);
  fs::create_directory(file);
  test::write_file(bak, FULL);
  auto e = load();
  ASSERT_FALSE(e);
  EXPECT_TRUE(e.error().starts_with("souls read " + file.string() + ": ")) << e.error();
}

TEST(SoulsStoreFile, ListsAccountFilesOnly) {
  TempDir dir;
  struct Name {
    const char* name;
    bool listed;
  };
  const Name names[] = {{"0123456789abcdef.json", true},  {"0123456789ABCDEF.json", true},
                        {"0123456789abcdef.JSON", false}, {"0123456789abcdef.json.bak", false},
                        {"0123456789abcdef.tmp", false},  {"short.json", false},
                        {"0123456789abcdeg.json", false}, {"0123456789abcdef0.json", false}};
  for (const auto& n : names) {
    test::write_file(dir.path() / n.name, "{}");
    SCOPED_TRACE(n.name);
    EXPECT_EQ(json_file_stem(fs::directory_entry(dir.path() / n.name)).has_value(), n.listed);
  }
  // Written last first.
  fs::last_write_time(dir.path() / "0123456789ABCDEF.json", fs::file_time_type::clock::now() - 1h);
  EXPECT_EQ(list_souls_accounts(dir.path()), (std::vector<std::string>{"0123456789abcdef", "0123456789ABCDEF"}));
  EXPECT_TRUE(list_souls_accounts(dir.path() / "none").empty());
}

// The recording's files: what a save copies to the backup and what a load
// keeps aside.

TEST(SoulsStoreSaving, ADamagedStoreFileIsSetAsideAndNeverReachesTheBackup) {
  SoulsRig rig;
  test::write_file(rig.file(), "{garbage");
  test::write_file(rig.file(AK_A, ".json.bak"), FULL);
  rig.round(R"({"counts":{"5":17,"-9":3},"summons":{"12001":111}})");
  // Loaded from the backup, compared with its reading: one summon, no souls.
  SoulsStore held = rig.held();
  EXPECT_EQ(held.events.size(), 3u);
  EXPECT_EQ(read(rig.file(AK_A, ".json.bad")), "{garbage");
  // The batch was saved; the backup was not replaced (there was no good store file).
  EXPECT_EQ(read(rig.file(AK_A, ".json.bak")), FULL);
  EXPECT_EQ(*load_souls_store(rig.dir.path(), AK_A), held);
  // The next save copies the good store file to the backup first.
  const std::string saved = read(rig.file());
  rig.clock.advance(5s);
  rig.round(R"({"counts":{"5":17,"-9":3},"summons":{"12001":112}})");
  EXPECT_EQ(read(rig.file(AK_A, ".json.bak")), saved);
  EXPECT_FALSE(fs::exists(rig.file(AK_A, ".tmp")));
}

TEST(SoulsStoreSaving, ADamagedStoreWithoutABackupIsNeitherHeldNorOverwritten) {
  SoulsRig rig;
  test::write_file(rig.file(), "{garbage");
  EXPECT_EQ(rig.round(R"({"counts":{"5":1}})"), SoulsOutcome::NotHeld);
  rig.clock.advance(200s);
  EXPECT_EQ(rig.round(R"({"counts":{"5":1}})"), SoulsOutcome::NotHeld);
  EXPECT_EQ(read(rig.file()), "{garbage");
  EXPECT_EQ(rig.lines, std::vector<std::string>{"souls: souls file damaged, no readable backup"});
  // Repaired (here: removed), recording starts.
  fs::remove(rig.file());
  EXPECT_EQ(rig.round(R"({"counts":{"5":1}})"), SoulsOutcome::FirstReading);
}

TEST(SoulsStoreSaving, ALossyLoadKeepsTheOriginalRowsThroughLaterSaves) {
  SoulsRig rig;
  // One malformed event row (six numbers) among good ones.
  const std::string original =
      R"({"v":1,"t0":1,"used":0,"events":[)"
      R"({"t":10,"s":{"12001":1},"d":[[5,1,6,5,1,900,1]],"o":0,"h":{},"late":false},)"
      R"({"t":20,"s":{"12001":1},"d":[[5,1,6,5,1,900]],"o":0,"h":{},"late":false},)"
      R"({"t":30,"s":{"12001":2},"d":[[9,2,3,3,0,800,0]],"o":0,"h":{},"late":false}],)"
      R"("agg":{"n":0},"last":{"t":30,"snap":{"counts":{"5":2,"9":2},"summons":{"12001":4}}}})";
  const std::string backup =
      R"({"v":1,"t0":1,"used":0,"events":[{"t":10,"s":{"12001":1},"d":[[5,1,6,5,1,900,1]],"o":0,"h":{},"late":false}],"last":null})";
  test::write_file(rig.file(), original);
  test::write_file(rig.file(AK_A, ".json.bak"), backup);

  // Two batches, each saved at once, after the two good rows of the file.
  rig.round(R"({"counts":{"5":3,"9":2},"summons":{"12001":5}})");
  rig.clock.advance(5s);
  EXPECT_EQ(rig.round(R"({"counts":{"5":4,"9":2},"summons":{"12001":6}})"), SoulsOutcome::Recorded);
  EXPECT_EQ(rig.held().events.size(), 4u);
  EXPECT_EQ(load_souls_store(rig.dir.path(), AK_A)->events.size(), 4u);
  EXPECT_EQ(rig.held().events[1].t, 30u);

  // The original is kept whole, the backup untouched.
  EXPECT_EQ(read(rig.file(AK_A, ".json.lossy")), original);
  EXPECT_EQ(read(rig.file(AK_A, ".json.bak")), backup);
  ASSERT_EQ(rig.lines.size(), 1u);
  EXPECT_NE(rig.lines[0].find("damaged events left out"), std::string::npos) << rig.lines[0];

  // After a restart the clean file loads without loss; the kept copy stays,
  // and a later lossy load keeps its own copy beside it.
  Souls again(SoulsEnv{.folder = [&] { return std::optional(rig.dir.path()); }, .clock = &rig.clock});
  {
    auto locked = again.lock();
    EXPECT_TRUE(hold_souls_account(locked, AK_A));
    EXPECT_FALSE(locked->keep_backup);
  }
  test::write_file(rig.file(), original);
  {
    auto locked = again.lock();
    EXPECT_TRUE(hold_souls_account(locked, AK_A));
    EXPECT_TRUE(locked->keep_backup);
  }
  EXPECT_EQ(read(rig.file(AK_A, ".json.lossy")), original);
  int copies = 0;
  for (const auto& e : fs::directory_iterator(rig.dir.path()))
    if (e.path().filename().string().starts_with(AK_A + ".json.lossy")) ++copies;
  EXPECT_EQ(copies, 2);
}

}  // namespace
}  // namespace qz::app::souls
