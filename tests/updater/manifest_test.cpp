// Versions, the manifest and its dates: the parts of a check that are pure.

#include "src/updater/manifest.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "src/updater/version.h"

namespace qz::app::updater {
namespace {

TEST(Versions, CompareByPrecedenceNotByText) {
  struct Case {
    const char *a, *b;
    int order;
  };
  const Case cases[] = {
      {"0.7.7", "0.7.7", 0},
      {"0.7.7", "0.7.8", -1},
      {"0.7.10", "0.7.9", 1},  // numbers, not text
      {"1.0.0", "0.99.99", 1},
      {"1.0.0-alpha", "1.0.0", -1},  // a pre-release comes before its release
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta", -1},  // numeric before alphanumeric
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-rc.1", "1.0.0-beta.11", 1},
      {"1.0.0+build.5", "1.0.0+build.6", 0},  // build metadata does not count
      {"18446744073709551615.0.0", "18446744073709551614.9.9", 1},
  };
  for (const auto& c : cases) {
    auto a = parse_version(c.a), b = parse_version(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    int got = compare_versions(*a, *b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << c.a << " vs " << c.b;
    int back = compare_versions(*b, *a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(Versions, OnlyExactSemanticVersionsAreRead) {
  for (const char* bad : {"", "0.7", "0.7.7.1", "v0.7.8", "07.1.1", "0.7.7-", "0.7.7-01", "0.7.7+", "0.7.7-a..b",
                          " 0.7.7", "0.7.7 ", "1.2.x", "-1.0.0", "18446744073709551616.0.0", "1.0.0-é"})
    EXPECT_FALSE(parse_version(bad)) << bad;
  auto v = parse_version("2.10.3-rc.1+linux");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->minor, 10u);
  EXPECT_EQ(v->pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v->build, "linux");
}

TEST(ReleaseDates, AreWrittenAsThePagesShowThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"2025-03-01T09:05:00Z", "2025-03-01 9:05:00.0 +00:00:00"},
      {"2025-03-01T19:05:07.120+02:30", "2025-03-01 19:05:07.12 +02:30:00"},
      {"2024-02-29T00:00:00.000000001-05:00", "2024-02-29 0:00:00.000000001 -05:00:00"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(format_release_date(in), out) << in;
  // 29 February: every fourth year, but not a year divisible by 100 unless
  // it is divisible by 400 too.
  const std::pair<int, bool> leap_years[] = {{2024, true},  {2025, false}, {2000, true}, {1600, true},
                                             {1900, false}, {2100, false}, {2400, true}, {0, true}};
  for (const auto& [year, leap] : leap_years) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d-02-29T12:00:00Z", year);
    EXPECT_EQ(format_release_date(date).has_value(), leap) << date;
    std::snprintf(date, sizeof date, "%04d-02-28T12:00:00Z", year);
    EXPECT_TRUE(format_release_date(date)) << date;
  }
  for (const char* bad : {"2025-02-29T00:00:00Z", "2025-03-01", "2025-03-01T24:00:00Z", "2025-03-01T09:05:00",
                          "2025-03-01T09:05:00.Z", "2025-03-01T09:05:00Z trailing", "2025-13-01T09:05:00Z"})
    EXPECT_FALSE(format_release_date(bad)) << bad;
}

TEST(Manifests, ReadTheReleaseForThisPlatform) {
  auto r = parse_manifest(R"({"version": "0.7.8", "notes": "<b>fixes</b>", "pub_date": "2025-03-01T09:05:00Z",
    "platforms": {"windows-x86_64": {"url": "https://x/y.exe", "signature": "s"},
                  "linux-x86_64": {"url": "https://example.test/q-0.7.8", "signature": "sig"}}})",
                          "linux-x86_64");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version, "0.7.8");
  EXPECT_EQ(r->notes, "<b>fixes</b>");  // kept as text; the pages insert it as text
  EXPECT_EQ(r->date, "2025-03-01 9:05:00.0 +00:00:00");
  EXPECT_EQ(r->url, "https://example.test/q-0.7.8");
  EXPECT_EQ(r->signature, "sig");

  auto bare = parse_manifest(R"({"version": "1.0.0", "notes": null,
    "platforms": {"linux-x86_64": {"url": "https://h/f", "signature": "s"}}})",
                             "linux-x86_64");
  ASSERT_TRUE(bare) << bare.error();
  EXPECT_FALSE(bare->notes);
  EXPECT_FALSE(bare->date);
}

TEST(Manifests, RefuseWhatTheyCannotStandBehind) {
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "not valid JSON"},
      {"[]", "not a JSON object"},
      {R"({"platforms": {}})", "no version"},
      {R"({"version": "latest", "platforms": {}})", "is not a semantic version"},
      {R"({"version": "1.0.0", "notes": 5, "platforms": {}})", "notes are not a text"},
      {R"({"version": "1.0.0", "pub_date": "yesterday", "platforms": {}})", "is not an RFC 3339 time"},
      {R"({"version": "1.0.0"})", "no platforms"},
      {R"({"version": "1.0.0", "platforms": {"windows-x86_64": {}}})", "no release for linux-x86_64"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"signature": "s"}}})", "no url"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "https://h/f"}}})", "no signature"},
      {R"({"version": "1.0.0", "platforms": {"linux-x86_64": {"url": "http://h/f", "signature": "s"}}})",
       "not an https address"},
      {R"({"version": "1.0.0", "version": "2.0.0", "platforms": {}})", "duplicate"},
  };
  for (const auto& [text, why] : cases) {
    auto r = parse_manifest(text, "linux-x86_64");
    ASSERT_FALSE(r) << text;
    EXPECT_TRUE(r.error().starts_with("update manifest: ")) << r.error();
    EXPECT_NE(r.error().find(why), std::string::npos) << r.error();
  }
}

}  // namespace
}  // namespace qz::app::updater
