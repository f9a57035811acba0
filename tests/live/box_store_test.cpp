#include "src/live/box_store.h"

#include <gtest/gtest.h>

namespace qz::app::live {
namespace {

TEST(SummarizeBox, CountsAndCopiesWhateverTheDocumentHolds) {
  struct Case {
    const char* document;
    const char* summary;
  };
  const Case cases[] = {
      {R"({"meta": {"game_version": "11.95.0"}, "account": {"id_hash": "h", "level": 60, "resources": {"gems": 1},
          "shards": {"void": 2}}, "heroes": [1, 2, 3], "artifacts": [{}], "relics": []})",
       R"({"heroes":3,"artifacts":1,"relics":0,"resources":{"gems":1},"shards":{"void":2},"game_version":"11.95.0",)"
       R"("account":{"id_hash":"h","level":60},"t":99})"},
      // Arrays that are not arrays count 0; an account of another kind gives nulls inside.
      {R"({"heroes": {"a": 1}, "artifacts": "many", "account": 5, "meta": []})",
       R"({"heroes":0,"artifacts":0,"relics":0,"resources":null,"shards":null,"game_version":null,)"
       R"("account":{"id_hash":null,"level":null},"t":99})"},
      // No account member at all: account null.
      {R"({})", R"({"heroes":0,"artifacts":0,"relics":0,"resources":null,"shards":null,"game_version":null,)"
                R"("account":null,"t":99})"},
      // A document that is not an object.
      {R"([1, 2])", R"({"heroes":0,"artifacts":0,"relics":0,"resources":null,"shards":null,"game_version":null,)"
                    R"("account":null,"t":99})"},
      // A present null member is copied as it is.
      {R"({"account": {"resources": null, "level": null}})",
       R"({"heroes":0,"artifacts":0,"relics":0,"resources":null,"shards":null,"game_version":null,)"
       R"("account":{"id_hash":null,"level":null},"t":99})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(summarize_box(Json::parse(c.document), 99).dump(), c.summary) << c.document;
  }
}

TEST(SummarizeBox, BoxSummaryTakesTheStoresTime) {
  BoxStore store;
  EXPECT_EQ(box_summary(store), nullptr);
  {
    auto box = store.lock();
    box->doc = Json{{"heroes", Json::array({1})}};
    box->t = 1234;
  }
  EXPECT_EQ(box_summary(store)["t"], 1234);
  EXPECT_EQ(box_summary(store)["heroes"], 1);
}

}  // namespace
}  // namespace qz::app::live
