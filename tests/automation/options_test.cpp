#include "src/automation/options.h"

#include <gtest/gtest.h>

namespace qz::app::automation {
namespace {

OptionDecl int_opt(std::optional<std::int64_t> min, std::optional<std::int64_t> max) {
  return OptionDecl{.key = "n",
                    .label = "Сколько",
                    .label_en = std::nullopt,
                    .kind = OptKind::Int,
                    .default_value = 1,
                    .min = min,
                    .max = max,
                    .hint = std::nullopt};
}
OptionDecl bool_opt() {
  return OptionDecl{.key = "b",
                    .label = "Да?",
                    .label_en = std::nullopt,
                    .kind = OptKind::Bool,
                    .default_value = false,
                    .min = std::nullopt,
                    .max = std::nullopt,
                    .hint = std::nullopt};
}

struct Case {
  const char* input;
  const char* expected;  // the normalised value's JSON text, or the error text
  bool ok;
};

void check(const OptionDecl& decl, std::initializer_list<Case> cases) {
  for (const auto& c : cases) {
    auto v = core::parse_json(c.input);
    ASSERT_TRUE(v) << c.input;
    auto got = normalize_option_value(decl, *v);
    if (c.ok) {
      ASSERT_TRUE(got) << c.input << ": " << got.error();
      EXPECT_EQ(core::write_compact(*got), c.expected) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(got.error(), c.expected) << c.input;
    }
  }
}

TEST(NormalizeOptionValue, BoolTakesBooleansTheIntegersZeroOneAndTheirTexts) {
  check(bool_opt(), {{"true", "true", true},
                     {"0", "false", true},
                     {"1", "true", true},
                     {"1.0", "«Да?»: нужно да/нет", false},
                     {"0.0", "«Да?»: нужно да/нет", false},
                     {"1e0", "«Да?»: нужно да/нет", false},
                     {R"(" true\t")", "true", true},
                     {R"("0")", "false", true},
                     {"2", "«Да?»: нужно да/нет", false},
                     {R"("yes")", "«Да?»: нужно да/нет", false},
                     {"null", "«Да?»: нужно да/нет", false},
                     {"[]", "«Да?»: нужно да/нет", false}});
}

TEST(NormalizeOptionValue, IntTakesIntegralNumbersAndDecimalTextsAndRefusesOutOfRange) {
  check(int_opt(std::nullopt, std::nullopt), {{"-5", "-5", true},
                                              {"7.0", "7", true},
                                              {"18446744073709551615", "9223372036854775807", true},
                                              {"1e300", "9223372036854775807", true},
                                              {R"(" +42 ")", "42", true},
                                              {R"("-9223372036854775808")", "-9223372036854775808", true},
                                              {R"("9223372036854775808")", "«Сколько»: нужно целое число", false},
                                              {R"("-")", "«Сколько»: нужно целое число", false},
                                              {R"("")", "«Сколько»: нужно целое число", false},
                                              {R"("1.5")", "«Сколько»: нужно целое число", false},
                                              {"2.5", "«Сколько»: нужно целое число", false},
                                              {"true", "«Сколько»: нужно целое число", false}});
  check(int_opt(1, 200), {{"1", "1", true},
                          {"200", "200", true},
                          {"0", "«Сколько»: допустимо от 1 до 200", false},
                          {"201", "«Сколько»: допустимо от 1 до 200", false}});
  check(int_opt(std::nullopt, 5), {{"6", "«Сколько»: допустимо от … до 5", false}});
  check(int_opt(0, std::nullopt), {{"-1", "«Сколько»: допустимо от 0 до …", false}});
}

TEST(ResolveProgramOptions, DefaultsInDeclarationOrderReplacedByGivenValues) {
  std::vector<OptionDecl> decls = {int_opt(0, 10), bool_opt()};
  auto none = resolve_program_options(decls, std::nullopt);
  ASSERT_TRUE(none);
  EXPECT_EQ(core::write_compact(*none), R"({"n":1,"b":false})");
  auto given = resolve_program_options(decls, *core::parse_json(R"({"b":"1","n":null})"));
  ASSERT_TRUE(given);
  EXPECT_EQ(core::write_compact(*given), R"({"n":1,"b":true})");
  EXPECT_EQ(resolve_program_options(decls, *core::parse_json(R"({"n":3,"x":1})")).error(), "неизвестный параметр «x»");
  EXPECT_EQ(resolve_program_options(decls, *core::parse_json(R"({"n":11})")).error(),
            "«Сколько»: допустимо от 0 до 10");
}

TEST(OptionU64, IntegersOnlyWithNegativesKept) {
  auto o = *core::parse_json(R"({"a":5,"b":-3,"c":18446744073709551615,"d":2.0,"e":"4"})");
  EXPECT_EQ(option_u64(o, "a"), 5);
  EXPECT_EQ(option_u64(o, "b"), -3);
  EXPECT_EQ(option_u64(o, "c"), 0);
  EXPECT_EQ(option_u64(o, "d"), 0);
  EXPECT_EQ(option_u64(o, "e"), 0);
  EXPECT_EQ(option_u64(o, "zz"), 0);
  EXPECT_EQ(option_u64(Json::array(), "a"), 0);
}

}  // namespace
}  // namespace qz::app::automation
