// The whole counters read on the fake game: the document of a full account,
// two reads with a change in the game between them, a root that moves, and
// the counts of account roots that fail the read.

#include <gtest/gtest.h>

#include <bit>
#include <iostream>

#include "tests/support/files.h"

#include "reader/counters/counters.h"
#include "reader/memory/view.h"
#include "tests/reader/counters_graph.h"

namespace qz::test {
namespace {

struct Full {
  std::unique_ptr<CountersRun> run;
  FullAccountLabels labels;
};

Full start_full() {
  CountersGraph g;
  Full f;
  f.labels = full_account(g);
  auto run = run_counters(g);
  if (!run) {
    ADD_FAILURE() << run.error();
    return f;
  }
  f.run = std::move(*run);
  f.run->source->listings = 0;  // count the scans of the reads only
  return f;
}

std::uint64_t read_word(CountersRun& r, std::uint64_t address) {
  reader::View v(*r.process, r.session->layout->runtime);
  auto word = v.read_u64(address);
  EXPECT_TRUE(word) << word.error();
  return word.value_or(0);
}

Json expected_full_document() {
  // Worked out by hand from the graph of full_account.
  return read_json_file(std::string(QZ_SOURCE_DIR) + "/tests/reader/data/full_account_counters.json");
}

std::string error_of(const std::expected<Json, std::string>& doc) { return doc ? "" : doc.error(); }

std::expected<Json, std::string> read(CountersRun& r, double now = COUNTERS_NOW + 0.9) {
  auto doc = reader::read_counters(*r.source, *r.session, now);
  if (!doc) return std::unexpected(reader::format_reader_error(doc.error()));
  return *doc;
}

TEST(CountersRead, FullAccountThenAChangeBetweenTwoReads) {
  Full f = start_full();
  ASSERT_TRUE(f.run);
  CountersRun& r = *f.run;
  r.session->counters.read_display_name = true;
  auto first = read(r);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, expected_full_document());
  EXPECT_EQ(r.source->listings, 1);  // the root was found by one scan
  EXPECT_EQ(r.session->counters.root_instance, r.at(f.labels.wrapper));
  ASSERT_TRUE(r.session->counters.soul_types);
  EXPECT_EQ(r.session->counters.soul_types->size(), 20u);

  // The player uses a key and a mail arrives while the game runs.
  const std::uint64_t raw = r.at(f.labels.raw_resources);
  const std::uint64_t entries = read_word(r, raw + 24);
  ASSERT_TRUE(r.game->write_value(entries + 32 + 16, 2.0));  // entry 0: cb_keys
  const std::uint64_t list = r.at(f.labels.inbox_items);
  const std::uint64_t items = read_word(r, list + 16);
  ASSERT_TRUE(r.game->write_value(items + 32 + 8 * 5, r.at(f.labels.spare_mail)));
  ASSERT_TRUE(r.game->write_value<std::int32_t>(list + 24, 6));

