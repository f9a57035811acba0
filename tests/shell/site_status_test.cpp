#include "src/shell/site_status.h"

#include <gtest/gtest.h>

#include "src/shell/call.h"
#include "tests/shell/call_args.h"

namespace qz::app::shell {
namespace {

using testing::j;

TEST(SiteReport, ReadsAnyReportSafely) {
  const std::string hundred(100, 'x');
  struct Case {
    std::string report;
    const char* status;  // without "t"
  };
  const Case cases[] = {
      {R"({"signed_in":true,"name":"Ann","synced_t":1714000000000,"box_t":5})",
       R"({"signed_in":true,"name":"Ann","synced_t":1714000000000,"box_t":5})"},
      {R"({"signed_in":"yes","name":5})", R"({"signed_in":false,"name":null,"synced_t":null,"box_t":null})"},
      {R"({"name":")" + hundred + R"("})",
       R"({"signed_in":false,"name":"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx","synced_t":null,"box_t":null})"},
      {R"({"name":"a\tb\nc\u007fd\u0085e\u00a0f"})",
       "{\"signed_in\":false,\"name\":\"abcde\xC2\xA0"
       "f\",\"synced_t\":null,\"box_t\":null}"},
      {R"({"name":"\u0001\u001f"})", R"({"signed_in":false,"name":"","synced_t":null,"box_t":null})"},
      {R"({"name":"ёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёё"})",
       R"({"signed_in":false,"name":"ёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёёё","synced_t":null,"box_t":null})"},
      {R"({"synced_t":1714000000000.9,"box_t":-5})",
       R"({"signed_in":false,"name":null,"synced_t":1714000000000,"box_t":null})"},
      {R"({"synced_t":1.7e12,"box_t":"123"})",
       R"({"signed_in":false,"name":null,"synced_t":1700000000000,"box_t":null})"},
      {R"({"synced_t":1e30,"box_t":-0.0})",
       R"({"signed_in":false,"name":null,"synced_t":18446744073709551615,"box_t":0})"},
      {R"({"synced_t":9007199254740993,"box_t":18446744073709551614})",
       R"({"signed_in":false,"name":null,"synced_t":9007199254740993,"box_t":18446744073709551614})"},
      {R"({"synced_t":-9007199254740993,"box_t":-0})", R"({"signed_in":false,"name":null,"synced_t":null,"box_t":0})"},
      {R"({"synced_t":18446744073709551615,"box_t":null})",
       R"({"signed_in":false,"name":null,"synced_t":18446744073709551615,"box_t":null})"},
      {"null", R"({"signed_in":false,"name":null,"synced_t":null,"box_t":null})"},
      {R"([true,"Ann"])", R"({"signed_in":false,"name":null,"synced_t":null,"box_t":null})"},
      {R"("signed in")", R"({"signed_in":false,"name":null,"synced_t":null,"box_t":null})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    Json status = site_status_from_report(j(c.report.c_str()), 99);
    ASSERT_EQ(status["t"], 99);
    status.erase("t");
    EXPECT_EQ(core::write_compact(status), c.status);
  }
}

}  // namespace
}  // namespace qz::app::shell
