#include "core/json.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"

namespace qz::core {
namespace {

TEST(JsonReader, RejectsBadDocumentsWithPosition) {
  struct Case {
    std::string text;
    std::string message;
    int line;
    int column;
  };
  const Case cases[] = {
      {"", "unexpected end of input", 1, 1},
      {"{\"a\":1,\"a\":2}", "duplicate key \"a\"", 1, 8},
      {"[1,2]x", "trailing characters after the value", 1, 6},
      {"[1,2] [3]", "trailing characters after the value", 1, 7},
      {"{\n  \"a\": tru\n}", "invalid literal", 2, 8},
      {"\"\\ud800\"", "lone surrogate escape", 1, 2},
      {"\"\\udc00\"", "lone surrogate escape", 1, 2},
      {"\"\\ud800\\u0041\"", "lone surrogate escape", 1, 2},
      {"\"a\xff\"", "invalid UTF-8", 1, 3},
      {"\"\xc0\xaf\"", "invalid UTF-8", 1, 2},          // overlong "/"
      {"\"\xed\xa0\x80\"", "invalid UTF-8", 1, 2},      // encoded surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8", 1, 2},  // above U+10FFFF
      {"\"tab\there\"", "control character in string", 1, 5},
      {"\"\\x\"", "invalid escape", 1, 2},
      {"01", "leading zero in number", 1, 1},
      {"-", "invalid number", 1, 2},
      {"1.", "invalid number", 1, 3},
      {".5", "unexpected character", 1, 1},
      {"+1", "unexpected character", 1, 1},
      {"NaN", "unexpected character", 1, 1},
      {"1e400", "number out of range", 1, 1},
      {"[1,]", "unexpected character", 1, 4},
      {"{\"a\" 1}", "expected ':'", 1, 6},
      {"{1:2}", "expected a member name", 1, 2},
      {"[1 2]", "expected ',' or ']'", 1, 4},
      {"\xef\xbb\xbf{}", "unexpected character", 1, 1},
      {"\"abc", "unterminated string", 1, 5},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
    EXPECT_EQ(r.error().line, c.line) << c.text;
    EXPECT_EQ(r.error().column, c.column) << c.text;
  }
}

TEST(JsonReader, KeepsNumberKindsAndOrder) {
  auto r = parse_json(R"({"z":1,"a":-1,"m":1.0,"big":18446744073709551615,"min":-9223372036854775808,
                          "huge":18446744073709551616,"neg0":-0,"f":-0.0,"tiny":1e-400})");
  ASSERT_TRUE(r) << r.error().text();
  const Json& v = *r;
  EXPECT_EQ(v.begin().key(), "z");  // insertion order kept
  EXPECT_TRUE(v["z"].is_number_unsigned());
  EXPECT_TRUE(v["a"].is_number_integer() && !v["a"].is_number_unsigned());
  EXPECT_TRUE(v["m"].is_number_float());
  EXPECT_EQ(v["big"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(v["min"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE(v["huge"].is_number_float());
  EXPECT_TRUE(v["neg0"].is_number_integer());
  EXPECT_TRUE(std::signbit(v["f"].get<double>()));
  EXPECT_EQ(v["tiny"].get<double>(), 0.0);
}

TEST(JsonReader, MapsMayKeepTheLaterDuplicate) {
  auto r = parse_json(R"({"a":1,"b":2,"a":3})", {.duplicates = DuplicateKeys::KeepLast});
  ASSERT_TRUE(r);
  EXPECT_EQ(write_compact(*r), R"({"a":3,"b":2})");
}

// Large objects are searched through an index, small ones in place: the
// duplicate rules and the member order must hold on both sides of the switch
// and for a repeat of any member, the first and the last included.
TEST(JsonReader, DuplicateRulesHoldForObjectsOfEverySize) {
  for (int n : {1, 7, 8, 9, 33, 5000}) {
    std::string members;
    for (int i = 0; i < n; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
    auto whole = parse_json("{" + members + "}");
    ASSERT_TRUE(whole) << n << ": " << whole.error().text();
    ASSERT_EQ(whole->size(), static_cast<std::size_t>(n));
    int expected = 0;
    for (auto it = whole->begin(); it != whole->end(); ++it, ++expected) {
      ASSERT_EQ(it.key(), "k" + std::to_string(expected)) << n;
    }
    for (int repeated : {0, n / 2, n - 1}) {
      const std::string key = "k" + std::to_string(repeated);
      const std::string text = "{" + members + ",\"" + key + "\":-1}";
      auto strict = parse_json(text);
      ASSERT_FALSE(strict) << n << " " << key;
      EXPECT_EQ(strict.error().message, "duplicate key \"" + key + "\"");
      EXPECT_EQ(strict.error().column, static_cast<int>(members.size()) + 3);
      auto kept = parse_json(text, {.duplicates = DuplicateKeys::KeepLast});
      ASSERT_TRUE(kept) << n << " " << key;
      ASSERT_EQ(kept->size(), static_cast<std::size_t>(n));
      EXPECT_EQ((*kept)[key].get<int>(), -1);
      auto at = kept->begin();
      std::advance(at, repeated);
      EXPECT_EQ(at.key(), key) << "the later value keeps the first one's place";
    }
  }
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs) {
  auto r = parse_json(R"("\u00e9\ud83d\ude00\/\b\f\n\r\t\"\\")");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->get<std::string>(), "\xc3\xa9\xf0\x9f\x98\x80/\b\f\n\r\t\"\\");
}

TEST(JsonReader, DeepNestingIsAnErrorNotACrash) {
  std::string deep(100000, '[');
  auto r = parse_json(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "nesting too deep");
  std::string ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_TRUE(parse_json(ok));
}

TEST(JsonAccessors, NeverThrowOnWrongTypes) {
  auto v = *parse_json(R"({"s":"x","i":-5,"u":5,"f":1.5,"b":true,"big":18446744073709551615})");
  EXPECT_EQ(find_member(v, "missing"), nullptr);
  EXPECT_EQ(find_member(Json::array(), "s"), nullptr);
  EXPECT_EQ(get_string(v["s"]), "x");
  EXPECT_FALSE(get_string(v["i"]));
  EXPECT_EQ(get_i64(v["i"]), -5);
  EXPECT_FALSE(get_u64(v["i"]));
  EXPECT_EQ(get_u64(v["u"]), 5u);
  EXPECT_FALSE(get_i64(v["f"]));
  EXPECT_FALSE(get_i64(v["big"]));
  EXPECT_EQ(get_f64(v["u"]), 5.0);
  EXPECT_EQ(get_bool(v["b"]), true);
  EXPECT_FALSE(get_bool(v["s"]));
}

// The stores' pretty format is Python's json.dumps(v, indent=2, ensure_ascii=False).
TEST(JsonWriters, PrettyAndCompactMatchPython) {
  QZ_REQUIRE_TOOLS("python3");
  const char* doc = R"({"close_to_tray":true,"quiet":false,"lang":"ru","scale":1.0,"optscale":null,"live":true,)"
                    R"("nested":{"empty_obj":{},"empty_arr":[],"list":[1,-2,3.25,1e+16,1e-05,"é\n\u0001",[{}]]}})";
  auto v = parse_json(doc);
  ASSERT_TRUE(v);
  std::string script =
      "import json,sys\nv=json.loads(sys.stdin.read())\n"
      "sys.stdout.write(json.dumps(v,indent=2,ensure_ascii=False)+'\\x00'+"
      "json.dumps(v,separators=(',',':'),ensure_ascii=False))";
  auto r = qz::test::run_process({"python3", "-c", script}, doc);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  auto nul = r.out.find('\0');
  ASSERT_NE(nul, std::string::npos);
  EXPECT_EQ(write_pretty(*v), r.out.substr(0, nul));
  EXPECT_EQ(write_compact(*v), r.out.substr(nul + 1));
}

TEST(JsonWriters, NonFiniteFloatsBecomeNull) {
  Json v = Json::array({std::nan(""), INFINITY, -INFINITY});
  EXPECT_EQ(write_compact(v), "[null,null,null]");
}

}  // namespace
}  // namespace qz::core
