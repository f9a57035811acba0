// The content store: its file format, damaged and unreadable files, the
// current account and its switches while saves fail, and the views' reads.

#include "src/content/store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fstream>

#include "core/calendar.h"
#include "core/store.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

namespace fs = std::filesystem;

const std::string A = "0123456789abcdef";
const std::string B = "fedcba9876543210";

ContentState sample() {
  ContentState s;
  s.v = 1;
  s.t0 = 1000;
  Stage cb{.kind = "clan_boss",
           .diff = "ultra",
           .best = 90,
           .last = -3,
           .hits = 2,
           .last_at = 5,
           .recent = {1, 2},
           .cyc_start = 7,
           .cyc_best = 8};
  s.stages.emplace("4019024", cb);
  s.stages.emplace("13019004", Stage{.kind = "chimera"});
  s.days["2026-12-13"];  // neither keys nor hits
  s.days["2026-12-14"].keys["cb"] = {5, 2, 1};
  s.days["2026-12-14"].hits["clan_boss"] = 3;
  s.last_t = 9;
  s.last_keys = {{"cb", 4}, {"arena", -1}};
  s.clan = Json::parse(R"({"cb":{"max":1,"current":null}})");
  s.level = 70;
  return s;
}

TEST(ContentStoreFile, WritesTheFormatAndReadsItBack) {
  ContentState s = sample();
  const std::string text = write_content_state(s);
  EXPECT_EQ(text, R"({"v":1,"t0":1000,"stages":{"13019004":{"kind":"chimera","diff":null,"best":0,"last":0,"hits":0,)"
                  R"("last_at":0,"recent":[],"cyc_start":0,"cyc_best":0},"4019024":{"kind":"clan_boss","diff":"ultra",)"
                  R"("best":90,"last":-3,"hits":2,"last_at":5,"recent":[1,2],"cyc_start":7,"cyc_best":8}},)"
                  R"("days":{"2026-12-13":{},"2026-12-14":{"keys":{"cb":[5,2,1]},"hits":{"clan_boss":3}}},)"
                  R"("last_t":9,"last_keys":{"arena":-1,"cb":4},"clan":{"cb":{"max":1,"current":null}},"level":70})");
  EXPECT_EQ(parse_content_state(text), s);
  s.fights = {"a", "b"};
  EXPECT_TRUE(write_content_state(s).ends_with(R"("level":70,"fights":["a","b"]})"));
  EXPECT_EQ(parse_content_state(write_content_state(s)), s);
  EXPECT_EQ(parse_content_state(write_content_state(ContentState{})), ContentState{});
}

