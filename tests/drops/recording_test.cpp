#include "src/drops/recording.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "core/account_key.h"
#include "core/exit_list.h"
#include "core/flags.h"
#include "core/folders.h"
#include "core/json.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::drops {
namespace {

namespace fs = std::filesystem;
using core::Json;

constexpr const char* HASH = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
constexpr const char* AK = "0123456789abcdef";
constexpr const char* OTHER_HASH = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";
constexpr const char* OTHER_AK = "fedcba9876543210";
constexpr std::uint64_t T = 1'700'000'000'000;  // the first poll of most cases

// Setting a damaged store aside is logged under the data root: point it at a
// temporary folder for this test program.
class TemporaryDataRoot : public ::testing::Environment {
 public:
  void SetUp() override {
    core::Folders folders;
    folders.local = dir_.path() / "root";
    core::set_app_folders(folders);
  }
  static fs::path log_file() { return *core::app_folders().logs() / "zeveru.log"; }

 private:
  test::TempDir dir_;
};
const auto* const DATA_ROOT = ::testing::AddGlobalTestEnvironment(new TemporaryDataRoot);

struct Poll {
  std::int64_t at;   // ms after T
  const char* loot;  // the counters document's loot member
  bool routine = false;
  const char* hash = HASH;
  std::int64_t level = 60;
};

// The drop state with fake clocks, flags and error stream over a temporary
// drops folder.
class Recorder {
 public:
  Recorder()
      : drops_(DropsEnv{.folder = [this] { return folder_; },
                        .wall_ms = [this] { return wall_; },
                        .monotonic = [this] { return mono_; },
                        .error_line = [this](std::string_view line) { lines.emplace_back(line); },
                        .routine_running = &routine_,
                        .drops_changed = &changed_}) {}

  PollResult poll(const Poll& p) {
    wall_ = static_cast<std::uint64_t>(static_cast<std::int64_t>(T) + p.at);
    mono_ = MonoClock::time_point{} + std::chrono::hours(24) + std::chrono::milliseconds(p.at);
    routine_ = p.routine;
    changed_ = false;
    Json doc = {{"account", {{"id_hash", p.hash}, {"level", p.level}}}, {"loot", Json::parse(p.loot)}};
    return record_poll(doc, drops_);
  }

  bool changed() const { return changed_; }
  Drops& drops() { return drops_; }
  fs::path folder() const { return *folder_; }
  fs::path file(const char* ak = AK) const { return *folder_ / (std::string(ak) + ".json"); }
  void set_folder(std::optional<fs::path> folder) { folder_ = std::move(folder); }

  // The held store in its file format.
  std::string held() {
    auto locked = drops_.lock();
    return locked->store ? write_drop_store(*locked->store) : std::string("none");
  }
  std::optional<std::string> held_account() { return drops_.lock()->account; }

  std::vector<std::string> lines;

