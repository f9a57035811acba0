#include "src/drops/store.h"

#include <gtest/gtest.h>

#include "core/json.h"
#include "src/drops/drops_state.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::drops {
namespace {

namespace fs = std::filesystem;

std::string compact(const char* json) { return core::write_compact(core::Json::parse(json)); }

Store sample_store() {
  Store s;
  s.v = 1;
  s.t0 = 1700000000000;
  s.level = 61;
  Snap snap;
  snap.t = 1700000004000;
  snap.have = {"hydra", "clan_boss"};
  snap.claims = {{"hydra:hard", 3}, {"clan_boss:ultra", 18}};
  snap.ranks = {{"clan_boss:ultra", 4}};
  snap.gained = {{"slv", 61000}, {"i1002", 4}};
  snap.gear = 40123;
  s.last = snap;
  s.events.push_back(Event{1700000004000,
                           {{"clan_boss", "ultra", 18, 4}, {"hydra", "hard", 3, std::nullopt}},
                           {{"slv", 60000}, {"gear", 2}},
                           true,
                           "routine"});
  s.events.push_back(Event{1700000100000, {{"chimera", "d9", -1, std::nullopt}}, {}, false, std::nullopt});
  s.ids = {"clan_boss:ultra:18", "hydra:hard:3", "chimera:d9:-1"};
  return s;
}

TEST(DropStoreFormat, WritesCompactMembersInTheirOrder) {
  EXPECT_EQ(write_drop_store(sample_store()), compact(R"({"v":1,"t0":1700000000000,"level":61,
              "last":{"t":1700000004000,"have":["clan_boss","hydra"],
                      "claims":{"clan_boss:ultra":18,"hydra:hard":3},"ranks":{"clan_boss:ultra":4},
                      "gained":{"i1002":4,"slv":61000},"gear":40123},
              "events":[{"t":1700000004000,"chests":[{"boss":"clan_boss","diff":"ultra","rev":18,"rank":4},
                                                     {"boss":"hydra","diff":"hard","rev":3}],
                         "loot":{"gear":2,"slv":60000},"seen":true,"via":"routine"},
                        {"t":1700000100000,"chests":[{"boss":"chimera","diff":"d9","rev":-1}],"loot":{},"seen":false}],
              "ids":["clan_boss:ultra:18","hydra:hard:3","chimera:d9:-1"]})"));
  // Nothing known yet: null level and snapshot; a snapshot without ranks
  // leaves the member out and an unknown gear is null.
  EXPECT_EQ(write_drop_store(Store{}), R"({"v":0,"t0":0,"level":null,"last":null,"events":[],"ids":[]})");
  Store s;
  s.last = Snap{5, {}, {}, {}, {}, std::nullopt};
  EXPECT_EQ(
      write_drop_store(s),
      R"({"v":0,"t0":0,"level":null,"last":{"t":5,"have":[],"claims":{},"gained":{},"gear":null},"events":[],"ids":[]})");
}

TEST(DropStoreFormat, TextsNeedingEscapesAndNumbersAtTheirBoundsAreWrittenAsTheTreeWriterWritesThem) {
  // Names come from the game's tables and a damaged record may carry
  // anything: quotes, backslashes, control characters, other scripts.
  Store s;
  s.v = 4294967295u;
  s.t0 = 18446744073709551615u;
  s.level = -9223372036854775807 - 1;
  Snap snap;
  snap.t = 0;
  snap.have = {"boss \"x\"", "a\\b", "\x01\x1f\t\n\r\b\f"};
  snap.claims = {{"Гидра:hard", -1}, {"\x7f", 0}};
  snap.ranks = {{"k", 255}};
  s.last = snap;
  s.events.push_back(Event{1, {{"\"", "\\", 9223372036854775807, 1}}, {{"/", 2}}, true, "tab\there"});
  s.ids = {"", "\xe2\x80\xa8"};
  EXPECT_EQ(write_drop_store(s), compact(R"({"v":4294967295,"t0":18446744073709551615,"level":-9223372036854775808,
              "last":{"t":0,"have":["\u0001\u001f\t\n\r\b\f","a\\b","boss \"x\""],
                      "claims":{"\u007f":0,"Гидра:hard":-1},"ranks":{"k":255},"gained":{},"gear":null},
              "events":[{"t":1,"chests":[{"boss":"\"","diff":"\\","rev":9223372036854775807,"rank":1}],
                         "loot":{"/":2},"seen":true,"via":"tab\there"}],
              "ids":["","\u2028"]})"));
  auto back = parse_drop_store(write_drop_store(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(DropStoreFormat, ReadsWhatItWritesAndTheArrayForm) {
  const Store s = sample_store();
  auto back = parse_drop_store(write_drop_store(s));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, s);

  // Records as arrays of their values in the written order; missing members
  // take their defaults, members of other names are ignored.
  auto arrays = parse_drop_store(R"([1, 7, null,
      [9, ["hydra"], {"hydra:hard": 3}, {}, {"r800": 5}, null],
      [[10, [["hydra", "hard", 3]], {"r800": 150}, true], {"t": 11, "chests": [["clan_boss", "d7", 2, 1]]}],
      ["hydra:hard:3"]])");
  ASSERT_TRUE(arrays) << arrays.error();
  EXPECT_EQ(arrays->t0, 7u);
  ASSERT_TRUE(arrays->last);
  EXPECT_EQ(arrays->last->gained.at("r800"), 5);
  ASSERT_EQ(arrays->events.size(), 2u);
  EXPECT_EQ(arrays->events[0].loot.at("r800"), 150);
  EXPECT_TRUE(arrays->events[0].seen);
  EXPECT_EQ(arrays->events[1].chests[0].rank, 1);
  EXPECT_FALSE(arrays->events[1].seen);

  auto extra = parse_drop_store(R"({"t0": 3, "note": "x", "events": [{"t": 1, "chests": [], "other": 1}]})");
  ASSERT_TRUE(extra) << extra.error();
  EXPECT_EQ(extra->t0, 3u);
  EXPECT_EQ(extra->v, 0u);
  EXPECT_FALSE(extra->level);
}

TEST(DropStoreFormat, DamagedTexts) {
  const char* damaged[] = {
      "",
      "{",
      R"({"v":1} x)",
      R"({"v":1,"v":1})",                                                   // a member given twice
      R"({"v":-1})",                                                        // wrong type
      R"({"v":4294967296})",                                                // beyond 32 bits
      R"({"t0":1.5})",                                                      //
      R"({"level":"61"})",                                                  //
      R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard"}]}]})",  // a chest without rev
      R"({"events":[{"t":1,"chests":[{"diff":"hard","rev":1}]}]})",         // without boss
      R"({"events":[{"t":1,"chests":[{"boss":"hydra","rev":1}]}]})",        // without diff
      R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard","rev":1,"rank":256}]}]})",
      R"({"events":[{"t":1,"seen":1}]})",
      R"({"last":{"claims":{"a":9223372036854775808}}})",
      R"({"last":{"ranks":{"a":-1}}})",
      R"({"ids":["a",1]})",
      R"("store")",
  };
  for (const char* text : damaged) EXPECT_FALSE(parse_drop_store(text)) << text;
}

// The direct reader and the tree reader over the same texts: the direct one
// either gives exactly the tree's store or leaves the text to it, and reads
// the program's own files itself.
TEST(DropStoreFormat, TheDirectReaderAgreesWithTheTreeReader) {
  enum Reader { Direct, TreeOnly, Damaged };
  const std::string written = write_drop_store(sample_store());
  const struct {
    std::string text;
    Reader expected;
  } cases[] = {
      // The program's own texts and plain variations of them.
      {written, Direct},
      {write_drop_store(Store{}), Direct},
      {"{}", Direct},
      {" \t\r\n{ \"v\" : 1 , \"events\" : [ ] , \"ids\" : [ \"a\" , \"b\" ] }\n ", Direct},
      {R"({"last":null,"level":null,"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard","rev":-3,"rank":null}],"via":null}]})",
       Direct},
      {R"({"v":-0,"t0":18446744073709551615,"level":-9223372036854775808})", Direct},
      {R"({"level":9223372036854775807,"last":{"t":0,"have":["hydra","hydra"],"ranks":{"a":255},"gear":-1}})", Direct},
      {R"({"ids":["ключ","€𝄞"],"events":[{"t":2,"chests":[],"loot":{},"seen":false,"via":"routine"}]})", Direct},
      {R"({"events":[{"loot":{"b":1,"a":2}},{"chests":[{"rank":1,"rev":5,"diff":"x","boss":"y"}]}]})", Direct},
      // Forms the direct reader leaves to the tree reader.
      {R"([1,7,null,null,[[10,[["hydra","hard",3]],{"r800":150},true]],["x"]])", TreeOnly},
      {R"({"t0":3,"note":"x","events":[{"t":1,"chests":[],"other":1}]})", TreeOnly},
      {R"({"ids":["a\"b","\u0041","\/"]})", TreeOnly},
      {R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard","rev":3}],"via":"r\u00e9"}]})", TreeOnly},
      // Damaged: refused by both.
      {"", Damaged},
      {"{", Damaged},
      {"[", Damaged},
      {"nul", Damaged},
      {R"({"v":1} x)", Damaged},
      {R"({"v":1}})", Damaged},
      {R"({"v":1,})", Damaged},
      {R"({,"v":1})", Damaged},
      {R"({"v" 1})", Damaged},
      {R"({"v":1 "t0":2})", Damaged},
      {R"({"ids":["a",]})", Damaged},
      {R"({"ids":["a" "b"]})", Damaged},
      {R"({"ids":[,"a"]})", Damaged},
      {R"({"v":1,"v":1})", Damaged},
      {R"({"x":1,"x":2})", Damaged},
      {R"({"events":[{"t":1,"loot":{"a":1,"a":2}}]})", Damaged},
      {R"({"last":{"claims":{"a":1,"a":1}}})", Damaged},
      {R"({"events":[{"t":1,"t":1}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":"a","boss":"b","diff":"x","rev":1}]}]})", Damaged},
      {R"({"v":01})", Damaged},
      {R"({"v":-01})", Damaged},
      {R"({"v":1.0})", Damaged},
      {R"({"v":1e2})", Damaged},
      {R"({"v":-})", Damaged},
      {R"({"v":+1})", Damaged},
      {R"({"v":-1})", Damaged},
      {R"({"v":4294967296})", Damaged},
      {R"({"t0":-1})", Damaged},
      {R"({"t0":18446744073709551616})", Damaged},
      {R"({"level":9223372036854775808})", Damaged},
      {R"({"level":-9223372036854775809})", Damaged},
      {R"({"level":"61"})", Damaged},
      {R"({"level":true})", Damaged},
      {R"({"last":5})", Damaged},
      {R"({"last":nul})", Damaged},
      {R"({"last":{"have":"hydra"}})", Damaged},
      {R"({"last":{"have":[1]}})", Damaged},
      {R"({"last":{"ranks":{"a":256}}})", Damaged},
      {R"({"last":{"ranks":{"a":-1}}})", Damaged},
      {R"({"last":{"gear":1.5}})", Damaged},
      {R"({"events":{}})", Damaged},
      {R"({"events":null})", Damaged},
      {R"({"events":[5]})", Damaged},
      {R"({"events":[{"t":1,"chests":{}}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard"}]}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"diff":"hard","rev":1}]}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":"hydra","rev":1}]}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard","rev":1.0}]}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":"hydra","diff":"hard","rev":1,"rank":256}]}]})", Damaged},
      {R"({"events":[{"t":1,"chests":[{"boss":7,"diff":"hard","rev":1}]}]})", Damaged},
      {R"({"events":[{"t":1,"seen":1}]})", Damaged},
      {R"({"events":[{"t":1,"seen":tru}]})", Damaged},
      {R"({"events":[{"t":1,"via":5}]})", Damaged},
      {R"({"events":[{"t":1,"loot":{"a":"1"}}]})", Damaged},
      {R"({"ids":["a",1]})", Damaged},
      {R"({"ids":["a)", Damaged},
      {"{\"ids\":[\"a\tb\"]}", Damaged},
      {"{\"ids\":[\"a\xff\"]}", Damaged},
      {"{\"ids\":[\"\xc0\xaf\"]}", Damaged},
      {"{\"ids\":[\"\xed\xa0\x80\"]}", Damaged},
      {R"({"ids":["\ud800"]})", Damaged},
      {R"("store")", Damaged},
  };
  for (const auto& c : cases) {
    const auto direct = detail::parse_drop_store_direct(c.text);
    const auto tree = detail::parse_drop_store_tree(c.text);
    const auto chosen = parse_drop_store(c.text);
    EXPECT_EQ(direct.has_value(), c.expected == Direct) << c.text;
    EXPECT_EQ(tree.has_value(), c.expected != Damaged) << c.text;
    if (direct && tree) {
      EXPECT_EQ(*direct, *tree) << c.text;
    }
    ASSERT_EQ(chosen.has_value(), tree.has_value()) << c.text;
    if (chosen) {
      EXPECT_EQ(*chosen, *tree) << c.text;
    }
  }
}

