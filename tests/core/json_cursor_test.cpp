#include "core/json_cursor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace qz::core {
namespace {

// Each scalar step over a value's text against the tree reader's value of
// the same text: the step either reads what the tree's accessor reads or
// fails, and it fails only where the text is not a plain case.
TEST(JsonCursor, ScalarsReadAsTheTreeReaderReadsThem) {
  const std::string texts[] = {"0",
                               "-0",
                               "7",
                               " 42 ",
                               "-5",
                               "01",
                               "-01",
                               "1.0",
                               "1e2",
                               "-1E-2",
                               "1.5",
                               "-",
                               "+1",
                               ".5",
                               "1.",
                               "1e",
                               "1e+",
                               "9223372036854775807",
                               "9223372036854775808",
                               "-9223372036854775808",
                               "-9223372036854775809",
                               "18446744073709551615",
                               "18446744073709551616",
                               "1e400",
                               "-1e400",
                               "1e-400",
                               "-1e-400",
                               "true",
                               "false",
                               "tru",
                               "null",
                               "\"x\"",
                               "\"\"",
                               "\"a\\\"b\"",
                               "\"\\u0041\"",
                               "\"ключ\"",
                               "\"a\xff\"",
                               "\"a\tb\"",
                               "\"open",
                               "[1]",
                               "{}"};
  for (const std::string& text : texts) {
    const auto tree = parse_json(text);
    {
      JsonCursor c(text);
      std::int64_t n = 0;
      const bool read = c.i64(n) && c.end();
      const auto want = tree ? get_i64(*tree) : std::nullopt;
      EXPECT_EQ(read ? std::optional(n) : std::nullopt, want) << "i64 " << text;
    }
    {
      JsonCursor c(text);
      std::uint64_t n = 0;
      const bool read = c.u64(n) && c.end();
      const auto want = tree ? get_u64(*tree) : std::nullopt;
      EXPECT_EQ(read ? std::optional(n) : std::nullopt, want) << "u64 " << text;
    }
    {
      JsonCursor c(text);
      double x = 0;
      const bool read = c.number(x) && c.end();
      const auto want = tree ? get_f64(*tree) : std::nullopt;
      ASSERT_EQ(read, want.has_value()) << "number " << text;
      if (read) {
        EXPECT_EQ(x, *want) << text;
        EXPECT_EQ(std::signbit(x), std::signbit(*want)) << text;
      }
    }
    {
      JsonCursor c(text);
      bool b = false;
      const bool read = c.boolean(b) && c.end();
      const auto want = tree ? get_bool(*tree) : std::nullopt;
      EXPECT_EQ(read ? std::optional(b) : std::nullopt, want) << "boolean " << text;
    }
    {
      // Strings with escapes are left to the tree reader.
      JsonCursor c(text);
      std::string_view s;
      const bool read = c.string(s) && c.end();
      const bool plain = tree && tree->is_string() && text.find('\\') == std::string::npos;
      EXPECT_EQ(read, plain) << "string " << text;
      if (read) {
        EXPECT_EQ(s, tree->get<std::string>()) << text;
      }
    }
  }
}

TEST(JsonCursor, ContainersAndSeparators) {
  // Members and items with their names, and what the whole walk decides.
  const struct {
    std::string text;
    std::vector<std::string> names;  // member names, or "#" per item
    bool ok;
  } cases[] = {
      {R"({})", {}, true},
      {R"( { "a" : 1 , "b" : 2 } )", {"a", "b"}, true},
      {R"([])", {}, true},
      {R"([1, 2,3])", {"#", "#", "#"}, true},
      {R"({"a":1,})", {"a"}, false},
      {R"({,"a":1})", {}, false},
      {R"({"a" 1})", {}, false},
      {R"({"a":1 "b":2})", {"a"}, false},
      {R"([1,])", {"#", "#"}, false},
      {R"([,1])", {"#"}, false},
      {R"([1 2])", {"#"}, false},
      {R"({"a":1}})", {"a"}, false},
      {R"({"a":1)", {"a"}, false},
      {R"([1)", {"#"}, false},
  };
  for (const auto& k : cases) {
    JsonCursor c(k.text);
    std::vector<std::string> names;
    std::uint64_t n = 0;
    if (c.peek() == '{') {
      c.begin_object();
      std::string_view name;
      while (c.member(name)) {
        names.emplace_back(name);
        if (!c.u64(n)) break;
      }
    } else {
      c.begin_array();
      while (c.item()) {
        names.emplace_back("#");
        if (!c.u64(n)) break;
      }
    }
    const bool ok = c.ok() && c.end();
    EXPECT_EQ(names, k.names) << k.text;
    EXPECT_EQ(ok, k.ok) << k.text;
    EXPECT_EQ(ok, parse_json(k.text).has_value()) << k.text;
  }
}

TEST(JsonCursor, SkipFindsTheWholeValueAndAFailedCursorStaysFailed) {
  const std::string text = R"({"a":{"x":[1,{"y":"]}\"}"}],"z":null},"b":"s","c":-1.5e3,"d":[]})";
  JsonCursor c(text);
  ASSERT_TRUE(c.begin_object());
  std::vector<std::string> raws;
  std::string_view name, raw;
  while (c.member(name)) {
    ASSERT_TRUE(c.skip(raw)) << name;
    raws.emplace_back(raw);
  }
  EXPECT_TRUE(c.ok() && c.end());
  EXPECT_EQ(raws, (std::vector<std::string>{R"({"x":[1,{"y":"]}\"}"}],"z":null})", R"("s")", "-1.5e3", "[]"}));

  JsonCursor failed(R"({"a":x,"b":1})");
  ASSERT_TRUE(failed.begin_object());
  ASSERT_TRUE(failed.member(name));
  std::uint64_t n = 0;
  EXPECT_FALSE(failed.u64(n));
  EXPECT_FALSE(failed.member(name));
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.end());
}

}  // namespace
}  // namespace qz::core