 private:
  test::TempDir dir_;
  std::optional<fs::path> folder_ = dir_.path() / "drops";
  std::uint64_t wall_ = 0;
  MonoClock::time_point mono_{};
  std::atomic<bool> routine_{false};
  std::atomic<bool> changed_{false};
  Drops drops_;
};

// The expected store as written; a "last" of "*" is not compared (the cases
// that count rewards carry long counter maps in their snapshots).
void expect_store(const std::string& held, const char* expected_json, const std::string& name) {
  Json expected = Json::parse(expected_json);
  Json actual = Json::parse(held);
  if (expected["last"] == "*") actual["last"] = "*";
  EXPECT_EQ(core::write_compact(actual), core::write_compact(expected)) << name;
}

struct RecordingCase {
  const char* name;
  const char* file_before;  // the account's store file before the first poll, or null
  std::vector<Poll> polls;
  const char* expected;  // the held store after the last poll
  bool changed;          // DROPS_CHANGED raised by the last poll
};

// Loot members used below.
constexpr const char* CB17 = R"({"cb":{"5":{"rev":17}}})";
constexpr const char* CB18 = R"({"cb":{"5":{"rev":18}}})";
constexpr const char* CB17_COUNTERS = R"({"cb":{"5":{"rev":17}},"res":{"2":1000},"items":{"1002":3}})";
constexpr const char* CB18_SAME = R"({"cb":{"5":{"rev":18}},"res":{"2":1000},"items":{"1002":3}})";
constexpr const char* CB18_RAISED = R"({"cb":{"5":{"rev":18}},"res":{"2":61000},"items":{"1002":4}})";
constexpr const char* CB18_RAISED_MORE = R"({"cb":{"5":{"rev":18}},"res":{"2":99000},"items":{"1002":5}})";

const std::vector<RecordingCase>& cases() {
  static const std::vector<RecordingCase> all = {
      {"first snapshot: the claims present are remembered, never chests",
       nullptr,
       {{0, R"({"cb":{"3":{"rev":11,"rank":2,"period":1699913600},"5":{"rev":17}},"hydra":{"1":4},
                "items":{"1002":3},"parts":{"6740":20},"gear_id":500})"}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000000000,"have":["clan_boss","hydra"],
                   "claims":{"clan_boss:brutal":11,"clan_boss:ultra":17,"hydra:hard":4},
                   "ranks":{"clan_boss:brutal":2},
                   "gained":{"h6740":20,"h9200":0,"i1002":3,"i1003":0,"i1004":0,"i12001":0,"i19001":0,
                             "i19002":0,"i5001":0,"i5002":0,"i5003":0,"i5505":0},
                   "gear":500},
           "events":[],"ids":["clan_boss:brutal:11","clan_boss:ultra:17","hydra:hard:4"]})",
       false},

      {"a chest opened: its contents arrive in the same poll",
       nullptr,
       {{0, CB17_COUNTERS}, {4000, CB18_RAISED}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{"i1002":1,"slv":60000},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"contents one poll late are added to the chest and saved at once",
       nullptr,
       {{0, CB17_COUNTERS}, {4000, CB18_SAME}, {8000, CB18_RAISED}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{"i1002":1,"slv":60000},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"contents 13 s after the chest are not its own",
       nullptr,
       {{0, CB17_COUNTERS}, {4000, CB18_SAME}, {17000, CB18_RAISED}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       false},

      {"previous poll exactly 90 s before: contents measured",
       nullptr,
       {{0, CB17_COUNTERS}, {90000, CB18_RAISED}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000090000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{"i1002":1,"slv":60000},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"previous poll 90.001 s before: not seen, and no contents later either",
       nullptr,
       {{0, CB17_COUNTERS}, {90001, CB18_RAISED}, {94001, CB18_RAISED_MORE}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000090001,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":false}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       false},

      {"two difficulties in one poll: one event, chests by claim key",
       nullptr,
       {{0, R"({"cb":{"5":{"rev":17},"3":{"rev":40}}})"}, {4000, R"({"cb":{"5":{"rev":18},"3":{"rev":41}}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000004000,"have":["clan_boss"],"claims":{"clan_boss:brutal":41,"clan_boss:ultra":18},
                   "gained":{},"gear":null},
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"brutal","rev":41},
                                                  {"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:brutal:40","clan_boss:ultra:17","clan_boss:brutal:41","clan_boss:ultra:18"]})",
       true},

      {"a rank change alone is no chest; the next claim carries its rank",
       nullptr,
       {{0, R"({"cb":{"4":{"rev":30,"rank":2}}})"},
        {4000, R"({"cb":{"4":{"rev":30,"rank":3}}})"},
        {8000, R"({"cb":{"4":{"rev":31,"rank":4}}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000008000,"have":["clan_boss"],"claims":{"clan_boss:nightmare":31},
                   "ranks":{"clan_boss:nightmare":4},"gained":{},"gear":null},
           "events":[{"t":1700000008000,"chests":[{"boss":"clan_boss","diff":"nightmare","rev":31,"rank":4}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:nightmare:30","clan_boss:nightmare:31"]})",
       true},

      {"a reset week: the claim vanishes, then the new week's claim is a chest",
       nullptr,
       {{0, R"({"hydra":{"2":7},"res":{"800":100},"parts":{"6740":5}})"},
        {4000, R"({"hydra":{},"res":{"800":100},"parts":{"6740":5}})"},
        {8000, R"({"hydra":{"2":8},"res":{"800":250},"parts":{"6740":15}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000008000,"chests":[{"boss":"hydra","diff":"brutal","rev":8}],
                      "loot":{"h6740":10,"r800":150},"seen":true}],
           "ids":["hydra:brutal:7","hydra:brutal:8"]})",
       true},

      {"a fight while a routine run is in progress",
       nullptr,
       {{0, CB17}, {4000, CB18, true}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000004000,"have":["clan_boss"],"claims":{"clan_boss:ultra":18},"gained":{},"gear":null},
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":true,"via":"routine"}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"markers going back to remembered values are no chests",
       nullptr,
       {{0, CB17}, {4000, CB18}, {8000, CB17}, {12000, CB18}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000012000,"have":["clan_boss"],"claims":{"clan_boss:ultra":18},"gained":{},"gear":null},
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       false},

      {"a section missing at the previous poll becomes the baseline",
       nullptr,
       {{0, R"({"hydra":{}})"}, {4000, CB18}, {8000, R"({"cb":{"5":{"rev":19}}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000008000,"have":["clan_boss"],"claims":{"clan_boss:ultra":19},"gained":{},"gear":null},
           "events":[{"t":1700000008000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":19}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:ultra:19"]})",
       true},

      {"a Hydra and a Clan Boss chest together: gear and Hydra keys go to the new event",
       nullptr,
       {{0, R"({"cb":{"5":{"rev":17}},"hydra":{"1":4},"parts":{"6740":0},"gear_id":500})"},
        {4000, R"({"cb":{"5":{"rev":18}},"hydra":{"1":5},"parts":{"6740":10},"gear_id":503})"}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18},
                                                  {"boss":"hydra","diff":"hard","rev":5}],
                      "loot":{"gear":3,"h6740":10},"seen":true}],
           "ids":["clan_boss:ultra:17","hydra:hard:4","clan_boss:ultra:18","hydra:hard:5"]})",
       true},

      {"a Hydra key rising with a new Clan Boss chest goes to the 5 s old Hydra event",
       nullptr,
       {{0, R"({"cb":{"5":{"rev":17}},"hydra":{"1":4},"res":{"2":0,"800":100}})"},
        {4000, R"({"cb":{"5":{"rev":17}},"hydra":{"1":5},"res":{"2":0,"800":100}})"},
        {9000, R"({"cb":{"5":{"rev":18}},"hydra":{"1":5},"res":{"2":500,"800":250}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"hydra","diff":"hard","rev":5}],
                      "loot":{"r800":150},"seen":true},
                     {"t":1700000009000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{"slv":500},"seen":true}],
           "ids":["clan_boss:ultra:17","hydra:hard:4","hydra:hard:5","clan_boss:ultra:18"]})",
       true},

      {"difficulty numbers outside the table, markers that are not integers",
       nullptr,
       {{0, R"({"chimera":{"0":1,"-9223372036854775808":2,"6":3,"+2":4,"7":{"rev":5}},
                "cb":{"7":{"rev":1},"2":{"rank":3},"1":"9"},
                "hydra":{"x":1,"3":1.5,"2":9223372036854775808}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000000000,"have":["chimera","clan_boss","hydra"],
                   "claims":{"chimera:d-9223372036854775808":2,"chimera:d0":1,"chimera:d7":5,"chimera:normal":4,
                             "chimera:ultra":3,"clan_boss:d7":1,"hydra:dx":1},
                   "gained":{},"gear":null},
           "events":[],
           "ids":["chimera:d-9223372036854775808:2","chimera:d0:1","chimera:d7:5","chimera:normal:4",
                  "chimera:ultra:3","clan_boss:d7:1","hydra:dx:1"]})",
       false},

      {"an amount that overflows is dropped, the others kept",
       nullptr,
       {{0, R"({"cb":{"5":{"rev":17}},"res":{"2":-9223372036854775808,"4":5}})"},
        {4000, R"({"cb":{"5":{"rev":18}},"res":{"2":9223372036854775807,"4":10}})"}},
       R"({"v":1,"t0":1700000000000,"level":60,"last":"*",
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{"gem":5},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"a loot error changes nothing, not even the level or the account",
       nullptr,
       {{0, CB17}, {4000, R"({"error":"read failed","cb":{"5":{"rev":18}}})", false, OTHER_HASH, 70}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000000000,"have":["clan_boss"],"claims":{"clan_boss:ultra":17},"gained":{},"gear":null},
           "events":[],"ids":["clan_boss:ultra:17"]})",
       false},

      {"the wall clock set back: the earlier snapshot stays the baseline and nothing is reported yet",
       nullptr,
       {{0, CB17}, {-3600000, CB18}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000000000,"have":["clan_boss"],"claims":{"clan_boss:ultra":17},"gained":{},"gear":null},
           "events":[],"ids":["clan_boss:ultra:17"]})",
       false},

      {"a chest claimed across the clock's step back is recorded once the clock passes the baseline",
       nullptr,
       {{0, CB17}, {-3600000, CB18}, {-4000, CB18}, {4000, CB18}},
       R"({"v":1,"t0":1700000000000,"level":60,
           "last":{"t":1700000004000,"have":["clan_boss"],"claims":{"clan_boss:ultra":18},"gained":{},"gear":null},
           "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],
                      "loot":{},"seen":true}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"pruning keeps the event exactly 400 days old and drops the one a millisecond older",
       R"({"v":1,"t0":1600000000000,"level":55,
           "last":{"t":1699999996000,"have":["clan_boss"],"claims":{"clan_boss:ultra":17},"gained":{},"gear":null},
           "events":[{"t":1665439999999,"chests":[{"boss":"hydra","diff":"hard","rev":1}],"loot":{},"seen":false},
                     {"t":1665440000000,"chests":[{"boss":"hydra","diff":"hard","rev":2}],"loot":{},"seen":false}],
           "ids":["hydra:hard:1","hydra:hard:2","clan_boss:ultra:17"]})",
       {{0, CB18}},
       R"({"v":1,"t0":1600000000000,"level":60,
           "last":{"t":1700000000000,"have":["clan_boss"],"claims":{"clan_boss:ultra":18},"gained":{},"gear":null},
           "events":[{"t":1665440000000,"chests":[{"boss":"hydra","diff":"hard","rev":2}],"loot":{},"seen":false},
                     {"t":1700000000000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],"loot":{},"seen":true}],
           "ids":["hydra:hard:1","hydra:hard:2","clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},

      {"after loading, the first comparison is with the stored snapshot, however old",
       R"({"v":1,"t0":1600000000000,"level":55,
           "last":{"t":1690000000000,"have":["clan_boss"],"claims":{"clan_boss:ultra":17},
                   "gained":{"slv":0},"gear":null},
           "events":[],"ids":["clan_boss:ultra:17"]})",
       {{0, R"({"cb":{"5":{"rev":18}},"res":{"2":5000}})"}},
       R"({"v":1,"t0":1600000000000,"level":60,"last":"*",
           "events":[{"t":1700000000000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18}],"loot":{},"seen":false}],
           "ids":["clan_boss:ultra:17","clan_boss:ultra:18"]})",
       true},
  };
  return all;
}