TEST(ContentStoreFile, ReadingIsStrictButTakesAnyOrderAndUnknownMembers) {
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {
      {R"({"level":3,"extra":[1],"v":1})", true},
      {R"({"stages":{},"stages":{}})", false},  // a member twice
      {R"({"v":1} x)", false},
      {R"({"v":-1})", false},
      {R"({"t0":1.5})", false},
      {R"({"days":{"2026-12-14":{"keys":{"cb":[1,2]}}}})", false},
      {R"({"days":{"2026-12-14":{"hits":{"hydra":4294967296}}}})", false},
      {R"({"stages":{"1":{"kind":5}}})", false},
      {R"({"fights":[1]})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_content_state(c.text).has_value(), c.ok);
  }
  auto kept = parse_content_state(R"({"level":3,"extra":[1],"v":1})");
  EXPECT_EQ(kept->level, 3);
  EXPECT_EQ(kept->v, 1u);
  // Lists past their bounds keep the newest.
  auto long_lists = parse_content_state(R"({"stages":{"1":{"recent":[1,2,3,4,5,6,7,8,9,10]}}})");
  EXPECT_EQ(long_lists->stages.at("1").recent, (std::deque<std::int64_t>{3, 4, 5, 6, 7, 8, 9, 10}));
}

// The direct reader and the tree reader over the same texts: the direct one
// either gives exactly the tree's state or leaves the text to it, and reads
// the program's own files itself.
TEST(ContentStoreFile, TheDirectReaderAgreesWithTheTreeReader) {
  enum Reader { Direct, TreeOnly, Damaged };
  ContentState with_fights = sample();
  with_fights.fights = {"fight one", "ключ"};
  const std::string deep_clan = R"({"clan":)" + std::string(510, '[') + std::string(510, ']') + "}";
  const std::string too_deep_clan = R"({"clan":)" + std::string(512, '[') + std::string(512, ']') + "}";
  const struct {
    std::string text;
    Reader expected;
  } cases[] = {
      // The program's own texts and plain variations of them.
      {write_content_state(sample()), Direct},
      {write_content_state(with_fights), Direct},
      {write_content_state(ContentState{}), Direct},
      {"{}", Direct},
      {" \t\r\n{ \"v\" : 1 , \"days\" : { \"d\" : { } } , \"fights\" : [ \"a\" , \"b\" ] }\n ", Direct},
      {R"({"level":null,"clan":null,"stages":{"1":{"diff":null,"recent":[]}},"days":{"x":{"keys":{},"hits":{}}}})",
       Direct},
      {R"({"v":-0,"t0":18446744073709551615,"level":-9223372036854775808,"last_keys":{"b":-1,"a":2}})", Direct},
      {R"({"stages":{"2":{"cyc_best":1,"kind":"hydra","hits":4294967295,"recent":[1,2,3,4,5,6,7,8,9]},"1":{}}})",
       Direct},
      {R"({"fights":["1","2","3","4","5","6","7","8","9","10","11","12","13","14","15","16","17"]})", Direct},
      {R"({"clan":{"cb":{"max":1.5,"current":"x"},"list":[true,false,{"a":{}}]}})", Direct},
      {R"({"clan":{"s":"a\"b\u00e9"}})", Direct},
      {R"({"clan":7})", Direct},
      {deep_clan, Direct},
      {R"({"days":{"2026-12-14":{"hits":{"кб":1},"keys":{"cb":[1,-2,9223372036854775807]}}}})", Direct},
      // Forms the direct reader leaves to the tree reader.
      {R"({"t0":3,"note":"x"})", TreeOnly},
      {R"({"stages":{"1":{"kind":"hydra","other":1}}})", TreeOnly},
      {R"({"days":{"d":{"keys":{},"other":[]}}})", TreeOnly},
      {R"({"fights":["a\"b","\u0041","\/"]})", TreeOnly},
      {R"({"stages":{"\u0031":{"kind":"hydra"}}})", TreeOnly},
      {R"({"stages":{"1":{"kind":"hydr\u0061"}}})", TreeOnly},
      // Damaged: refused by both.
      {"", Damaged},
      {"{", Damaged},
      {"nul", Damaged},
      {"[]", Damaged},
      {R"("state")", Damaged},
      {R"({"v":1} x)", Damaged},
      {R"({"v":1}})", Damaged},
      {R"({"v":1,})", Damaged},
      {R"({"v" 1})", Damaged},
      {R"({"v":1,"v":1})", Damaged},
      {R"({"x":1,"x":2})", Damaged},
      {R"({"stages":{},"stages":{}})", Damaged},
      {R"({"stages":{"1":{},"1":{}}})", Damaged},
      {R"({"stages":{"1":{"best":1,"best":1}}})", Damaged},
      {R"({"days":{"d":{},"d":{}}})", Damaged},
      {R"({"days":{"d":{"keys":{"cb":[1,2,3],"cb":[1,2,3]}}}})", Damaged},
      {R"({"days":{"d":{"hits":{"a":1,"a":1}}}})", Damaged},
      {R"({"days":{"d":{"keys":{},"keys":{}}}})", Damaged},
      {R"({"last_keys":{"a":1,"a":1}})", Damaged},
      {R"({"clan":{"a":1,"a":1}})", Damaged},
      {R"({"clan":1,"clan":1})", Damaged},
      {R"({"clan":nul})", Damaged},
      {R"({"clan":[1,]})", Damaged},
      {R"({"clan":"a)", Damaged},
      {"{\"clan\":\"\xff\"}", Damaged},
      {too_deep_clan, Damaged},
      {R"({"v":01})", Damaged},
      {R"({"v":1.0})", Damaged},
      {R"({"v":-1})", Damaged},
      {R"({"v":4294967296})", Damaged},
      {R"({"t0":-1})", Damaged},
      {R"({"t0":18446744073709551616})", Damaged},
      {R"({"last_t":1e3})", Damaged},
      {R"({"level":9223372036854775808})", Damaged},
      {R"({"level":"61"})", Damaged},
      {R"({"level":true})", Damaged},
      {R"({"stages":[]})", Damaged},
      {R"({"stages":{"1":5}})", Damaged},
      {R"({"stages":{"1":{"kind":5}}})", Damaged},
      {R"({"stages":{"1":{"diff":5}}})", Damaged},
      {R"({"stages":{"1":{"hits":4294967296}}})", Damaged},
      {R"({"stages":{"1":{"hits":-1}}})", Damaged},
      {R"({"stages":{"1":{"recent":[1,"2"]}}})", Damaged},
      {R"({"stages":{"1":{"recent":{}}}})", Damaged},
      {R"({"stages":{"1":{"last_at":-5}}})", Damaged},
      {R"({"stages":{"1":{"cyc_best":9223372036854775808}}})", Damaged},
      {R"({"days":[]})", Damaged},
      {R"({"days":{"d":[]}})", Damaged},
      {R"({"days":{"d":{"keys":{"cb":[1,2]}}}})", Damaged},
      {R"({"days":{"d":{"keys":{"cb":[1,2,3,4]}}}})", Damaged},
      {R"({"days":{"d":{"keys":{"cb":[1,2,null]}}}})", Damaged},
      {R"({"days":{"d":{"keys":{"cb":{}}}}})", Damaged},
      {R"({"days":{"d":{"hits":{"a":-1}}}})", Damaged},
      {R"({"days":{"d":{"hits":{"a":4294967296}}}})", Damaged},
      {R"({"last_keys":{"a":1.5}})", Damaged},
      {R"({"last_keys":[]})", Damaged},
      {R"({"fights":[1]})", Damaged},
      {R"({"fights":"a"})", Damaged},
      {R"({"fights":["\ud800"]})", Damaged},
      {"{\"fights\":[\"a\tb\"]}", Damaged},
      {"{\"fights\":[\"a\xff\"]}", Damaged},
      {"{\"fights\":[\"\xed\xa0\x80\"]}", Damaged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    const auto direct = detail::parse_content_state_direct(c.text);
    const auto tree = detail::parse_content_state_tree(c.text);
    const auto chosen = parse_content_state(c.text);
    EXPECT_EQ(direct.has_value(), c.expected == Direct);
    EXPECT_EQ(tree.has_value(), c.expected != Damaged) << (tree ? "" : tree.error());
    if (direct && tree) {
      EXPECT_EQ(*direct, *tree);
    }
    ASSERT_EQ(chosen.has_value(), tree.has_value());
    if (chosen) {
      EXPECT_EQ(*chosen, *tree);
    } else {
      EXPECT_EQ(chosen.error(), tree.error());
    }
  }
}

