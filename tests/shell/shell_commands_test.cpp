#include <gtest/gtest.h>

#include <fstream>

#include "core/store.h"
#include "fakes.h"
#include "shell/app_info.h"
#include "shell/events.h"
#include "shell/site_status.h"

namespace qz::app::shell {
namespace {

using namespace testing;
namespace fs = std::filesystem;

Json j(const char* text) {
  auto v = parse_call_args(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : Json();
}

std::string slurp(const fs::path& p) {
  auto r = core::read_file(p);
  return r ? *r : std::string("<missing>");
}

class FixedProbe final : public GameProbe {
 public:
  explicit FixedProbe(GameStatus s) : status(std::move(s)) {}
  GameStatus status;
  GameStatus probe() override { return status; }
};

TEST(ShellCommands, AppInfoFoldsEveryGameStateIntoTheAnswer) {
  struct Case {
    GameStatus status;
    const char* game;
  };
  const Case cases[] = {
      {GameNotRunning{}, R"({"state":"no_game"})"},
      {GameLoading{77}, R"({"state":"loading"})"},
      {GameUnavailable{77, "доступ запрещён"}, R"({"state":"unavailable","reason":"доступ запрещён"})"},
      {GameUnknownBuild{77, "0123456789ab", "11.96.0"},
       R"({"state":"unknown_build","build":"0123456789ab","game_version":"11.96.0"})"},
      {GameUnknownBuild{77, "0123456789ab", std::nullopt},
       R"({"state":"unknown_build","build":"0123456789ab","game_version":null})"},
      {GameReady{4242, "a0a46287a6a8", "11.95.0"},
       R"({"state":"ready","details":"Ready { pid: 4242, build: \"a0a46287a6a8\", game_version: \"11.95.0\" }"})"},
  };
  for (const auto& c : cases) {
    Bridge b(ShellPorts{nullptr, nullptr, nullptr, std::make_shared<FixedProbe>(c.status)});
    auto reply = b.ask("app_info");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply,
              std::string(R"({"version":"0.7.7","site":"https://quorvane.app","reader":true,"game":)") + c.game + "}");
  }
  // Without a probe the answer says the game cannot be read yet, never "no game".
  Bridge b;
  EXPECT_EQ(b.ask("app_info"), ok(R"({"version":"0.7.7","site":"https://quorvane.app","reader":true,)"
                                  R"("game":{"state":"unavailable","reason":"чтение игры пока недоступно"}})"));
}

TEST(ShellCommands, GameStatusTextEscapesLikeADebugForm) {
  EXPECT_EQ(game_status_text(GameNotRunning{}), "NoGame");
  EXPECT_EQ(game_status_text(GameLoading{5}), "Loading { pid: 5 }");
  EXPECT_EQ(game_status_text(GameUnavailable{1, "a\"b\\c\nd\x01"}),
            R"(Unavailable { pid: 1, reason: "a\"b\\c\nd\u{1}" })");
  EXPECT_EQ(game_status_text(GameUnknownBuild{2, "b", std::nullopt}),
            R"(UnknownBuild { pid: 2, build: "b", game_version: None })");
  EXPECT_EQ(game_status_text(GameUnknownBuild{2, "b", "1.0"}),
            R"(UnknownBuild { pid: 2, build: "b", game_version: Some("1.0") })");
}

TEST(ShellCommands, DiagInfoReportsTheBuildTheViewAndTheSite) {
  auto desktop = std::make_shared<FakeDesktop>();
  Bridge b(ShellPorts{nullptr, desktop, nullptr, nullptr});
  auto reply = b.ask("diag_info");
  ASSERT_TRUE(reply);
  auto v = j(reply->c_str());
  EXPECT_EQ(core::write_compact(v), std::string(R"({"version":"0.7.7","os":"linux","arch":")") +
                                        v["arch"].get<std::string>() + R"(","optimizer_view":false,"site":null})");
#if defined(__x86_64__)
  EXPECT_EQ(v["arch"], "x86_64");
#endif
  desktop->views.insert("optimizer");
  ASSERT_EQ(ask(*b.dispatcher,
                make_call("site_report", j(R"({"report":{"signed_in":true}})"), "main", "optimizer", SITE_PAGE)),
            ok("null"));
  reply = b.ask("diag_info");
  ASSERT_TRUE(reply);
  EXPECT_EQ(j(reply->c_str())["optimizer_view"], true);
  EXPECT_EQ(j(reply->c_str())["site"],
            j(R"({"signed_in":true,"name":null,"synced_t":null,"box_t":null,"t":1714000000123})"));
}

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

TEST(SiteReport, StoresTheLatestAndTellsThePages) {
  Bridge b;
  EXPECT_EQ(b.ask("site_status"), ok("null"));
  auto report = [&](const char* args) {
    return ask(*b.dispatcher, make_call("site_report", j(args), "main", "optimizer", SITE_PAGE));
  };
  EXPECT_EQ(report(R"({"report":{"name":"first"}})"), ok("null"));
  EXPECT_EQ(report(R"({"report":{"signed_in":true,"name":"second"}})"), ok("null"));
  EXPECT_EQ(b.ask("site_status"),
            ok(R"({"signed_in":true,"name":"second","synced_t":null,"box_t":null,"t":1714000000123})"));
  auto events = b.events.take();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].label, "");
  EXPECT_EQ(events[1].event, "site-report");
  EXPECT_EQ(events[1].payload["name"], "second");
  EXPECT_EQ(report("{}"), err("command site_report missing required key report"));
  EXPECT_EQ(report(R"({"report":{"name":"\ud800"}})"),
            err("invalid args `report` for command `site_report`: invalid type: string with a lone surrogate"));
}