TEST(DropRecording, Cases) {
  for (const auto& c : cases()) {
    Recorder r;
    if (c.file_before) {
      ASSERT_TRUE(test::write_file(r.file(), core::write_compact(Json::parse(c.file_before)))) << c.name;
    }
    for (const auto& p : c.polls) r.poll(p);
    expect_store(r.held(), c.expected, c.name);
    EXPECT_EQ(r.changed(), c.changed) << c.name;
    EXPECT_EQ(r.held_account(), std::optional<std::string>(AK)) << c.name;
    // An immediate save leaves the file equal to the held store.
    if (c.changed) {
      EXPECT_EQ(test::read_file(r.file()), r.held()) << c.name;
    }
    EXPECT_TRUE(r.lines.empty()) << c.name;
  }
}

TEST(DropRecording, ACountersDocumentAsTheReaderWritesIt) {
  Json doc = test::read_json_file(fs::path(QZ_SOURCE_DIR) / "tests/reader/data/full_account_counters.json");
  const std::string ak = core::account_key_of(doc).value();
  Recorder r;
  auto locked = r.drops().lock();
  EXPECT_EQ(record_drops(locked, doc, ak, false, T).outcome, PollOutcome::Recorded);
  const Snap& first = *locked->store->last;
  EXPECT_EQ(first.have, (std::set<std::string>{"clan_boss", "hydra"}));
  EXPECT_EQ(first.claims, (std::map<std::string, std::int64_t>{{"clan_boss:nightmare", 321}, {"hydra:brutal", 17}}));
  EXPECT_EQ(first.ranks.at("clan_boss:nightmare"), 3);
  EXPECT_EQ(first.gained.at("slv"), 250);
  EXPECT_EQ(first.gear, 40123);
  EXPECT_EQ(locked->store->level, doc["account"]["level"].get<std::int64_t>());

  doc["loot"]["cb"]["4"]["rev"] = 322;
  doc["loot"]["res"]["2"] = 1250;
  doc["loot"]["gear_id"] = 40125;
  EXPECT_EQ(record_drops(locked, doc, ak, false, T + 4000).outcome, PollOutcome::SavedAtOnce);
  ASSERT_EQ(locked->store->events.size(), 1u);
  Store events_only;
  events_only.events = locked->store->events;
  EXPECT_EQ(write_drop_store(events_only), core::write_compact(Json::parse(R"({"v":0,"t0":0,"level":null,"last":null,
              "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"nightmare","rev":322,"rank":3}],
                         "loot":{"gear":2,"slv":1000},"seen":true}],"ids":[]})")));
}

