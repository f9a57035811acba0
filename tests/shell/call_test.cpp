#include "src/shell/call.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/text.h"

namespace qz::app::shell {
namespace {

TEST(CallArgs, ParsesPagePayloads) {
  struct Case {
    const char* text;
    bool json;             // parsed as JSON at all
    bool clean;            // every string is valid UTF-8
    const char* expected;  // compact form when clean
  };
  const Case cases[] = {
      {R"({"ak":"0123456789abcdef"})", true, true, R"({"ak":"0123456789abcdef"})"},
      {R"({"a":1,"a":2})", true, true, R"({"a":2})"},  // the later member wins
      {R"({"s":"😀"})", true, true, "{\"s\":\"\xF0\x9F\x98\x80\"}"},
      {R"({"s":"a\u0000b"})", true, true, "{\"s\":\"a\\u0000b\"}"},
      {R"({"s":"\ud800"})", true, false, nullptr},
      {R"({"s":"x\udc00y","t":"\u0000"})", true, false, nullptr},
      {R"({"\ud800":1})", true, false, nullptr},
      {R"([["\ud83d"]])", true, false, nullptr},
      {R"({"s":"\ud800\u0000"})", true, false, nullptr},
      {"not json", false, false, nullptr},
      {R"({"a":1e400})", false, false, nullptr},
      {R"({"a":)", false, false, nullptr},
      {"", false, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto v = parse_call_args(c.text);
    ASSERT_EQ(v.has_value(), c.json);
    if (!v) continue;
    EXPECT_EQ(is_clean_text_tree(*v), c.clean);
    if (c.clean) {
      EXPECT_EQ(core::write_compact(*v), c.expected);
    }
  }
}

TEST(CallArgs, KeepsTheTextAroundALoneSurrogate) {
  auto v = parse_call_args(R"({"s":"a\ud800b\u0000c\ud83d\ude00"})");
  ASSERT_TRUE(v);
  const auto& s = (*v)["s"].get_ref<const std::string&>();
  EXPECT_EQ(s, std::string("a\xED\xA0\x80"
                           "b") +
                   std::string(1, '\0') + "c\xF0\x9F\x98\x80");
}

TEST(CallArgs, DeepNestingIsRefusedNotACrash) {
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_FALSE(parse_call_args(deep));
}

TEST(Responder, AnswersExactlyOnceFromAnyThread) {
  std::atomic<int> deliveries{0};
  std::string first;
  std::mutex m;
  Responder r(
      [&](Reply reply) {
        std::lock_guard lock(m);
        if (deliveries.fetch_add(1) == 0) first = reply ? *reply : reply.error();
      },
      "x");
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { r.resolve(std::to_string(i)); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(deliveries.load(), 1);
  EXPECT_FALSE(r.reject("late"));
  EXPECT_TRUE(r.answered());
}

TEST(Responder, DroppedUnansweredRejects) {
  std::optional<Reply> got;
  {
    Responder r([&](Reply reply) { got = std::move(reply); }, "counters");
  }
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), "command counters was not answered");
}

TEST(Responder, AnswerThatCannotBeWrittenRejectsWithTheWriterText) {
  std::optional<Reply> got;
  Responder r([&](Reply reply) { got = std::move(reply); });
  respond_json(r, Json(std::string("\xFF")));
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error(), "invalid UTF-8 in a string of the answer");
}

}  // namespace
}  // namespace qz::app::shell