TEST(DropStoreIds, RemembersTheNewest300Once) {
  Store s;
  for (int i = 0; i < 300; ++i) remember_drop_id(s, "hydra:hard:" + std::to_string(i));
  ASSERT_EQ(s.ids.size(), 300u);
  remember_drop_id(s, "hydra:hard:17");  // already held: nothing changes
  EXPECT_EQ(s.ids.size(), 300u);
  EXPECT_EQ(s.ids.front(), "hydra:hard:0");
  remember_drop_id(s, "hydra:hard:300");
  EXPECT_EQ(s.ids.size(), 300u);
  EXPECT_EQ(s.ids.front(), "hydra:hard:1");
  EXPECT_EQ(s.ids.back(), "hydra:hard:300");
}

TEST(DropStorePrune, KeepsAnEventAtTheCutoff) {
  std::vector<Event> events(4);
  events[0].t = 99;
  events[1].t = 100;
  events[2].t = 5;
  events[3].t = 101;
  prune_drop_events(events, 100);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].t, 100u);
  EXPECT_EQ(events[1].t, 101u);
}

TEST(DropStoreFiles, ListsOnlyAccountKeyFiles) {
  test::TempDir dir;
  const char* names[] = {"0123456789abcdef.json",     "0123456789ABCDEF.json",  "pc.id",
                         "0123456789abcde.json",      "0123456789abcdef0.json", "0123456789abcdeg.json",
                         "0123456789abcdef.json.bak", "0123456789abcdef.JSON",  "0123456789abcdef.tmp"};
  for (const char* name : names) ASSERT_TRUE(test::write_file(dir.path() / name, "{}"));
  fs::directory_iterator listing(dir.path());
  std::set<std::string> found;
  while (auto file = next_drop_file(listing)) {
    found.insert(file->account_key);
    EXPECT_GT(file->modified_ms, 1600000000000u);
  }
  EXPECT_EQ(found, (std::set<std::string>{"0123456789abcdef", "0123456789ABCDEF"}));
}