// The claim ids of a poll with more claims than the memory holds: the first
// poll's starting claims and a later poll's chests both leave exactly the
// newest DROP_IDS_MAX ids, oldest first.
TEST(DropRecording, TheClaimIdMemoryKeepsTheNewest300) {
  auto loot = [](int rev) {
    Json cb = Json::object();
    for (int n = 1000; n <= 1300; ++n) cb[std::to_string(n)] = Json{{"rev", rev}};
    return core::write_compact(Json{{"cb", cb}});
  };
  auto newest = [](int rev) {
    Json ids = Json::array();
    for (int n = 1001; n <= 1300; ++n) ids.push_back("clan_boss:d" + std::to_string(n) + ":" + std::to_string(rev));
    return ids;
  };
  Recorder r;
  const std::string first = loot(1), second = loot(2);
  r.poll({0, first.c_str()});
  EXPECT_EQ(Json::parse(r.held())["ids"], newest(1));
  r.poll({60000, second.c_str()});
  Json held = Json::parse(r.held());
  ASSERT_EQ(held["events"].size(), 1u);
  EXPECT_EQ(held["events"][0]["chests"].size(), 301u);
  EXPECT_EQ(held["ids"], newest(2));
}

TEST(DropRecording, PollsThatRecordNothing) {
  Recorder r;
  // No account key, no loot, loot not an object: the store is never touched.
  Json no_key = {{"account", {{"id_hash", "short"}}}, {"loot", Json::parse(CB17)}};
  EXPECT_EQ(record_poll(no_key, r.drops()).outcome, PollOutcome::Ignored);
  Json no_loot = {{"account", {{"id_hash", HASH}}}};
  EXPECT_EQ(record_poll(no_loot, r.drops()).outcome, PollOutcome::Ignored);
  Json loot_array = {{"account", {{"id_hash", HASH}}}, {"loot", Json::array()}};
  EXPECT_EQ(record_poll(loot_array, r.drops()).outcome, PollOutcome::Ignored);
  EXPECT_EQ(record_poll(Json::array(), r.drops()).outcome, PollOutcome::Ignored);
  EXPECT_FALSE(r.held_account());
  EXPECT_FALSE(fs::exists(r.folder()));
}

