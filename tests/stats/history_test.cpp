// The statistics history file and the state that holds one account's
// history: the format both ways, damaged and unreadable files, the saves of
// an account switch.

#include "src/stats/history.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <limits>
#include <sstream>

#include "core/calendar.h"
#include "src/stats/stats_state.h"
#include "tests/stats/accounts.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/write_faults.h"

namespace qz::app::stats {
namespace {

namespace fs = std::filesystem;
using fixtures::AK;
using fixtures::AK2;
using fixtures::T0;
using namespace std::chrono_literals;

void put(const fs::path& p, std::string_view bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
std::vector<std::string> bad_copies(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().find(".bad") != std::string::npos) out.push_back(e.path().filename().string());
  return out;
}

TEST(StatsHistory, WritesTheFormatsOrderAndLeavesOutEmptyParts) {
  History h;
  h.v = 1;
  h.t0 = 1700000000000;
  h.days["2024-01-02"].online_s = 60;
  h.days["2024-01-02"].game_min = 37.5;
  Day& d = h.days["2024-01-01"];
  d.online_s = 3600;
  d.game_min = 12;
  d.res["silver"] = {5, 0};
  d.res["energy"] = {30, 12};
  d.c0 = {{"xp", 1}};
  d.c1 = {{"xp", 9}, {"battles", 3}};
  d.meter["arena3x3"] = {3, 2, 1, 0};
  EXPECT_EQ(write_history(h),
            R"({"v":1,"t0":1700000000000,"last":null,"days":{"2024-01-01":{"online_s":3600,"game_min":12.0,)"
            R"("res":{"energy":[30,12],"silver":[5,0]},"c0":{"xp":1},"c1":{"battles":3,"xp":9},)"
            R"("meter":{"arena3x3":[3,2,1,0]}},"2024-01-02":{"online_s":60,"game_min":37.5}},"game":null})");

  h.last = Last{.t = 5, .res = {{"gems", -3}}};
  h.game = Json{{"battles", {{"total", 4}}}};
  h.last_fight = "arena:null:100:1:1";
  const std::string text = write_history(h);
  EXPECT_NE(text.find(R"("last":{"t":5,"res":{"gems":-3}})"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("game":{"battles":{"total":4}},"last_fight":"arena:null:100:1:1"})"));
  auto back = parse_history(text);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, h);
}

// The writer prints straight from the records; its text must be the compact
// text of the document it stands for, byte for byte, whatever the values.
TEST(StatsHistory, PrintsTheCompactTextOfItsOwnDocument) {
  auto with = [](auto change) {
    History h;
    h.v = 1;
    h.t0 = 1700000000000;
    change(h);
    return h;
  };
  const std::pair<const char*, History> cases[] = {
      {"nothing recorded", History{}},
      {"a day with every part", with([](History& h) {
         Day& d = h.days["2024-01-01"];
         d.online_s = UINT64_MAX;
         d.game_min = 0.1;
         d.res["energy"] = {INT64_MIN, INT64_MAX};
         d.c0 = {{"a\"b", -1}, {"\u00e9", 0}};
         d.c1 = {{"xp", 9}};
         d.meter["arena3x3"] = {UINT32_MAX, 0, 1, 2};
       })},
      {"floats of every form", with([](History& h) {
         h.days["2024-01-01"].game_min = 1e-7;
         h.days["2024-01-02"].game_min = 1e21;
         h.days["2024-01-03"].game_min = 123456.7;
         h.days["2024-01-04"].game_min = -0.0;
         h.days["2024-01-05"].game_min = std::numeric_limits<double>::quiet_NaN();
       })},
      {"last, game and fight", with([](History& h) {
         h.last = Last{.t = 5, .res = {}};
         h.game = Json::parse(R"({"b":[1,2.5,"x",null,true],"a":{"z":{}}})");
         h.last_fight = "line\nbreak";
       })},
  };
  for (const auto& [name, h] : cases) {
    SCOPED_TRACE(name);
    const std::string text = write_history(h);
    auto doc = core::parse_json(text);
    ASSERT_TRUE(doc) << text;
    EXPECT_EQ(core::write_compact(*doc), text);
  }
}

TEST(StatsHistory, ReadsMissingMembersAsEmptyAndRefusesAnythingOutOfShape) {
  struct Case {
    const char* text;
    bool usable;
  } cases[] = {
      {"{}", true},
      {" {\"v\":1,\"x\":[1],\"days\":{\"2024-01-01\":{\"online_s\":1,\"mine\":true}}} \n", true},
      {R"({"last":null,"game":[1,"a"],"last_fight":""})", true},
      {R"({"days":{"2024-01-01":{"game_min":null}}})", true},
      {"", false},
      {"[]", false},
      {"{} x", false},
      {R"({"v":1,"v":1})", false},
      {R"({"days":{"d":{"online_s":-1}}})", false},
      {R"({"days":{"d":{"online_s":1.5}}})", false},
      {R"({"v":4294967296})", false},
      {R"({"days":{"d":{"res":{"gems":[1,2,3]}}}})", false},
      {R"({"days":{"d":{"meter":{"arena":[1,2,3,-4]}}}})", false},
      {R"({"days":{"d":{"meter":{"arena":[4294967296,0,0,0]}}}})", false},
      {R"({"days":{"d":{"c1":{"xp":9223372036854775808}}}})", false},
      {R"({"last":{"t":1,"res":{"gems":"7"}}})", false},
      {R"({"last_fight":7})", false},
      {R"({"days":[]})", false},
  };
  for (const auto& c : cases) {
    auto h = parse_history(c.text);
    EXPECT_EQ(h.has_value(), c.usable) << c.text;
  }
  // Members of its own are read past and lost on the next write.
  auto h = parse_history(cases[1].text);
  EXPECT_EQ(write_history(*h),
            R"({"v":1,"t0":0,"last":null,"days":{"2024-01-01":{"online_s":1,"game_min":0.0}},"game":null})");
}

// The direct reader and the tree reader over the same texts: the direct one
// either gives exactly the tree's history or leaves the text to it, and reads
// the program's own files itself.
TEST(StatsHistory, TheDirectReaderAgreesWithTheTreeReader) {
  enum Reader { Direct, TreeOnly, Damaged };
  History full;
  full.v = 1;
  full.t0 = 1700000000000;
  full.last = Last{.t = 5, .res = {{"gems", -3}, {"silver", 9}}};
  Day& d = full.days["2024-01-01"];
  d.online_s = UINT64_MAX;
  d.game_min = 12.5;
  d.res["energy"] = {INT64_MIN, INT64_MAX};
  d.c0 = {{"b.arena.win", 0}, {"xp", 1}};
  d.c1 = {{"b.arena.win", 4}, {"xp", 9}};
  d.meter["arena3x3"] = {UINT32_MAX, 0, 1, 2};
  for (double x : {1e-7, 1e21, -0.0, 0.1}) full.days[std::to_string(x)].game_min = x;
  full.game = Json::parse(R"({"b":[1,2.5,"x",null,true,-0,1e-400],"a":{"z":{}},"s":"é\"\u0001"})");
  full.last_fight = "arena:null:100:1:1";
  const std::string nested_game = "{\"game\":" + std::string(511, '[') + std::string(511, ']') + "}";
  const std::string too_deep_game = "{\"game\":" + std::string(512, '[') + std::string(512, ']') + "}";
  const struct {
    std::string text;
    Reader expected;
  } cases[] = {
      // The program's own texts and plain variations of them.
      {write_history(full), Direct},
      {write_history(History{}), Direct},
      {"{}", Direct},
      {" {\n\"v\" : 1 ,\t\"days\" : { \"d\" : { \"game_min\" : null , \"online_s\" : -0 } } , \"game\" : 7 }\r\n",
       Direct},
      {R"({"last":null,"game":[1,"a"],"last_fight":""})", Direct},
      {R"({"game":"a\"b\u00e9","days":{"d":{"game_min":-3,"res":{},"meter":{}}}})", Direct},
      {R"({"days":{"d":{"game_min":18446744073709551616}},"game":{"a":{"a":1}}})", Direct},
      {R"({"days":{"d":{"game_min":1e-400}}})", Direct},
      {nested_game, Direct},
      // Forms the direct reader leaves to the tree reader.
      {" {\"v\":1,\"x\":[1],\"days\":{\"2024-01-01\":{\"online_s\":1,\"mine\":true}}} \n", TreeOnly},
      {R"({"last":{"t":1,"other":2}})", TreeOnly},
      {R"({"last_fight":"a\nb"})", TreeOnly},
      {R"({"days":{"2024-01-0\u0031":{}}})", TreeOnly},
      // Damaged: refused by both.
      {"", Damaged},
      {"[]", Damaged},
      {"{} x", Damaged},
      {"{", Damaged},
      {too_deep_game, Damaged},
      {R"({"v":1,"v":1})", Damaged},
      {R"({"x":1,"x":1})", Damaged},
      {R"({"game":1,"game":1})", Damaged},
      {R"({"game":{"a":1,"a":2}})", Damaged},
      {R"({"game":[1,]})", Damaged},
      {R"({"game":[1})", Damaged},
      {R"({"game":nul})", Damaged},
      {R"({"game":"a)", Damaged},
      {R"({"game":})", Damaged},
      {R"({"game":1 2})", Damaged},
      {R"({"game":{"a":"\x"}})", Damaged},
      {R"({"game":1e400})", Damaged},
      {R"({"days":{"d":{},"d":{}}})", Damaged},
      {R"({"days":{"d":{"online_s":1,"online_s":1}}})", Damaged},
      {R"({"days":{"d":{"c1":{"xp":1,"xp":2}}}})", Damaged},
      {R"({"days":{"d":{"res":{"gems":[1,2],"gems":[1,2]}}}})", Damaged},
      {R"({"days":{"d":{"online_s":-1}}})", Damaged},
      {R"({"days":{"d":{"online_s":1.5}}})", Damaged},
      {R"({"days":{"d":{"online_s":null}}})", Damaged},
      {R"({"days":{"d":{"game_min":"1"}}})", Damaged},
      {R"({"days":{"d":{"game_min":1e400}}})", Damaged},
      {R"({"days":{"d":{"game_min":01}}})", Damaged},
      {R"({"days":{"d":{"game_min":1.}}})", Damaged},
      {R"({"v":4294967296})", Damaged},
      {R"({"v":-1})", Damaged},
      {R"({"t0":1e3})", Damaged},
      {R"({"days":{"d":{"res":{"gems":[1,2,3]}}}})", Damaged},
      {R"({"days":{"d":{"res":{"gems":[1]}}}})", Damaged},
      {R"({"days":{"d":{"res":{"gems":[]}}}})", Damaged},
      {R"({"days":{"d":{"res":{"gems":{"a":1,"b":2}}}}})", Damaged},
      {R"({"days":{"d":{"res":{"gems":[1,9223372036854775808]}}}})", Damaged},
      {R"({"days":{"d":{"meter":{"arena":[1,2,3,-4]}}}})", Damaged},
      {R"({"days":{"d":{"meter":{"arena":[4294967296,0,0,0]}}}})", Damaged},
      {R"({"days":{"d":{"meter":{"arena":[1,2,3,4,5]}}}})", Damaged},
      {R"({"days":{"d":{"c1":{"xp":9223372036854775808}}}})", Damaged},
      {R"({"days":{"d":{"c0":[]}}})", Damaged},
      {R"({"days":{"d":[]}})", Damaged},
      {R"({"days":{"d":null}})", Damaged},
      {R"({"last":{"t":1,"res":{"gems":"7"}}})", Damaged},
      {R"({"last":{"t":-1}})", Damaged},
      {R"({"last":[]})", Damaged},
      {R"({"last_fight":7})", Damaged},
      {R"({"last_fight":null})", Damaged},
      {R"({"days":[]})", Damaged},
      {"{\"last_fight\":\"a\xff\"}", Damaged},
  };
  for (const auto& c : cases) {
    const auto direct = detail::parse_history_direct(c.text);
    const auto tree = detail::parse_history_tree(c.text);
    const auto chosen = parse_history(c.text);
    EXPECT_EQ(direct.has_value(), c.expected == Direct) << c.text;
    EXPECT_EQ(tree.has_value(), c.expected != Damaged) << c.text;
    if (direct && tree) {
      // Written back, so that a NaN-free comparison covers the floats' signs too.
      EXPECT_EQ(write_history(*direct), write_history(*tree)) << c.text;
      EXPECT_EQ(*direct, *tree) << c.text;
    }
    ASSERT_EQ(chosen.has_value(), tree.has_value()) << c.text;
    if (chosen) {
      EXPECT_EQ(write_history(*chosen), write_history(*tree)) << c.text;
    }
  }
}

