// The account extractors' value helpers: rounding, integer conversion, shard
// type names and id order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/pyjson.h"
#include "reader/account/extract_values.h"

namespace qz::reader {
namespace {

TEST(ExtractValues, RoundTo) {
  struct Case {
    double x;
    int places;
    double expect;
  };
  const Case cases[] = {
      {2.675, 2, 2.67},  // the double nearest 2.675 lies below it
      {1.005, 2, 1.0},   {0.1 + 0.2, 2, 0.3}, {-3.14159, 4, -3.1416}, {123456.789, 1, 123456.8},
      {1e300, 2, 1e300}, {-0.0, 2, -0.0},     {5.5, 0, 6.0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to(c.x, c.places), c.expect) << c.x << " " << c.places;
  EXPECT_TRUE(std::isnan(round_to(std::nan(""), 2)));
  EXPECT_EQ(round_to(INFINITY, 2), INFINITY);
  EXPECT_EQ(round_to(-INFINITY, 4), -INFINITY);
}

TEST(ExtractValues, IntegersFromDoublesRoundTiesToEvenAndSaturate) {
  struct Case {
    double x;
    std::int64_t expect;
  };
  constexpr auto MAX = std::numeric_limits<std::int64_t>::max();
  constexpr auto MIN = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {2.5, 2},         {3.5, 4},
      {-2.5, -2},       {2.4999, 2},
      {-0.5, 0},        {9.2233720368547758e18, MAX},
      {1e300, MAX},     {-9.2233720368547758e18, MIN},
      {-1e300, MIN},    {INFINITY, MAX},
      {-INFINITY, MIN}, {std::nan(""), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(round_to_i64(c.x), c.expect) << c.x;
}

TEST(ExtractValues, ShardNamesAndJsonDoubles) {
  EXPECT_EQ(shard_type_name(1), "mystery");
  EXPECT_EQ(shard_type_name(3), "ancient");
  EXPECT_EQ(shard_type_name(5), "sacred");
  EXPECT_EQ(shard_type_name(6), "void");
  EXPECT_EQ(shard_type_name(7), "primal");
  EXPECT_EQ(shard_type_name(2), "2");
  EXPECT_EQ(shard_type_name(-1), "-1");
  EXPECT_TRUE(json_double(NAN).is_null());
  EXPECT_TRUE(json_double(0.0).is_number_float());
}

TEST(ExtractValues, SortByIdIsStable) {
  std::vector<std::pair<std::int32_t, core::Json>> v = {{3, "a"}, {-1, "b"}, {3, "c"}, {0, "d"}, {-1, "e"}};
  sort_by_id(v);
  std::string order;
  for (const auto& [id, j] : v) order += j.get<std::string>();
  EXPECT_EQ(order, "bedac");

  // Past 16 entries the library's plain sort no longer keeps equal ids in
  // order: 60 entries over three ids (20 equal ids each), numbered in input order.
  std::vector<std::pair<std::int32_t, core::Json>> many;
  for (int i = 0; i < 60; ++i) many.emplace_back((i * 7 + i / 5) % 3 - 1, i);
  std::vector<int> expected;
  for (int id = -1; id <= 1; ++id) {
    for (const auto& [entry_id, j] : many) {
      if (entry_id == id) expected.push_back(j.get<int>());
    }
  }
  sort_by_id(many);
  std::vector<int> got;
  for (const auto& [id, j] : many) got.push_back(j.get<int>());
  EXPECT_EQ(got, expected);
}

// Items added in runs (as the workers read them) and appended one run after
// the other stand in id order, equal ids in the order they were added, and
// their canonical texts follow the same order.
TEST(ExtractValues, ArrayByIdOverAppendedRunsIsStable) {
  using Runs = std::vector<std::vector<std::int32_t>>;
  // A run of `n` items over `ids` different ids, in a scattered order.
  auto run = [](int n, int ids, int salt) {
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back((i * 7 + i / 5 + salt) % ids);
    return out;
  };
  struct Case {
    const char* name;
    Runs runs;
  };
  const Case cases[] = {
      {"one run, no items", {{}}},
      {"one run of equal ids", {{4, 4, 4}}},
      {"equal ids across runs", {{5, 1}, {1, 5}, {5, 1, 1}}},
      {"empty runs between", {{}, {3, 2}, {}, {2, 3}, {}}},
      {"long runs over three ids", {run(60, 3, 0), run(45, 3, 1), run(70, 3, 2)}},
      {"many runs of one id each", {run(20, 1, 0), run(20, 1, 0), run(20, 1, 0), run(20, 1, 0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every item is numbered in the order it was added.
    std::vector<std::pair<std::int32_t, core::Json>> added;
    ArrayById whole(0);
    for (const auto& ids : c.runs) {
      ArrayById part(ids.size());
      for (std::int32_t id : ids) {
        core::Json item = {{"id", id}, {"n", added.size()}};
        added.emplace_back(id, item);
        part.add(id, std::move(item));
      }
      whole.append(std::move(part));
    }
    core::PyjsonItems texts;
    core::Json got = whole.finish(texts);

    std::stable_sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    core::Json want = core::Json::array();
    for (auto& [id, item] : added) want.push_back(item);
    EXPECT_EQ(got, want);

    struct Text final : core::PyjsonSink {
      std::string all;
      void drain() override {
        all += text;
        text.clear();
      }
    } sink;
    texts.write_array(sink);
    std::string expected_text;
    core::write_pyjson(expected_text, want);
    EXPECT_EQ(sink.all + sink.text, expected_text);
  }
}

}  // namespace
}  // namespace qz::reader