TEST(DropRecording, RecentSeenEvents) {
  auto event = [](std::uint64_t t, bool seen) {
    Event e;
    e.t = t;
    e.seen = seen;
    return e;
  };
  const std::vector<Event> events = {
      event(1000, true),   event(20000, true),  // 12,000 ms old at 32,000: still waiting
      event(25000, false),                      // never waits
      event(30000, true),  event(40000, true),  // after now: 0 ms old
  };
  EXPECT_EQ(recent_seen_events(events, 32000, true), (std::vector<std::size_t>{4, 3, 1}));
  EXPECT_EQ(recent_seen_events(events, 32001, true), (std::vector<std::size_t>{4, 3}));
  EXPECT_TRUE(recent_seen_events(events, 32000, false).empty());
  EXPECT_TRUE(recent_seen_events({}, 32000, true).empty());
}

TEST(DropRecording, ChestRewardKeys) {
  auto keys = chest_reward_keys(
      {{"hydra", "hard", 1, std::nullopt}, {"chimera", "easy", 1, std::nullopt}, {"mix", "x", 1, std::nullopt}});
  EXPECT_EQ(keys, (std::set<std::string>{"gear", "h6740", "h9200", "i12001", "i19001", "i19002", "r4000", "r4100",
                                         "r4101", "r4102", "r800"}));
}

