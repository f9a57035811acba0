#include "src/assets/assets.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace qz::app::assets {

TEST(Assets, EmbeddedBytesEqualTheFiles) {
  auto paths = asset_paths();
  ASSERT_FALSE(paths.empty());
  for (auto p : paths) {
    std::ifstream in(std::string(QZ_SOURCE_DIR) + "/ui/" + std::string(p), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto a = find_asset(p);
    ASSERT_TRUE(a) << p;
    EXPECT_EQ(a->bytes, ss.str()) << p;
  }
}

TEST(Assets, PathLookupRules) {
  struct Case {
    const char* path;
    bool found;
  };
  for (const Case& c : std::initializer_list<Case>{{"", true},
                                                   {"/", true},
                                                   {"index.html", true},
                                                   {"/index.html?x=1#y", true},
                                                   {"../index.html", false},
                                                   {"./index.html", false},
                                                   {"a/../index.html", false},
                                                   {"index.html/", false},
                                                   {"\\index.html", false},
                                                   {"missing.js", false}}) {
    EXPECT_EQ(find_asset(c.path).has_value(), c.found) << c.path;
  }
  EXPECT_EQ(find_asset("/")->content_type, "text/html; charset=utf-8");
}

TEST(Assets, PolicyForbidsInlineScript) {
  auto csp = content_security_policy();
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("script-src"), std::string::npos);  // scripts fall back to 'self' only
  EXPECT_EQ(csp.find("unsafe-eval"), std::string::npos);
}

}  // namespace qz::app::assets
