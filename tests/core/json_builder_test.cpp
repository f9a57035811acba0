// The linear object builder and the document budget.

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "core/json_builder.h"

namespace qz::core {
namespace {

TEST(ObjectBuilder, KeepsOrderAndARepeatedKeyKeepsItsFirstPlaceWithTheLaterValue) {
  ObjectBuilder b(4);
  b.set("z", 1);
  b.set("a", 2);
  b.set("z", 3);
  b.set("m", Json::array({1}));
  EXPECT_EQ(b.size(), 3u);
  Json built = b.build();
  // The same as an ordered object's own insert would make.
  Json slow = Json::object();
  slow["z"] = 1;
  slow["a"] = 2;
  slow["z"] = 3;
  slow["m"] = Json::array({1});
  EXPECT_EQ(write_compact(built), write_compact(slow));
  EXPECT_EQ(write_compact(built), R"({"z":3,"a":2,"m":[1]})");
  // The built object is an ordinary one: lookups and inserts still work.
  EXPECT_EQ(built["a"], 2);
  built["new"] = true;
  EXPECT_EQ(built.size(), 4u);
  EXPECT_EQ(b.size(), 0u);
  EXPECT_EQ(b.build(), Json::object());
}

TEST(ObjectBuilder, ManyKeysAndRepeatsAcrossReallocation) {
  ObjectBuilder b;  // no size given: the member list grows while indexed
  for (int i = 0; i < 5000; ++i) b.set(std::to_string(i % 3000), i);
  Json built = b.build();
  ASSERT_EQ(built.size(), 3000u);
  EXPECT_EQ(built.begin().key(), "0");
  EXPECT_EQ(built["0"], 3000);
  EXPECT_EQ(built["2999"], 2999);
  EXPECT_EQ(built["1999"], 4999);

  // Reused after building: the old keys are gone from its index.
  b.set("2999", "again");
  b.set("x", 1);
  b.set("2999", "later");
  EXPECT_EQ(write_compact(b.build()), R"({"2999":"later","x":1})");
}

TEST(AppendMember, AppendsWithoutSearching) {
  Json record = Json::object();
  append_member(record, "id", 7);
  append_member(record, "name", "x");
  EXPECT_EQ(write_compact(record), R"({"id":7,"name":"x"})");
  Json not_yet;  // null becomes an object
  append_member(not_yet, "a", 1);
  EXPECT_EQ(write_compact(not_yet), R"({"a":1})");
}

// Members already appended are moved, not copied, when the object grows: a
// large section appended early must not be copied again by every later member.
TEST(AppendMember, GrowingTheObjectMovesTheValuesItHolds) {
  for (Json record : {Json::object(), object_with_room(2), object_with_room(0)}) {
    append_member(record, "big", Json::array({1, 2, 3}));
    const auto* items = record["big"].get_ptr<const Json::array_t*>();
    for (int i = 0; i < 40; ++i) append_member(record, "m" + std::to_string(i), i);
    EXPECT_EQ(record["big"].get_ptr<const Json::array_t*>(), items);
    EXPECT_EQ(record.size(), 41u);
    EXPECT_EQ(record.begin().key(), "big");
    EXPECT_EQ(std::prev(record.end()).key(), "m39");
    EXPECT_EQ(write_compact(record["big"]), "[1,2,3]");
  }
}

TEST(DocumentBudget, CountsValuesAndBytesAndStaysExceeded) {
  DocumentBudget budget(10, 20);
  EXPECT_TRUE(budget.take_tree(Json{{"ab", "cdef"}, {"g", Json::array({1, 2})}}));
  EXPECT_EQ(budget.values(), 5u);  // the object, "cdef", the array and its two items
  EXPECT_EQ(budget.bytes(), 7u);   // "ab", "cdef", "g"
  EXPECT_TRUE(budget.take(5));
  EXPECT_FALSE(budget.take(1));
  EXPECT_FALSE(budget.take(0));  // once over, always over
  DocumentBudget bytes(100, 3);
  EXPECT_FALSE(bytes.take_tree(Json("abcd")));
  EXPECT_EQ(bytes.exceeded_text(), "document too large: more than 100 values or 3 bytes");
}

// One read's memory: the document's values and text and the read's work
// share one bound in bytes; a refused take takes nothing and is remembered.
TEST(MemoryBudget, DocumentAndWorkShareOneBoundInBytes) {
  MemoryBudget memory(3 << 20);
  ASSERT_TRUE(memory.take(1 << 20));  // work: a list read from the game
  DocumentBudget document(1'000'000, 1'000'000, &memory);
  EXPECT_TRUE(document.take(8'192, 1000));  // 8,192 values of 128 bytes: 1 MiB, and the text
  EXPECT_EQ(memory.held(), (2u << 20) + 1000);
  memory.give_back(1 << 20);  // the list's raw bytes were let go
  EXPECT_TRUE(document.take(8'192));
  EXPECT_FALSE(memory.refused());
  EXPECT_FALSE(document.take(8'192)) << "past 3 MiB";
  EXPECT_EQ(memory.held(), (2u << 20) + 1000) << "a refused take takes nothing";
  EXPECT_TRUE(memory.refused());
  EXPECT_FALSE(document.take(0)) << "once refused, the document stays over";
  EXPECT_EQ(document.exceeded_text(), "read too large: it needs more than 3 MiB of memory (document and work)");
  EXPECT_FALSE(memory.take(UINT64_MAX));
  EXPECT_TRUE(memory.take(1000)) << "work that fits is still taken";
}

}  // namespace
}  // namespace qz::core