struct StoreFixture {
  test::TempDir dir;
  test::FakeClock clock;
  std::vector<std::string> lines;
  fs::path folder = dir.path() / "content";
  ContentStore store{{.folder = [this] { return std::optional(folder); },
                      .clock = &clock,
                      .error_line = [this](std::string_view l) { lines.emplace_back(l); }}};
};

TEST(ContentStoreState, DamagedFileIsSetAsideAndUnreadableOneIsNeverReplaced) {
  StoreFixture f;
  fs::create_directories(f.folder);
  test::write_file(f.folder / (A + ".json"), R"({"stages":{},"stages":{}})");
  {
    auto locked = f.store.lock();
    ASSERT_TRUE(select_account_content(locked, A));
    EXPECT_EQ(*locked->state, ContentState{});
    locked->state->t0 = 5;
    locked->dirty = true;
    ASSERT_TRUE(save_content(locked));
  }
  EXPECT_EQ(test::read_file(f.folder / (A + ".json.bad")), R"({"stages":{},"stages":{}})");
  EXPECT_EQ(parse_content_state(test::read_file(f.folder / (A + ".json")))->t0, 5u);

  // B's file is a folder: it cannot be read. Nothing is held, nothing written over it.
  fs::create_directories(f.folder / (B + ".json"));
  auto locked = f.store.lock();
  auto selected = select_account_content(locked, B);
  EXPECT_FALSE(selected);
  EXPECT_FALSE(locked->state);
  EXPECT_TRUE(fs::is_directory(f.folder / (B + ".json")));
}

TEST(ContentStoreState, SwitchingWhileSavesFailKeepsEveryStateUntilTheyGoThrough) {
  StoreFixture f;
  // Writes fail: each account's temporary file name is taken by a folder.
  fs::create_directories(f.folder / (A + ".tmp"));
  fs::create_directories(f.folder / (B + ".tmp"));
  auto locked = f.store.lock();
  ASSERT_TRUE(select_account_content(locked, A));  // no file to read: a fresh state
  locked->state->t0 = 11;
  locked->dirty = true;
  ASSERT_TRUE(select_account_content(locked, B));
  EXPECT_EQ(locked->unsaved.count(A), 1u);
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_TRUE(f.lines[0].starts_with("content: save failed: "));

  // Back to A: its changes return, still owed.
  ASSERT_TRUE(select_account_content(locked, A));
  EXPECT_EQ(locked->state->t0, 11u);
  EXPECT_TRUE(locked->dirty);
  EXPECT_TRUE(locked->unsaved.empty());
  locked->state->t0 = 12;
  ASSERT_TRUE(select_account_content(locked, B));
  locked->state->t0 = 21;
  locked->dirty = true;
  // The same failure again prints nothing more.
  EXPECT_FALSE(save_content(locked));
  EXPECT_EQ(f.lines.size(), 1u);

  fs::remove(f.folder / (A + ".tmp"));
  fs::remove(f.folder / (B + ".tmp"));
  ASSERT_TRUE(save_content(locked));
  EXPECT_TRUE(locked->unsaved.empty());
  EXPECT_FALSE(locked->dirty);
  EXPECT_EQ(parse_content_state(test::read_file(f.folder / (A + ".json")))->t0, 12u);
  EXPECT_EQ(parse_content_state(test::read_file(f.folder / (B + ".json")))->t0, 21u);

  // A failure after a success is told again.
  fs::create_directories(f.folder / (B + ".tmp"));
  locked->dirty = true;
  EXPECT_FALSE(save_content(locked));
  EXPECT_EQ(f.lines.size(), 2u);
}