TEST(DropRecording, WithoutChestsTheFileIsWrittenAboutEvery300Seconds) {
  Recorder r;
  int writes = 0;
  std::string last_text;
  for (std::int64_t at = 0; at <= 600000; at += 4000) {
    r.poll({at, CB17_COUNTERS});
    EXPECT_FALSE(r.changed());
    std::string text = test::read_file(r.file());
    if (text != last_text) ++writes;
    last_text = text;
  }
  // The first poll (nothing saved yet), then 300 s and 600 s later.
  EXPECT_EQ(writes, 3);
  auto stored = parse_drop_store(last_text);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->last->t, T + 600000);

  // 299 whole seconds after a save is not due yet; 300 is.
  Recorder s;
  s.poll({0, CB17});
  s.poll({299999, CB17});
  EXPECT_EQ(parse_drop_store(test::read_file(s.file()))->last->t, T);
  s.poll({300000, CB17});
  EXPECT_EQ(parse_drop_store(test::read_file(s.file()))->last->t, T + 300000);
}

// An orderly exit writes what the last polls recorded, whenever the next
// periodic save would have come.
TEST(DropRecording, AnOrderlyExitWritesTheHeldStore) {
  Recorder s;
  s.poll({0, CB17});
  s.poll({299999, CB17});
  ASSERT_EQ(parse_drop_store(test::read_file(s.file()))->last->t, T);
  core::exit_list().run_exit();
  EXPECT_EQ(parse_drop_store(test::read_file(s.file()))->last->t, T + 299999);
  EXPECT_FALSE(s.drops().lock()->dirty);
}

TEST(DropRecording, AnotherAccountSavesTheHeldStoreFirst) {
  Recorder r;
  r.poll({0, CB17});
  r.poll({4000, CB17});  // not saved yet: not due
  EXPECT_NE(test::read_file(r.file()), r.held());
  r.poll({8000, CB17, false, OTHER_HASH});
  EXPECT_EQ(r.held_account(), std::optional<std::string>(OTHER_AK));
  EXPECT_EQ(parse_drop_store(test::read_file(r.file()))->last->t, T + 4000);
  // Back again: the first comparison is with the saved snapshot.
  r.poll({12000, CB18});
  EXPECT_TRUE(r.changed());
  EXPECT_EQ(parse_drop_store(r.held())->events.size(), 1u);
}

TEST(DropRecording, AHeldStoreThatCannotBeSavedIsNotDroppedForAnotherAccount) {
  Recorder r;
  r.poll({0, CB17});
  r.poll({4000, CB18});  // a chest, saved
  // The folder becomes unwritable; a second chest stays in memory only.
  fs::remove_all(r.folder());
  ASSERT_TRUE(test::write_file(r.folder(), "now a file"));
  r.poll({8000, R"({"cb":{"5":{"rev":19}}})"});
  EXPECT_TRUE(r.changed());  // raised whatever the save's outcome
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("drops: save failed: "));

  auto other = r.poll({12000, CB17, false, OTHER_HASH});
  EXPECT_EQ(other.outcome, PollOutcome::Unreadable);
  EXPECT_EQ(r.held_account(), std::optional<std::string>(AK));
  EXPECT_EQ(parse_drop_store(r.held())->events.size(), 2u);

  // Once the folder can be written again the switch goes through.
  fs::remove(r.folder());
  auto next = r.poll({16000, CB17, false, OTHER_HASH});
  EXPECT_EQ(next.outcome, PollOutcome::Recorded);
  EXPECT_EQ(r.held_account(), std::optional<std::string>(OTHER_AK));
  EXPECT_EQ(parse_drop_store(test::read_file(r.file()))->events.size(), 2u);
  EXPECT_EQ(r.lines.size(), 1u);
}

