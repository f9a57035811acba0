#include "src/shell/args.h"

#include <gtest/gtest.h>

#include <functional>

namespace qz::app::shell {
namespace {

Call call_with(const char* args_text, bool raw = false) {
  Call c;
  c.command = "cmd";
  if (!raw) {
    auto v = parse_call_args(args_text);
    EXPECT_TRUE(v) << args_text;
    if (v) c.args = *v;
  }
  c.raw = raw;
  return c;
}

// Runs one reader and gives its value (compact JSON) or its error text.
using Reader = std::function<std::expected<std::string, std::string>(const Args&)>;

template <typename T>
std::expected<std::string, std::string> shown(const Arg<T>& r, std::function<Json(const T&)> to_json) {
  if (!r) return std::unexpected(r.error());
  return core::write_compact(to_json(*r));
}

template <typename T>
Json opt_json(const std::optional<T>& v) {
  return v ? Json(*v) : Json(nullptr);
}

const std::string MISSING = "command cmd missing required key k";
const std::string BYTES = "command cmd expected a value for key k but the IPC call used a bytes payload";
std::string invalid(const std::string& what) { return "invalid args `k` for command `cmd`: " + what; }

TEST(Args, EveryReaderOnEveryKindOfValue) {
  const Reader text = [](const Args& a) { return shown<std::string>(a.text("k"), [](auto& v) { return Json(v); }); };
  const Reader opt_text = [](const Args& a) {
    return shown<std::optional<std::string>>(a.opt_text("k"), opt_json<std::string>);
  };
  const Reader boolean = [](const Args& a) { return shown<bool>(a.boolean("k"), [](auto& v) { return Json(v); }); };
  const Reader opt_bool = [](const Args& a) { return shown<std::optional<bool>>(a.opt_bool("k"), opt_json<bool>); };
  const Reader i32 = [](const Args& a) { return shown<std::int32_t>(a.i32("k"), [](auto& v) { return Json(v); }); };
  const Reader opt_i64 = [](const Args& a) {
    return shown<std::optional<std::int64_t>>(a.opt_i64("k"), opt_json<std::int64_t>);
  };
  const Reader opt_u32 = [](const Args& a) {
    return shown<std::optional<std::uint32_t>>(a.opt_u32("k"), opt_json<std::uint32_t>);
  };
  const Reader opt_u64 = [](const Args& a) {
    return shown<std::optional<std::uint64_t>>(a.opt_u64("k"), opt_json<std::uint64_t>);
  };
  const Reader any = [](const Args& a) { return shown<Json>(a.any("k"), [](auto& v) { return v; }); };
  const Reader opt_object = [](const Args& a) { return shown<std::optional<Json>>(a.opt_object("k"), opt_json<Json>); };
  const Reader opt_list = [](const Args& a) {
    return shown<std::optional<std::vector<std::string>>>(a.opt_text_list("k"),
                                                          [](auto& v) { return v ? Json(*v) : Json(nullptr); });
  };
  const Reader rects = [](const Args& a) {
    return shown<std::vector<HitRect>>(a.hit_rects("k"), [](auto& v) {
      Json out = Json::array();
      for (const auto& r : v) out.push_back(Json::array({r.x, r.y, r.w, r.h, r.r}));
      return out;
    });
  };
  const Reader rect = [](const Args& a) {
    return shown<ViewRect>(a.rect("k"), [](auto& r) { return Json::array({r.x, r.y, r.w, r.h}); });
  };

  struct Case {
    const char* name;
    const Reader* reader;
    const char* args;
    std::expected<std::string, std::string> result;
  };
  using E = std::unexpected<std::string>;
  const Case cases[] = {
      // required text
      {"text", &text, R"({"k":"abc"})", R"("abc")"},
      {"text empty", &text, R"({"k":""})", R"("")"},
      {"text missing", &text, R"({})", E(MISSING)},
      {"text not an object", &text, R"([1])", E(MISSING)},
      {"text null", &text, R"({"k":null})", E(invalid("invalid type: null, expected a string"))},
      {"text number", &text, R"({"k":5})", E(invalid("invalid type: integer `5`, expected a string"))},
      {"text lone surrogate", &text, R"({"k":"a\ud800"})",
       E(invalid("invalid type: string with a lone surrogate, expected a string"))},
      // optional text
      {"opt text", &opt_text, R"({"k":"x"})", R"("x")"},
      {"opt text null", &opt_text, R"({"k":null})", "null"},
      {"opt text missing", &opt_text, R"({})", "null"},
      {"opt text args null", &opt_text, R"(null)", "null"},
      {"opt text args array", &opt_text, R"(["x"])", "null"},
      {"opt text bool", &opt_text, R"({"k":true})", E(invalid("invalid type: boolean `true`, expected a string"))},
      // booleans
      {"bool", &boolean, R"({"k":false})", "false"},
      {"bool missing", &boolean, R"({})", E(MISSING)},
      {"bool null", &boolean, R"({"k":null})", E(invalid("invalid type: null, expected a boolean"))},
      {"bool text", &boolean, R"({"k":"true"})", E(invalid("invalid type: string \"true\", expected a boolean"))},
      // a long text is quoted up to its 40th character (not byte), the rest left out
      {"bool long text", &boolean, R"({"k":"0123456789abcdefghij0123456789ABCDEFGHIJ-cut-off"})",
       E(invalid("invalid type: string \"0123456789abcdefghij0123456789ABCDEFGHIJ\", expected a boolean"))},
      {"bool long cyrillic text", &boolean, R"({"k":"абвгдежзийабвгдежзийабвгдежзийабвгдежзийКЛМН"})",
       E(invalid("invalid type: string \"абвгдежзийабвгдежзийабвгдежзийабвгдежзий\", expected a boolean"))},
      {"opt bool", &opt_bool, R"({"k":true})", "true"},
      {"opt bool null", &opt_bool, R"({"k":null})", "null"},
      {"opt bool number", &opt_bool, R"({"k":1})", E(invalid("invalid type: integer `1`, expected a boolean"))},
      // signed 32-bit, required
      {"i32", &i32, R"({"k":-2147483648})", "-2147483648"},
      {"i32 max", &i32, R"({"k":2147483647})", "2147483647"},
      {"i32 above", &i32, R"({"k":2147483648})", E(invalid("invalid value: integer `2147483648`, expected i32"))},
      {"i32 fraction", &i32, R"({"k":2.5})", E(invalid("invalid type: floating point `2.5`, expected i32"))},
      {"i32 null", &i32, R"({"k":null})", E(invalid("invalid type: null, expected i32"))},
      {"i32 missing", &i32, R"({"j":1})", E(MISSING)},
      // signed 64-bit, optional
      {"i64", &opt_i64, R"({"k":-9223372036854775808})", "-9223372036854775808"},
      {"i64 above", &opt_i64, R"({"k":9223372036854775808})",
       E(invalid("invalid value: integer `9223372036854775808`, expected i64"))},
      {"i64 huge", &opt_i64, R"({"k":1e300})", E(invalid("invalid type: floating point `1e+300`, expected i64"))},
      {"i64 whole float", &opt_i64, R"({"k":3.0})", E(invalid("invalid type: floating point `3.0`, expected i64"))},
      {"i64 null", &opt_i64, R"({"k":null})", "null"},
      // unsigned 32 and 64-bit, optional
      {"u32", &opt_u32, R"({"k":4294967295})", "4294967295"},
      {"u32 above", &opt_u32, R"({"k":4294967296})", E(invalid("invalid value: integer `4294967296`, expected u32"))},
      {"u32 negative", &opt_u32, R"({"k":-1})", E(invalid("invalid value: integer `-1`, expected u32"))},
      {"u64", &opt_u64, R"({"k":18446744073709551615})", "18446744073709551615"},
      {"u64 negative", &opt_u64, R"({"k":-1})", E(invalid("invalid value: integer `-1`, expected u64"))},
      {"u64 fraction", &opt_u64, R"({"k":2.5})", E(invalid("invalid type: floating point `2.5`, expected u64"))},
      {"u64 text", &opt_u64, R"({"k":"5"})", E(invalid("invalid type: string \"5\", expected u64"))},
      // any JSON value
      {"any null", &any, R"({"k":null})", "null"},
      {"any nested", &any, R"({"k":{"a":[1,{"b":2}]}})", R"({"a":[1,{"b":2}]})"},
      {"any missing", &any, R"({})", E(MISSING)},
      {"any lone surrogate deep", &any, R"({"k":{"a":["\udfff"]}})",
       E(invalid("invalid type: string with a lone surrogate"))},
      // optional object
      {"object", &opt_object, R"({"k":{"n":1}})", R"({"n":1})"},
      {"object null", &opt_object, R"({"k":null})", "null"},
      {"object array", &opt_object, R"({"k":[1]})", E(invalid("invalid type: sequence, expected a map"))},
      {"object text", &opt_object, R"({"k":"x"})", E(invalid("invalid type: string \"x\", expected a map"))},
      // optional list of texts
      {"list", &opt_list, R"({"k":["a","b"]})", R"(["a","b"])"},
      {"list empty", &opt_list, R"({"k":[]})", "[]"},
      {"list null", &opt_list, R"({"k":null})", "null"},
      {"list with number", &opt_list, R"({"k":["a",1]})", E(invalid("invalid type: integer `1`, expected a string"))},
      {"list text", &opt_list, R"({"k":"a"})", E(invalid("invalid type: string \"a\", expected a sequence"))},
      // hit rectangles
      {"rects empty", &rects, R"({"k":[]})", "[]"},
      {"rects array form", &rects, R"({"k":[[10,20,30,40]]})", "[[10.0,20.0,30.0,40.0,0.0]]"},
      {"rects five", &rects, R"({"k":[[1,2,3,4,5.5]]})", "[[1.0,2.0,3.0,4.0,5.5]]"},
      {"rects object", &rects, R"({"k":[{"x":1,"y":2.5,"w":3,"h":4,"r":6,"z":"ignored"}]})", "[[1.0,2.5,3.0,4.0,6.0]]"},
      {"rects missing h", &rects, R"({"k":[{"x":1,"y":2,"w":3}]})", E(invalid("missing field `h`"))},
      {"rects three", &rects, R"({"k":[[1,2,3]]})",
       E(invalid("invalid length 3, expected struct HitRect of 4 or 5 elements"))},
      {"rects six", &rects, R"({"k":[[1,2,3,4,5,6]]})",
       E(invalid("invalid length 6, expected struct HitRect of 4 or 5 elements"))},
      {"rects text member", &rects, R"({"k":[{"x":"1","y":2,"w":3,"h":4}]})",
       E(invalid("invalid type: string \"1\", expected f64"))},
      {"rects null r", &rects, R"({"k":[{"x":1,"y":2,"w":3,"h":4,"r":null}]})",
       E(invalid("invalid type: null, expected f64"))},
      {"rects element text", &rects, R"({"k":["r"]})",
       E(invalid("invalid type: string \"r\", expected struct HitRect"))},
      {"rects not a list", &rects, R"({"k":{}})", E(invalid("invalid type: map, expected a sequence"))},
      {"rects missing", &rects, R"({})", E(MISSING)},
      // a view rectangle
      {"rect object", &rect, R"({"k":{"x":1,"y":2,"w":3,"h":4}})", "[1.0,2.0,3.0,4.0]"},
      {"rect array", &rect, R"({"k":[1,2,3,4]})", "[1.0,2.0,3.0,4.0]"},
      {"rect five", &rect, R"({"k":[1,2,3,4,5]})", E(invalid("invalid length 5, expected struct Rect of 4 elements"))},
      {"rect missing w", &rect, R"({"k":{"x":1,"y":2,"h":4}})", E(invalid("missing field `w`"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Call call = call_with(c.args);
    Args a(call);
    auto got = (*c.reader)(a);
    EXPECT_EQ(got.has_value(), c.result.has_value());
    EXPECT_EQ(got ? *got : got.error(), c.result ? *c.result : c.result.error());
  }

  // A raw payload is refused by every reader, optional ones included.
  Call raw = call_with("", true);
  Args a(raw);
  for (const Reader* r : {&text, &opt_text, &boolean, &opt_bool, &i32, &opt_i64, &opt_u32, &opt_u64, &any, &opt_object,
                          &opt_list, &rects, &rect}) {
    EXPECT_EQ((*r)(a), E(BYTES));
  }
}

}  // namespace
}  // namespace qz::app::shell
