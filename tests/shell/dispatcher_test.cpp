#include "src/shell/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/try.h"
#include "src/shell/args.h"
#include "tests/shell/call_args.h"
#include "tests/shell/fakes.h"

namespace qz::app::shell {
namespace {

using namespace testing;

Json or_null(const auto& v) { return v ? Json(*v) : Json(nullptr); }

// Commands declared the way subsystems declare theirs, with work that echoes
// what the bridge handed it or fails in chosen ways.
struct FakeCommands : TableBridge {
  FakeCommands() {
    auto& t = *table;
    t.add({
        .name = "content_get",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          QZ_TRY(ak, Args(call).opt_text("ak"));
          return Json{{"ak", or_null(ak)}};
        },
        .substitute = null_substitute,
    });
    t.add({
        .name = "content_history",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          Args args(call);
          QZ_TRY(ak, args.opt_text("ak"));
          QZ_TRY(days, args.opt_u32("days"));
          return Json{{"ak", or_null(ak)}, {"days", or_null(days)}};
        },
        .substitute = null_substitute,
    });
    t.add({
        .name = "drops_get",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { throw std::runtime_error("drops exploded"); },
        .substitute = null_substitute,
    });
    t.add({
        .name = "account_stats",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return Json(std::string("\xC3")); },
        .substitute = null_substitute,
    });
    t.add({
        .name = "souls_history",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          Args args(call);
          QZ_CHECK(args.opt_text("ak"));
          QZ_CHECK(args.opt_u64("limit"));
          throw std::runtime_error("souls exploded");
        },
        .substitute = failure_substitute,
    });
    t.add({
        .name = "spend_limit_get",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          Args args(call);
          QZ_TRY(tz, args.opt_i64("tzMin"));
          QZ_TRY(fresh, args.opt_bool("fresh"));
          return Json{{"tz", or_null(tz)}, {"fresh", or_null(fresh)}};
        },
        .substitute = null_substitute,
    });
    t.add({
        .name = "spend_limit_set",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          QZ_CHECK(Args(call).any("patch"));
          throw 42;
        },
    });
    t.add({
        .name = "spend_limit_hide",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return std::unexpected(std::string("своя причина")); },
    });
    t.add({
        .name = "read_box",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return std::unexpected(std::string("игра не найдена")); },
        .substitute = null_substitute,
    });
    t.add({
        .name = "routine_log",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [](const Call& call) -> Answer {
          Args args(call);
          QZ_CHECK(args.text("ak"));
          QZ_CHECK(args.opt_u64("limit"));
          return nullptr;
        },
    });
    t.add({
        .name = "counters",
        .mode = Mode::Async,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return nullptr; },
        .substitute = null_substitute,
    });
    t.add({
        .name = "site_status",
        .mode = Mode::Sync,
        .access = Access::Pages,
        .handler = [](const Call&) -> Answer { return nullptr; },
    });
    t.add({
        .name = "site_report",
        .mode = Mode::Sync,
        .access = Access::Site,
        .handler = [](const Call& call) -> Answer {
          QZ_CHECK(Args(call).any("report"));
          return nullptr;
        },
    });
    open();
  }
};

TEST(Dispatcher, EveryRejectionKindWithItsExactText) {
  FakeCommands b;
  struct Case {
    const char* name;
    Call call;
    Reply reply;
  };
  Call raw = make_call("content_get");
  raw.raw = true;
  Call raw_no_args = make_call("site_status");
  raw_no_args.raw = true;
  const Case cases[] = {
      {"acl: site_report from main", make_call("site_report", j(R"({"report":{}})")),
       err("Command site_report not allowed by ACL")},
      {"acl: no such command", make_call("foo"), err("Command foo not allowed by ACL")},
      {"acl: other command from the site view", make_call("counters", Json::object(), "main", "optimizer", SITE_PAGE),
       err("Command counters not allowed by ACL")},
      {"missing key", make_call("routine_log", j(R"({"limit":1})")),
       err("command routine_log missing required key ak")},
      {"wrong type", make_call("souls_history", j(R"({"limit":-1})")),
       err("invalid args `limit` for command `souls_history`: invalid value: integer `-1`, expected u64")},
      {"fraction", make_call("souls_history", j(R"({"limit":2.5})")),
       err("invalid args `limit` for command `souls_history`: invalid type: floating point `2.5`, expected u64")},
      {"ak before limit", make_call("routine_log", j(R"({"ak":5,"limit":-1})")),
       err("invalid args `ak` for command `routine_log`: invalid type: integer `5`, expected a string")},
      {"bytes payload", raw,
       err("command content_get expected a value for key ak but the IPC call used a bytes payload")},
      {"bytes payload ignored without arguments", raw_no_args, ok("null")},
      {"handler's own text (sync)", make_call("spend_limit_hide"), err("своя причина")},
      {"handler's own text (async)", make_call("read_box"), err("игра не найдена")},
      {"answer cannot be written", make_call("account_stats"), err("invalid UTF-8 in a string of the answer")},
      {"sync handler throws", make_call("spend_limit_set", j(R"({"patch":{}})")), err("внутренняя ошибка")},
      {"async job throws: null", make_call("drops_get"), ok("null")},
      {"async job throws: failure substitute", make_call("souls_history"),
       ok(R"({"ok":false,"error":"job failed: souls exploded"})")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ask(*b.dispatcher, c.call), c.reply);
  }
}

TEST(Dispatcher, NameWithoutHandlerIsNotFound) {
  // An access table that allows a name the command table lacks.
  AccessRule rule;
  rule.callers = {{"main", "main"}};
  rule.origins = {std::string(PAGE_ORIGIN)};
  rule.commands = {"ghost", "here"};
  auto table = std::make_shared<CommandTable>();
  table->add({
      .name = "here",
      .handler = [](const Call&) -> Answer { return 1; },
  });
  WorkerPool pool;
  Dispatcher d(AccessTable({rule}), table, pool);
  EXPECT_EQ(ask(d, make_call("ghost")), err("Command ghost not found"));
  EXPECT_EQ(ask(d, make_call("here")), ok("1"));
}

TEST(Dispatcher, OptionalArgumentAbsentInEveryForm) {
  FakeCommands b;
  Call no_args = make_call("content_get", nullptr);
  Call array_args = make_call("content_get", j("[1,2]"));
  for (Call c : {make_call("content_get", j(R"({"ak":null})")), make_call("content_get"), no_args, array_args}) {
    EXPECT_EQ(ask(*b.dispatcher, c), ok(R"({"ak":null})"));
  }
  EXPECT_EQ(b.ask("content_get", j(R"({"ak":"0123456789abcdef"})")), ok(R"({"ak":"0123456789abcdef"})"));
  EXPECT_EQ(b.ask("content_history", j(R"({"days":4294967295})")), ok(R"({"ak":null,"days":4294967295})"));
  EXPECT_EQ(b.ask("spend_limit_get", j(R"({"tzMin":-180,"fresh":true})")), ok(R"({"tz":-180,"fresh":true})"));
}

TEST(Dispatcher, SiteReportFromTheSiteReachesItsHandler) {
  Bridge b;
  auto reply = ask(*b.dispatcher, make_call("site_report", j(R"({"report":{"signed_in":true,"name":"Ann"}})"), "main",
                                            "optimizer", SITE_PAGE));
  EXPECT_EQ(reply, ok("null"));
  EXPECT_EQ(b.ask("site_status"),
            ok(R"({"signed_in":true,"name":"Ann","synced_t":null,"box_t":null,"t":1714000000123})"));
}

}  // namespace
}  // namespace qz::app::shell