TEST(DropStoreCases, MissingStartsEmpty) {
  Recorder r;
  EXPECT_EQ(r.poll({0, CB17}).outcome, PollOutcome::Recorded);
  EXPECT_EQ(test::read_file(r.file()), r.held());
  EXPECT_EQ(parse_drop_store(r.held())->t0, T);
  EXPECT_FALSE(fs::exists(r.folder() / (std::string(AK) + ".tmp")));
}

TEST(DropStoreCases, DamagedIsSetAsideBeforeTheFirstSave) {
  Recorder r;
  const std::string damaged = R"({"v":1,"events":[{"t":5,"chests":[{"boss":"hydra","diff":"hard"}]}]})";
  ASSERT_TRUE(test::write_file(r.file(), damaged));
  const std::string log_before = test::read_file(TemporaryDataRoot::log_file());

  EXPECT_EQ(r.poll({0, CB17}).outcome, PollOutcome::Recorded);
  fs::path bad = r.file();
  bad += ".bad";
  EXPECT_EQ(test::read_file(bad), damaged);
  EXPECT_EQ(test::read_file(r.file()), r.held());
  EXPECT_EQ(parse_drop_store(r.held())->t0, T);
  std::string log = test::read_file(TemporaryDataRoot::log_file()).substr(log_before.size());
  EXPECT_NE(log.find("moved damaged"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);

  // Later polls and saves leave the set-aside file alone and log nothing more.
  r.poll({4000, CB18});
  EXPECT_EQ(test::read_file(bad), damaged);
  EXPECT_EQ(test::read_file(TemporaryDataRoot::log_file()).size(), log_before.size() + log.size());
}

TEST(DropStoreCases, ADamagedStoreThatCannotBeSetAsideIsNeverOverwritten) {
  Recorder r;
  // A folder so deep that the store's path is just short enough and every
  // name beside it for the damaged copy too long (the tests run as root,
  // where permissions stop nothing).
  fs::path deep = r.folder();
  const std::size_t file_length = std::string(AK).size() + 5;
  while (deep.string().size() + 1 + file_length < 4093) {
    const std::size_t left = 4093 - (deep.string().size() + 1 + file_length);
    deep /= std::string(std::min<std::size_t>(200, left > 1 ? left - 1 : 1), 'd');
  }
  r.set_folder(deep);
  ASSERT_TRUE(test::write_file(r.file(), "{damaged")) << r.file().string().size();
  EXPECT_EQ(r.poll({0, CB17}).outcome, PollOutcome::Unreadable);
  EXPECT_EQ(r.poll({4000, CB17}).outcome, PollOutcome::Unreadable);
  EXPECT_EQ(test::read_file(r.file()), "{damaged");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("drops: could not set damaged ")) << r.lines[0];
  EXPECT_FALSE(r.held_account());
}

