#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/flags.h"
#include "fakes.h"

namespace qz::app::shell {
namespace {

using namespace testing;

Json j(const char* text) {
  auto v = parse_call_args(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

// Fakes that echo what the bridge handed them, or fail in chosen ways.
class EchoContent final : public ContentService {
 public:
  Answer content_get(const std::optional<std::string>& ak) override {
    return Json{{"ak", ak ? Json(*ak) : Json(nullptr)}};
  }
  Answer content_history(const std::optional<std::string>& ak, std::optional<std::uint32_t> days) override {
    return Json{{"ak", ak ? Json(*ak) : Json(nullptr)}, {"days", days ? Json(*days) : Json(nullptr)}};
  }
  Answer drops_get(const std::optional<std::string>&) override { throw std::runtime_error("drops exploded"); }
};

class ThrowingHistory final : public HistoryService {
 public:
  Answer account_stats(const std::optional<std::string>&) override { return Json(std::string("\xC3")); }
  Answer souls_history(const std::optional<std::string>&, std::optional<std::uint64_t>) override {
    throw std::runtime_error("souls exploded");
  }
  Answer spend_limit_get(std::optional<std::int64_t> tz, std::optional<bool> fresh) override {
    return Json{{"tz", tz ? Json(*tz) : Json(nullptr)}, {"fresh", fresh ? Json(*fresh) : Json(nullptr)}};
  }
  Answer spend_limit_set(const Json&) override { throw 42; }
  Answer spend_limit_hide() override { return std::unexpected(std::string("своя причина")); }
};

class FitLive final : public LiveService {
 public:
  std::atomic<int> fits{0};
  Answer read_box() override { return std::unexpected(std::string("игра не найдена")); }
  Answer box_summary() override { return nullptr; }
  Answer counters() override { return nullptr; }
  Answer game_state() override { return nullptr; }
  Answer fit_game_window(std::int32_t w, std::int32_t h) override {
    ++fits;
    if (w == 1000) throw std::runtime_error("window went away");
    return Json{{"ok", true}, {"w", w}, {"h", h}, {"error", nullptr}};
  }
  Answer battle_state() override { return nullptr; }
  Answer reader_diag() override { return nullptr; }
  Answer screen_state() override { return nullptr; }
  Answer with_stored_box(const std::function<Answer(const Json*, std::uint64_t)>& fn) override {
    return fn(nullptr, 0);
  }
};

Services fakes(std::shared_ptr<FitLive> live = std::make_shared<FitLive>()) {
  Services s;
  s.live = std::move(live);
  s.content = std::make_shared<EchoContent>();
  s.history = std::make_shared<ThrowingHistory>();
  return s;
}

TEST(Dispatcher, EveryRejectionKindWithItsExactText) {
  Bridge b(fakes());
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
      {"missing key", make_call("game_fit", j(R"({"w":1000})")), err("command game_fit missing required key h")},
      {"first failing argument wins", make_call("game_fit", j(R"({"w":"wide"})")),
       err("invalid args `w` for command `game_fit`: invalid type: string \"wide\", expected i32")},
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
      {"placeholder", make_call("offers_list"), err("функция «offers_list» пока недоступна")},
      {"answer cannot be written", make_call("account_stats"), err("invalid UTF-8 in a string of the answer")},
      {"sync handler throws", make_call("spend_limit_set", j(R"({"patch":{}})")), err("внутренняя ошибка")},
      {"async job throws: null", make_call("drops_get"), ok("null")},
      {"async job throws: souls", make_call("souls_history"),
       ok(R"({"ok":false,"error":"job failed: souls exploded"})")},
      {"async job throws: game_fit", make_call("game_fit", j(R"({"w":1000,"h":700})")),
       ok(R"({"ok":false,"error":"ошибка"})")},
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
  table->add_sync("here", [](const Call&) -> Answer { return 1; });
  WorkerPool pool;
  Dispatcher d(AccessTable({rule}), table, pool);
  EXPECT_EQ(ask(d, make_call("ghost")), err("Command ghost not found"));
  EXPECT_EQ(ask(d, make_call("here")), ok("1"));
}

TEST(Dispatcher, OptionalArgumentAbsentInEveryForm) {
  Bridge b(fakes());
  Call no_args = make_call("content_get", nullptr);
  Call array_args = make_call("content_get", j("[1,2]"));
  for (Call c : {make_call("content_get", j(R"({"ak":null})")), make_call("content_get"), no_args, array_args}) {
    EXPECT_EQ(ask(*b.dispatcher, c), ok(R"({"ak":null})"));
  }
  EXPECT_EQ(b.ask("content_get", j(R"({"ak":"0123456789abcdef"})")), ok(R"({"ak":"0123456789abcdef"})"));
  EXPECT_EQ(b.ask("content_history", j(R"({"days":4294967295})")), ok(R"({"ak":null,"days":4294967295})"));
  EXPECT_EQ(b.ask("spend_limit_get", j(R"({"tzMin":-180,"fresh":true})")), ok(R"({"tz":-180,"fresh":true})"));
}

TEST(Dispatcher, GameFitChecksTheSizeBeforeAnyJob) {
  auto live = std::make_shared<FitLive>();
  Bridge b(fakes(live));
  struct Case {
    int w, h;
    bool job;
  };
  const Case cases[] = {{799, 600, false},  {800, 500, true},    {3840, 2400, true}, {3841, 2400, false},
                        {1920, 499, false}, {1920, 2401, false}, {-5, 600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    int before = live->fits.load();
    auto reply = b.ask("game_fit", Json{{"w", c.w}, {"h", c.h}});
    EXPECT_EQ(live->fits.load() - before, c.job ? 1 : 0);
    if (!c.job) {
      EXPECT_EQ(reply, ok(R"({"ok":false,"error":"недопустимый размер"})"));
    }
  }
}

TEST(Dispatcher, SiteReportFromTheSiteReachesItsHandler) {
  Bridge b;
  auto reply = ask(*b.dispatcher, make_call("site_report", j(R"({"report":{"signed_in":true,"name":"Ann"}})"), "main",
                                            "optimizer", SITE_PAGE));
  EXPECT_EQ(reply, ok("null"));
  EXPECT_EQ(b.ask("site_status"),
            ok(R"({"signed_in":true,"name":"Ann","synced_t":null,"box_t":null,"t":1714000000123})"));
}

TEST(Dispatcher, EveryCommandIsInTheTableAndPlaceholdersNeverPretend) {
  Bridge b;
  std::vector<std::string> listed(command_names().begin(), command_names().end());
  std::ranges::sort(listed);
  EXPECT_EQ(b.dispatcher->table().names(), listed);

  // Minimal valid arguments for the commands that need some.
  const std::map<std::string, Json> args = {
      {"game_fit", j(R"({"w":1280,"h":720})")},
      {"overlay_edit", j(R"({"on":true})")},
      {"overlay_hit_rects", j(R"({"rects":[]})")},
      {"keep_get", j(R"({"key":"pity"})")},
      {"keep_set", j(R"({"key":"pity","value":1})")},
      {"keep_delete", j(R"({"key":"pity"})")},
      {"offers_settings_set", j(R"({"patch":{}})")},
      {"offers_forget", j(R"({"ak":"0123456789abcdef"})")},
      {"run_program", j(R"({"id":"mail"})")},
      {"routine_set", j(R"({"ak":"0123456789abcdef","patch":{}})")},
      {"routine_run", j(R"({"dry":true})")},
      {"routine_pause", j(R"({"paused":true})")},
      {"routine_log", j(R"({"ak":"0123456789abcdef"})")},
      {"routine_stats", j(R"({"ak":"0123456789abcdef"})")},
      {"routine_line_reset", j(R"({"ak":"0123456789abcdef","id":"x"})")},
      {"spend_limit_set", j(R"({"patch":{}})")},
      {"optimizer_open", j(R"({"rect":[0,0,10,10]})")},
      {"optimizer_bounds", j(R"({"rect":{"x":0,"y":0,"w":10,"h":10}})")},
  };
  // Commands whose work is the shell's own (or plain flags) answer for real.
  const std::set<std::string> shell_own = {"app_info",    "diag_info",     "save_box",       "site_report",
                                           "site_status", "settings_get",  "settings_set",   "shell_log",
                                           "open_logs",   "window_action", "overlay_enable", "stop_program"};
  for (auto name : command_names()) {
    std::string n(name);
    if (shell_own.contains(n)) continue;
    SCOPED_TRACE(n);
    auto it = args.find(n);
    auto reply = b.ask(n, it == args.end() ? Json::object() : it->second);
    ASSERT_FALSE(reply) << *reply;
    EXPECT_TRUE(reply.error().starts_with("функция «")) << reply.error();
    EXPECT_TRUE(reply.error().ends_with("» пока недоступна")) << reply.error();
  }
}

TEST(Dispatcher, OverlayEnableAndStopProgramSetTheSharedFlags) {
  Bridge b;
  core::OVERLAY_ENABLED = true;
  EXPECT_EQ(b.ask("overlay_enable", j(R"({"on":false})")), ok("null"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  auto events = b.events.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "overlay-enabled");
  EXPECT_EQ(events[0].payload, Json(false));
  EXPECT_EQ(b.ask("overlay_enable", j(R"({"on":"yes"})")),
            err("invalid args `on` for command `overlay_enable`: invalid type: string \"yes\", expected a boolean"));
  EXPECT_FALSE(core::OVERLAY_ENABLED.load());
  core::OVERLAY_ENABLED = true;

  core::CLICKER_STOP = false;
  core::CLICKER_PAUSED = true;
  EXPECT_EQ(b.ask("stop_program"), ok("null"));
  EXPECT_TRUE(core::CLICKER_STOP.load());
  EXPECT_FALSE(core::CLICKER_PAUSED.load());
  core::CLICKER_STOP = false;
}

// Programs: "mail" exists with one option "n"; anything else is unknown.
class FakeAutomation final : public AutomationService {
 public:
  std::atomic<int> started{0};
  std::mutex gate;  // held by the test to keep a program running
  Answer programs_list() override { return Json::array({Json{{"id", "mail"}}}); }
  std::expected<std::function<void()>, std::string> prepare_run(const std::string& id,
                                                                const std::optional<Json>& options) override {
    if (id != "mail") return std::unexpected(std::string("нет такой программы"));
    if (options) {
      for (auto it = options->begin(); it != options->end(); ++it)
        if (it.key() != "n") return std::unexpected("неизвестный параметр «" + it.key() + "»");
    }
    return [this] {
      ++started;
      std::lock_guard lock(gate);
    };
  }
};

TEST(Dispatcher, RunProgramClaimsTheRunningFlagAfterItsOptionsPass) {
  auto automation = std::make_shared<FakeAutomation>();
  Services s;
  s.automation = automation;
  Bridge b(std::move(s));
  core::PROGRAM_RUNNING = false;

  std::unique_lock hold(automation->gate);
  EXPECT_EQ(b.ask("run_program", j(R"({"id":"mail","options":{"n":2}})")), ok("null"));
  EXPECT_TRUE(core::PROGRAM_RUNNING.load());
  // While it runs: the id and option checks still come first.
  EXPECT_EQ(b.ask("run_program", j(R"({"id":"nope"})")), err("нет такой программы"));
  EXPECT_EQ(b.ask("run_program", j(R"({"id":"mail","options":{"zz":1}})")), err("неизвестный параметр «zz»"));
  EXPECT_EQ(b.ask("run_program", j(R"({"id":"mail","options":[1]})")),
            err("invalid args `options` for command `run_program`: invalid type: sequence, expected a map"));
  EXPECT_EQ(b.ask("run_program", j(R"({"id":"mail"})")), err("уже выполняется другая программа"));

  // Many quick calls at once never start a second program.
  hold.unlock();
  for (int i = 0; i < 200 && core::PROGRAM_RUNNING.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(core::PROGRAM_RUNNING.load());
  hold.lock();
  std::vector<Pending> pending;
  std::vector<std::thread> callers;
  std::mutex m;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      auto p = send(*b.dispatcher, make_call("run_program", j(R"({"id":"mail"})")));
      std::lock_guard lock(m);
      pending.push_back(p);
    });
  }
  for (auto& t : callers) t.join();
  int accepted = 0;
  for (auto& p : pending) accepted += p.wait() == ok("null") ? 1 : 0;
  EXPECT_EQ(accepted, 1);
  hold.unlock();
  for (int i = 0; i < 200 && core::PROGRAM_RUNNING.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(core::PROGRAM_RUNNING.load());
  EXPECT_EQ(automation->started.load(), 2);
}

}  // namespace
}  // namespace qz::app::shell