TEST(StatsHistory, TrimsToFourHundredDaysComparingDatesAsText) {
  History h;
  // 401 days from 2023-01-31 on: the first to go is 31 January, not 1 February.
  std::int64_t first = 19388;  // 2023-01-31
  for (int i = 0; i < 401; ++i) stats_today(h, core::format_day(static_cast<std::uint64_t>(first + i) * 86400000));
  ASSERT_EQ(h.days.size(), 401u);
  trim_stats_days(h);
  EXPECT_EQ(h.days.size(), KEPT_DAYS);
  EXPECT_EQ(h.days.begin()->first, "2023-02-01");
}

TEST(StatsHistory, DamagedFilesAreSetAsideOnceAndAFreshHistoryIsWrittenBeside) {
  for (const char* damaged : {"", "{\"days\":{\"2024-01-01\":{\"online_s\":-5}}}", "not json"}) {
    test::TempDir dir;
    put(dir.path() / (AK + ".json"), damaged);
    Stats stats({.folder = [&] { return std::optional(dir.path()); }});
    auto locked = stats.lock();
    ASSERT_TRUE(select_account_stats(locked, AK, T0));
    EXPECT_EQ(*locked->history, History{});
    // The damaged bytes are kept beside before anything is written.
    ASSERT_EQ(bad_copies(dir.path()).size(), 1u) << damaged;
    EXPECT_EQ(test::read_file(dir.path() / bad_copies(dir.path())[0]), damaged);
    locked->history->v = 1;
    locked->dirty = true;
    ASSERT_TRUE(save_stats_history(locked, T0));
    EXPECT_EQ(test::read_file(dir.path() / (AK + ".json")), R"({"v":1,"t0":0,"last":null,"days":{},"game":null})");
    EXPECT_EQ(bad_copies(dir.path()).size(), 1u);
  }
}