TEST(DropStoreFiles, LoadsStoresWithEventsTheHeldOneInPlaceOfItsFile) {
  test::TempDir dir;
  Store with_event;
  with_event.events.push_back(Event{5, {{"hydra", "hard", 3, std::nullopt}}, {}, false, std::nullopt});
  ASSERT_TRUE(write_drop_store_file(dir.path(), "bbbbbbbbbbbbbbbb", with_event));
  ASSERT_TRUE(write_drop_store_file(dir.path(), "cccccccccccccccc", Store{}));  // no events
  ASSERT_TRUE(test::write_file(dir.path() / "dddddddddddddddd.json", "{damaged"));
  ASSERT_TRUE(write_drop_store_file(dir.path(), "aaaaaaaaaaaaaaaa", Store{}));

  Drops drops(DropsEnv{.folder = [&] { return std::optional(dir.path()); }});
  {
    auto locked = drops.lock();
    locked->account = "aaaaaaaaaaaaaaaa";
    Store held = with_event;
    held.t0 = 77;
    locked->store = held;
  }
  auto stores = load_drop_stores(drops);
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].first, "aaaaaaaaaaaaaaaa");
  EXPECT_EQ(stores[0].second.t0, 77u);
  EXPECT_EQ(stores[1].first, "bbbbbbbbbbbbbbbb");
  // The store file and its temporary name are the format's.
  EXPECT_TRUE(fs::exists(dir.path() / "bbbbbbbbbbbbbbbb.json"));
  EXPECT_FALSE(fs::exists(dir.path() / "bbbbbbbbbbbbbbbb.tmp"));
}

