#include "core/json_release.h"

#include <gtest/gtest.h>

#include <functional>

namespace qz::core {
namespace {

TEST(ReleaseJson, LeavesNullAfterDocumentsOfAnyShapeAndDepth) {
  const std::function<Json()> cases[] = {
      [] {
        Json records = Json::array();
        for (int i = 0; i < 1000; ++i) {
          records.push_back(
              Json{{"id", i}, {"name", std::string(40, 'x')}, {"subs", Json::array({Json{{"v", 1.5}}, 2})}});
        }
        return records;
      },
      [] {
        // Far deeper than the levels freed in place: the rest is the destructor's.
        Json deep = Json::array();
        for (int i = 0; i < 100000; ++i) {
          Json next = Json::array();
          next.push_back(std::move(deep));
          next.push_back(Json{{"k", i}});
          deep = std::move(next);
        }
        return deep;
      },
      [] { return Json::object(); },
      [] { return Json("text"); },
      [] { return Json(5); },
      [] { return Json(nullptr); },
  };
  for (const auto& make : cases) {
    Json v = make();
    release_json(v);
    EXPECT_TRUE(v.is_null());
  }
}

}  // namespace
}  // namespace qz::core