TEST(ContentStoreState, WithoutAFolderRecordingGoesOnInMemory) {
  test::FakeClock clock;
  std::vector<std::string> lines;
  ContentStore store{{.folder = [] { return std::optional<fs::path>(); },
                      .clock = &clock,
                      .error_line = [&](std::string_view l) { lines.emplace_back(l); }}};
  auto locked = store.lock();
  ASSERT_TRUE(select_account_content(locked, A));
  locked->dirty = true;
  EXPECT_EQ(save_content(locked), std::unexpected(std::string("no data directory")));
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(locked->last_fail);
  EXPECT_TRUE(locked->dirty);
}

TEST(ContentStoreLoad, ChoosesTheAccountAsTheViewsWant) {
  StoreFixture f;
  EXPECT_EQ(load_content_store(f.store, std::nullopt).value(), std::nullopt);  // no folder, nothing held
  fs::create_directories(f.folder);
  EXPECT_EQ(load_content_store(f.store, std::nullopt).value(), std::nullopt);  // no files

  ContentState a, b;
  a.t0 = 1;
  b.t0 = 2;
  ASSERT_TRUE(write_content_store(f.folder, A, a));
  ASSERT_TRUE(write_content_store(f.folder, B, b));
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  fs::last_write_time(f.folder / (A + ".json"), past);
  auto newest = load_content_store(f.store, std::nullopt).value();
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->ak, B);

  // Upper-case keys are keys; other shapes count as none (never a path).
  ContentState upper;
  upper.t0 = 3;
  ASSERT_TRUE(write_content_store(f.folder, "ABCDEF0123456789", upper));
  EXPECT_EQ(load_content_store(f.store, "ABCDEF0123456789").value()->state.t0, 3u);
  EXPECT_EQ(load_content_store(f.store, "../../etc/passwd").value()->ak, "ABCDEF0123456789");  // newest now
  // An account without a file: a fresh state under its key.
  auto other = load_content_store(f.store, "00000000000000aa").value();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->state, ContentState{});

  // The held account wins without a key and for its own key, with its unsaved changes.
  {
    auto locked = f.store.lock();
    ASSERT_TRUE(select_account_content(locked, A));
    locked->state->t0 = 99;
  }
  EXPECT_EQ(load_content_store(f.store, std::nullopt).value()->state.t0, 99u);
  EXPECT_EQ(load_content_store(f.store, A).value()->state.t0, 99u);
  EXPECT_EQ(load_content_store(f.store, B).value()->state.t0, 2u);

  // A damaged file of another account is set aside at the view's first read,
  // which answers so; the next read shows the fresh state.
  test::write_file(f.folder / (B + ".json"), "{");
  auto damaged = load_content_store(f.store, B);
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().find(B + ".json.bad"), std::string::npos) << damaged.error();
  EXPECT_FALSE(fs::exists(f.folder / (B + ".json")));
  EXPECT_EQ(test::read_file(f.folder / (B + ".json.bad")), "{");
  EXPECT_EQ(load_content_store(f.store, B).value()->state, ContentState{});
  // An unreadable one is an error, not an empty account.
  fs::remove(f.folder / (B + ".json"));
  fs::create_directories(f.folder / (B + ".json"));
  EXPECT_FALSE(load_content_store(f.store, B).has_value());
}

TEST(ContentStoreState, KeepsFourHundredDays) {
  ContentState s;
  for (int i = 0; i < 401; ++i) s.days[core::format_day(static_cast<std::uint64_t>(i) * 86'400'000)];
  trim_content_history(s);
  EXPECT_EQ(s.days.size(), 400u);
  EXPECT_EQ(s.days.begin()->first, "1970-01-02");
}

}  // namespace
}  // namespace qz::app::content