TEST(StatsHistory, AFileThatCannotBeReadIsNeverReplacedByAnEmptyHistory) {
  test::TempDir dir;
  const fs::path file = dir.path() / (AK + ".json");
  // A folder in the file's place cannot be read, even by root.
  fs::create_directories(file / "x");
  Stats stats({.folder = [&] { return std::optional(dir.path()); }});
  auto locked = stats.lock();
  auto got = select_account_stats(locked, AK, T0);
  ASSERT_FALSE(got);
  EXPECT_FALSE(locked->history);
  EXPECT_TRUE(bad_copies(dir.path()).empty());
  // Nothing to save: no history is held, so nothing can be written over it.
  EXPECT_TRUE(save_stats_history(locked, T0));
  EXPECT_TRUE(fs::is_directory(file));
  // Once readable, the next selection loads it.
  fs::remove_all(file);
  put(file, R"({"v":1,"t0":7})");
  ASSERT_TRUE(select_account_stats(locked, AK, T0));
  EXPECT_EQ(locked->history->t0, 7u);
}

TEST(StatsHistory, SelectionSavesOnlyWhatChangedAndKeepsAFailedSaveForLater) {
  test::TempDir dir;
  Stats stats({.folder = [&] { return std::optional(dir.path()); }});
  auto locked = stats.lock();
  ASSERT_TRUE(select_account_stats(locked, AK, T0));
  locked->history->t0 = 11;
  locked->dirty = true;
  ASSERT_TRUE(save_stats_history(locked, T0));
  EXPECT_EQ(locked->saved_at, T0);
  const auto written = fs::last_write_time(dir.path() / (AK + ".json"));

  // The same account again: neither saved nor loaded again.
  locked->history->t0 = 12;
  ASSERT_TRUE(select_account_stats(locked, AK, T0 + 1s));
  EXPECT_EQ(locked->history->t0, 12u);
  locked->dirty = false;
  // Another account while nothing changed: the held file is not written.
  ASSERT_TRUE(select_account_stats(locked, AK2, T0 + 2s));
  EXPECT_EQ(fs::last_write_time(dir.path() / (AK + ".json")), written);
  EXPECT_FALSE(fs::exists(dir.path() / (AK2 + ".json")));

  // A switch whose save fails keeps the changes: taken back on return, and
  // written by the next save that works.
  locked->history->t0 = 22;
  locked->dirty = true;
  fs::create_directories(dir.path() / (AK2 + ".tmp") / "keep");
  ASSERT_TRUE(select_account_stats(locked, AK, T0 + 3s));
  EXPECT_EQ(locked->unsaved.count(AK2), 1u);
  EXPECT_FALSE(fs::exists(dir.path() / (AK2 + ".json")));
  EXPECT_FALSE(save_stats_history(locked, T0 + 4s));
  fs::remove_all(dir.path() / (AK2 + ".tmp"));
  ASSERT_TRUE(save_stats_history(locked, T0 + 5s));
  EXPECT_TRUE(locked->unsaved.empty());
  EXPECT_EQ(parse_history(test::read_file(dir.path() / (AK2 + ".json")))->t0, 22u);
}

