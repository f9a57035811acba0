#include "src/assets/assets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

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

// The policy header as a browser reads it: directives split at ';', each a
// name and its sources split at white space; names are case-insensitive. A
// repeated directive is ignored by browsers, so it is kept apart.
struct Policy {
  std::map<std::string, std::vector<std::string>> directives;
  std::vector<std::string> repeated;
  // The sources a fetch of this kind is checked against: its own directive,
  // or the first one it falls back to, ending at default-src.
  std::vector<std::string> effective(const std::string& name) const {
    static const std::map<std::string, std::vector<std::string>> fallbacks = {
        {"script-src-elem", {"script-src"}},
        {"script-src-attr", {"script-src"}},
        {"worker-src", {"child-src", "script-src"}},
        {"frame-src", {"child-src"}},
    };
    std::vector<std::string> chain = {name};
    if (auto f = fallbacks.find(name); f != fallbacks.end())
      chain.insert(chain.end(), f->second.begin(), f->second.end());
    chain.push_back("default-src");
    for (const auto& n : chain)
      if (auto it = directives.find(n); it != directives.end()) return it->second;
    return {};
  }
};

Policy parse_policy(const std::string& header) {
  Policy p;
  std::stringstream all(header);
  std::string part;
  while (std::getline(all, part, ';')) {
    std::stringstream words(part);
    std::string name, source;
    if (!(words >> name)) continue;
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::vector<std::string> sources;
    while (words >> source) sources.push_back(source);
    if (!p.directives.emplace(name, std::move(sources)).second) p.repeated.push_back(name);
  }
  return p;
}

TEST(Assets, PolicyForbidsInlineScript) {
  Policy policy = parse_policy(content_security_policy());
  EXPECT_TRUE(policy.repeated.empty()) << policy.repeated.front();
  using Sources = std::vector<std::string>;
  EXPECT_EQ(policy.effective("default-src"), Sources{"'self'"});
  // Scripts, workers, plugins and frames load only from the program itself:
  // no inline script, no eval, nothing from the site.
  for (const char* kind : {"script-src", "script-src-elem", "script-src-attr", "worker-src", "object-src", "frame-src"})
    EXPECT_EQ(policy.effective(kind), Sources{"'self'"}) << kind;
  // No directive lets in everything or evaluates text as code; inline text
  // is allowed for styles only.
  for (const auto& [name, sources] : policy.directives) {
    for (const auto& s : sources) {
      EXPECT_NE(s, "*") << name;
      EXPECT_NE(s, "'unsafe-eval'") << name;
      EXPECT_NE(s, "'unsafe-hashes'") << name;
      if (name != "style-src") {
        EXPECT_NE(s, "'unsafe-inline'") << name;
      }
    }
  }
}

TEST(Assets, PolicyParserReadsDirectivesAsABrowserDoes) {
  Policy p = parse_policy(" Default-Src  'self' ;; img-src 'self' data:;default-src *; script-src\t'unsafe-inline' ");
  EXPECT_EQ(p.directives["default-src"], (std::vector<std::string>{"'self'"}));
  EXPECT_EQ(p.directives["img-src"], (std::vector<std::string>{"'self'", "data:"}));
  EXPECT_EQ(p.repeated, std::vector<std::string>{"default-src"});
  EXPECT_EQ(p.effective("script-src"), std::vector<std::string>{"'unsafe-inline'"});
  EXPECT_EQ(p.effective("worker-src"), std::vector<std::string>{"'unsafe-inline'"});
  EXPECT_EQ(p.effective("frame-src"), std::vector<std::string>{"'self'"});
}

}  // namespace qz::app::assets