TEST(DropStoreCases, UnreadableLeavesTheAccountNotCurrentAndIsRetried) {
  Recorder r;
  // Four hundred days of chests in the account's file.
  Store year;
  year.v = 1;
  year.t0 = T - 34'000'000'000;
  for (int i = 0; i < 400; ++i)
    year.events.push_back(Event{T - 34'000'000'000 + static_cast<std::uint64_t>(i) * 86'400'000,
                                {{"clan_boss", "ultra", i, std::nullopt}},
                                {},
                                false,
                                std::nullopt});
  year.last = Snap{T - 4000, {"clan_boss"}, {{"clan_boss:ultra", 399}}, {}, {}, std::nullopt};
  year.ids.push_back("clan_boss:ultra:399");
  ASSERT_TRUE(write_drop_store_file(r.folder(), AK, year));
  const std::string text = test::read_file(r.file());

  // An I/O error on reading (here: the name is a folder for a while).
  fs::path kept = r.folder() / "kept";
  fs::rename(r.file(), kept);
  fs::create_directory(r.file());
  auto first = r.poll({0, R"({"cb":{"5":{"rev":400}}})"});
  EXPECT_EQ(first.outcome, PollOutcome::Unreadable);
  EXPECT_FALSE(r.held_account());
  r.poll({4000, R"({"cb":{"5":{"rev":400}}})"});
  EXPECT_EQ(r.lines.size(), 1u);  // logged once
  EXPECT_TRUE(r.lines[0].starts_with("drops: read failed: ")) << r.lines[0];
  EXPECT_TRUE(fs::is_directory(r.file()));  // nothing written over it
  EXPECT_FALSE(fs::exists(r.folder() / (std::string(AK) + ".tmp")));

  // Readable again: the next poll holds the year of records and adds to it.
  fs::remove(r.file());
  fs::rename(kept, r.file());
  auto later = r.poll({8000, R"({"cb":{"5":{"rev":400}}})"});
  EXPECT_EQ(later.outcome, PollOutcome::SavedAtOnce);
  auto stored = parse_drop_store(test::read_file(r.file()));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->events.size(), 401u);
  EXPECT_EQ(stored->events.back().chests[0].rev, 400);
}

// A file larger than a store can be at its caps (garbage, or someone else's
// file) is refused unread, with its size in the failure, and never written over.
TEST(DropStoreCases, AFileLargerThanAStoreCanBeIsRefusedUnreadAndKept) {
  Recorder r;
  fs::create_directories(r.folder());
  ASSERT_TRUE(test::write_file(r.file(), R"({"v":1,"events":[)"));
  fs::resize_file(r.file(), DROP_STORE_MAX_BYTES + 1);
  auto read = read_drop_store(r.folder(), AK);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().problem, core::FileProblem::TooLarge) << read.error().message;
  EXPECT_EQ(r.poll({0, CB17}).outcome, PollOutcome::Unreadable);
  EXPECT_EQ(r.poll({4000, CB17}).outcome, PollOutcome::Unreadable);
  EXPECT_FALSE(r.held_account());
  EXPECT_EQ(fs::file_size(r.file()), DROP_STORE_MAX_BYTES + 1);
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_TRUE(r.lines[0].starts_with("drops: read failed: " + r.file().string())) << r.lines[0];
}

TEST(DropStoreCases, NoDataRootRecordsInMemory) {
  Recorder r;
  r.set_folder(std::nullopt);
  r.poll({0, CB17});
  EXPECT_EQ(r.poll({4000, CB18}).outcome, PollOutcome::SavedAtOnce);
  EXPECT_EQ(parse_drop_store(r.held())->events.size(), 1u);
  EXPECT_TRUE(r.lines.empty());
}

TEST(DropRecording, TheProgramsDropStateUsesTheDataRootAndTheSharedFlags) {
  core::DROPS_CHANGED = false;
  core::ROUTINE_RUNNING = true;
  Json first = {{"account", {{"id_hash", HASH}, {"level", 3}}}, {"loot", Json::parse(CB17)}};
  Json second = {{"account", {{"id_hash", HASH}, {"level", 3}}}, {"loot", Json::parse(CB18)}};
  EXPECT_EQ(record_poll(first).outcome, PollOutcome::Recorded);
  EXPECT_FALSE(core::DROPS_CHANGED);
  EXPECT_EQ(record_poll(second).outcome, PollOutcome::SavedAtOnce);
  EXPECT_TRUE(core::DROPS_CHANGED.exchange(false));
  core::ROUTINE_RUNNING = false;
  auto stored = parse_drop_store(test::read_file(*drops_dir() / (std::string(AK) + ".json")));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->events.size(), 1u);
  EXPECT_EQ(stored->events[0].via, std::optional<std::string>("routine"));
  EXPECT_EQ(load_drop_stores(process_drops()).size(), 1u);
}

}  // namespace
}  // namespace qz::app::drops