TEST(StatsHistory, AFailedWriteLeavesTheFileAndRetriesOnTheNextSave) {
  for (const auto& fault : test::kSaveFaults) {
    test::TempDir dir;
    const fs::path file = dir.path() / (AK + ".json");
    put(file, R"({"v":1,"t0":1})");
    Stats stats({.folder = [&] { return std::optional(dir.path()); }});
    auto locked = stats.lock();
    ASSERT_TRUE(select_account_stats(locked, AK, T0));
    locked->history->t0 = 2;
    locked->dirty = true;
    std::expected<void, std::string> saved;
    {
      // The store's temporary is "<ak>.tmp", not "<file>.tmp".
      if (fault.temp_is_folder) fs::create_directories(dir.path() / (AK + ".tmp") / "keep");
      if (fault.size_cap) {
        test::FileSizeCap cap(16);
        saved = save_stats_history(locked, T0);
      } else {
        saved = save_stats_history(locked, T0);
      }
    }
    EXPECT_EQ(saved.has_value(), !fault.fails) << fault.name;
    EXPECT_EQ(locked->dirty, fault.fails) << fault.name;
    if (!fault.fails) continue;
    EXPECT_EQ(test::read_file(file), R"({"v":1,"t0":1})") << fault.name;
    EXPECT_FALSE(locked->saved_at);
    fs::remove_all(dir.path() / (AK + ".tmp"));
    ASSERT_TRUE(save_stats_history(locked, T0 + 1s)) << fault.name;
    EXPECT_EQ(parse_history(test::read_file(file))->t0, 2u);
  }
}

TEST(StatsHistory, WithoutAFolderNothingIsReadOrWritten) {
  Stats stats({.folder = [] { return std::optional<fs::path>(); }});
  auto locked = stats.lock();
  ASSERT_TRUE(select_account_stats(locked, AK, T0));
  locked->dirty = true;
  EXPECT_TRUE(save_stats_history(locked, T0));
  EXPECT_TRUE(locked->dirty);
}

}  // namespace
}  // namespace qz::app::stats