TEST(DropStoreSave, AFailingSaveKeepsEverythingAndPrintsEachTextOnce) {
  test::TempDir dir;
  ASSERT_TRUE(test::write_file(dir.path() / "plain", "x"));
  fs::path folder = dir.path() / "plain" / "drops";  // cannot be created: its parent is a file
  std::vector<std::string> lines;
  auto t = MonoClock::time_point{} + std::chrono::hours(1);
  Drops drops(DropsEnv{.folder = [&] { return std::optional(folder); },
                       .monotonic = [&] { return t; },
                       .error_line = [&](std::string_view line) { lines.emplace_back(line); }});
  auto locked = drops.lock();
  locked->account = "aaaaaaaaaaaaaaaa";
  locked->store = sample_store();
  locked->dirty = true;
  save_drop_store(locked);
  save_drop_store(locked);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("drops: save failed: ")) << lines[0];
  EXPECT_TRUE(locked->dirty);
  EXPECT_FALSE(locked->last_save);

  // A different failure prints again; success clears the remembered text.
  folder = dir.path() / "plain2" / "drops";
  ASSERT_TRUE(test::write_file(dir.path() / "plain2", "x"));
  locked->last_save_error = "something else";
  save_drop_store(locked);
  EXPECT_EQ(lines.size(), 2u);
  folder = dir.path() / "ok" / "drops";
  save_drop_store(locked);
  EXPECT_FALSE(locked->dirty);
  EXPECT_EQ(locked->last_save, t);
  EXPECT_FALSE(locked->last_save_error);
  EXPECT_EQ(test::read_file(folder / "aaaaaaaaaaaaaaaa.json"), write_drop_store(sample_store()));

  // Nothing to do when clean, or without a folder.
  locked->store->t0 = 1;
  save_drop_store(locked);
  EXPECT_EQ(test::read_file(folder / "aaaaaaaaaaaaaaaa.json"), write_drop_store(sample_store()));
}

}  // namespace
}  // namespace qz::app::drops