  auto second = read(r);
  ASSERT_TRUE(second) << second.error();
  Json expected = *first;
  expected["resources"]["cb_keys"] = 2;
  Json& mail = expected["mail"];
  mail["items"] = 6;
  mail["unread"] = 4;
  mail["expiring_24h"] = 4;
  mail["by_type"] = Json{{"daily_reward", 3}, {"personal_message", 1}, {"session_chest", 2}};
  EXPECT_EQ(*second, expected);
  EXPECT_EQ(r.source->listings, 1);  // steady state: the cached root, no scan
}

TEST(CountersRead, AMovedRootIsFoundAgain) {
  Full f = start_full();
  ASSERT_TRUE(f.run);
  CountersRun& r = *f.run;
  auto first = read(r);
  ASSERT_TRUE(first) << first.error();
  r.session->counters.soul_types->emplace(1, reader::SoulType{1, 1, 1, false});  // marks the table

  // The game replaces the wrapper: the old object loses its class, the new one takes it.
  ASSERT_TRUE(r.game->write_value(r.at(f.labels.spare_wrapper), r.at("C.UserWrapper")));
  ASSERT_TRUE(r.game->write_value<std::uint64_t>(r.at(f.labels.wrapper), 0));
  auto second = read(r);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(r.source->listings, 2);  // one more scan
  EXPECT_EQ(r.session->counters.root_instance, r.at(f.labels.spare_wrapper));
  ASSERT_TRUE(r.session->counters.soul_types);
  EXPECT_FALSE(r.session->counters.soul_types->contains(1));  // rebuilt from the new scan
  ASSERT_TRUE(r.session->counters.session_chest_object);

  auto third = read(r);
  ASSERT_TRUE(third);
  EXPECT_EQ(r.source->listings, 2);
}

TEST(CountersRead, NoAccountRootOrTwoOfThem) {
  Full f = start_full();
  ASSERT_TRUE(f.run);
  CountersRun& r = *f.run;
  ASSERT_TRUE(read(r));

  // A second wrapper of the same user: the cached root still passes, so the
  // steady state goes on; a fresh lookup counts two.
  ASSERT_TRUE(r.game->write_value(r.at(f.labels.spare_wrapper), r.at("C.UserWrapper")));
  ASSERT_TRUE(read(r));
  r.session->counters.root_instance.reset();
  EXPECT_EQ(error_of(read(r)), "expected one UserWrapper, found 2 (not logged in yet?)");
  EXPECT_FALSE(r.session->counters.root_instance);
  auto root = reader::locate_account_root(*r.source, *r.session);
  ASSERT_FALSE(root);
  ASSERT_TRUE(root.error().is<reader::ReaderError::UserWrapperCount>());
  EXPECT_EQ(std::get<reader::ReaderError::UserWrapperCount>(root.error().value).count, 2u);

  // Logged out: neither wrapper has a class any more.
  ASSERT_TRUE(r.game->write_value<std::uint64_t>(r.at(f.labels.spare_wrapper), 0));
  ASSERT_TRUE(r.game->write_value<std::uint64_t>(r.at(f.labels.wrapper), 0));
  EXPECT_EQ(error_of(read(r)), "expected one UserWrapper, found 0 (not logged in yet?)");

  // Logged in again: found by the next read.
  ASSERT_TRUE(r.game->write_value(r.at(f.labels.wrapper), r.at("C.UserWrapper")));
  auto back = read(r);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ((*back)["account"]["id_hash"], expected_full_document()["account"]["id_hash"]);
}

TEST(CountersRead, WholeReadFailures) {
  CountersGraph g;
  // The user's game data is of another class: no document.
  std::string stranger = g.obj_of_class(g.stranger_class("Client.Model.Other.Thing"), Json::array());
  g.root(42, stranger);
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  auto doc = read(**run);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(),
            "UserGameData: expected Client.Model.Gameplay.User.Data.UserGameData, got Client.Model.Other.Thing "
            "(layout does not match this build)");
}

TEST(CountersRead, EmptyGameDataGivesEveryPartItsEmptyForm) {
  CountersGraph g;
  g.root(42, g.obj("UserGameData", Json::array()));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  auto doc = read(**run, 1'700'000'000.9);
  ASSERT_TRUE(doc) << doc.error();
  std::vector<std::string> keys;
  for (const auto& [k, v] : doc->items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"read_at", "account", "resources", "mail", "quests", "playtime", "shards",
                                            "summoned", "heroes", "stats", "souls", "loot"}));
  EXPECT_EQ((*doc)["read_at"], 1'700'000'000);
  EXPECT_EQ((*doc)["account"]["level"], nullptr);
  EXPECT_EQ((*doc)["mail"], Json::parse(R"({"items": 0, "unread": 0, "with_prize": 0, "expiring_24h": 0,
      "by_type": {}, "personal": {"count": 0, "unread": 0, "reward_not_taken": 0}})"));
  EXPECT_EQ((*doc)["quests"], Json::parse(R"({"periodic": {}, "opened": {}, "advanced_daily_completed": null})"));
  // The playtime part reads its chest object without a null test: it fails alone.
  ASSERT_TRUE((*doc)["playtime"].contains("error"));
  EXPECT_EQ((*doc)["playtime"].size(), 1u);
  EXPECT_EQ((*doc)["heroes"], (Json{{"count", nullptr}}));
  EXPECT_EQ((*doc)["stats"], Json::object());
  EXPECT_EQ((*doc)["souls"], nullptr);
  EXPECT_EQ((*doc)["loot"], Json::object());
}

}  // namespace
}  // namespace qz::test