TEST(ShellCommands, SaveBoxWritesTheStoredDocument) {
  // The box store as the game link hands it to the shell.
  struct StoredBox {
    std::optional<Json> document;
    std::uint64_t t = 0;
  };
  auto live = std::make_shared<StoredBox>();
  Bridge b;
  b.ctx->stored_box = [live](const StoredBoxUse& use) {
    return use(live->document ? &*live->document : nullptr, live->t);
  };
  EXPECT_EQ(b.ask("save_box"), err("сначала считайте аккаунт"));

  live->document = j(R"({"format":"quorvane-account/v2","account":{"name":"Ёж","level":60},"heroes":[]})");
  live->t = 1714000000555;
  fs::path expected = *b.dir.folders().documents / "Quorvane" / "raid-box-1714000000555.json";
  EXPECT_EQ(b.ask("save_box"), ok(core::write_compact(Json(expected.string())).c_str()));
  EXPECT_EQ(slurp(expected), core::write_pretty(*live->document));
  // Saving again replaces the same file.
  (*live->document)["heroes"].push_back(1);
  EXPECT_EQ(b.ask("save_box"), ok(core::write_compact(Json(expected.string())).c_str()));
  EXPECT_EQ(slurp(expected), core::write_pretty(*live->document));

  // A folder that cannot be made is reported with its text.
  fs::remove_all(*b.dir.folders().documents);
  std::ofstream(*b.dir.folders().documents) << "file in the way";
  auto reply = b.ask("save_box");
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().empty());
}

TEST(ShellLog, AppendsCleanLinesAndRotates) {
  Bridge b;
  fs::path log = *b.dir.folders().logs() / "zeveru.log";
  const std::string thousand(1000, 'a');
  std::string cyrillic;
  for (int i = 0; i < 400; ++i) cyrillic += "ж";
  struct Case {
    std::string line;
    std::string stored;
  };
  const Case cases[] = {
      {"a\r\nb", "ab"}, {thousand, std::string(400, 'a')}, {cyrillic, cyrillic}, {cyrillic + "ж", cyrillic}, {"", ""},
  };
  std::string expected;
  for (const auto& c : cases) {
    EXPECT_EQ(b.ask("shell_log", Json{{"line", c.line}}), ok("null"));
    expected += "1714000000123 " + c.stored + "\n";
  }
  EXPECT_EQ(slurp(log), expected);
  EXPECT_EQ(b.ask("shell_log", Json{{"line", 5}}),
            err("invalid args `line` for command `shell_log`: invalid type: integer `5`, expected a string"));

  // Exactly 1 MiB stays; one byte more and the next line starts a new file.
  std::ofstream(log, std::ios::trunc) << std::string(1'048'576, 'x');
  EXPECT_EQ(b.ask("shell_log", Json{{"line", "next"}}), ok("null"));
  EXPECT_FALSE(fs::exists(log.parent_path() / "zeveru.1.log"));
  EXPECT_EQ(fs::file_size(log), 1'048'576u + 19u);
  EXPECT_EQ(b.ask("shell_log", Json{{"line", "after"}}), ok("null"));
  EXPECT_EQ(fs::file_size(log.parent_path() / "zeveru.1.log"), 1'048'576u + 19u);
  EXPECT_EQ(slurp(log), "1714000000123 after\n");
}

TEST(ShellLog, WithoutALocalFolder) {
  RecordedEvents events;
  auto desktop = std::make_shared<FakeDesktop>();
  ShellContext ctx(core::Folders{}, events, ShellPorts{nullptr, desktop, nullptr, nullptr});
  WorkerPool pool;
  auto table = build_command_table(ctx);
  Dispatcher d(AccessTable::standard(*table, {std::string(PAGE_ORIGIN)}, SITE_HOST), table, pool);
  EXPECT_EQ(ask(d, make_call("shell_log", Json{{"line", "x"}})), ok("null"));
  EXPECT_EQ(ask(d, make_call("open_logs")), err("нет папки логов"));
  EXPECT_TRUE(desktop->revealed.empty());
}

TEST(ShellLog, OpenLogsShowsTheFolder) {
  auto desktop = std::make_shared<FakeDesktop>();
  Bridge b(ShellPorts{nullptr, desktop, nullptr, nullptr});
  EXPECT_EQ(b.ask("open_logs"), ok("null"));
  ASSERT_EQ(desktop->revealed.size(), 1u);
  EXPECT_EQ(desktop->revealed[0], *b.dir.folders().logs());
  EXPECT_TRUE(fs::is_directory(*b.dir.folders().logs()));
  desktop->reveal_error = "no file manager";
  EXPECT_EQ(b.ask("open_logs"), err("no file manager"));
}

class PortRecorder final : public EventPort {
 public:
  std::vector<std::string> views{"main", "overlay", "optimizer"};
  std::vector<std::string> delivered;
  std::vector<std::string> labels() override { return views; }
  bool deliver(std::string_view label, std::string_view event, const std::string& payload) override {
    delivered.push_back(std::string(label) + " " + std::string(event) + " " + payload);
    return true;
  }
};

TEST(Events, NeverReachTheSiteView) {
  PortRecorder port;
  EventHub hub(port);
  EXPECT_TRUE(hub.emit("quiet", true));
  EXPECT_TRUE(hub.emit_to("overlay", "overlay-edit", false));
  EXPECT_FALSE(hub.emit_to("optimizer", "box-sent", nullptr));
  EXPECT_FALSE(hub.emit("bad", Json(std::string("\xFF"))));
  EXPECT_EQ(port.delivered,
            (std::vector<std::string>{"main quiet true", "overlay quiet true", "overlay overlay-edit false"}));
  port.views = {"optimizer"};
  EXPECT_FALSE(hub.emit("quiet", true));
}

}  // namespace
}  // namespace qz::app::shell
