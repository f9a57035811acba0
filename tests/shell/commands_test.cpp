#include "src/shell/commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/store.h"
#include "src/shell/app_info.h"
#include "src/shell/events.h"
#include "src/shell/site_status.h"
#include "tests/shell/call_args.h"
#include "tests/shell/fakes.h"
#include "tests/support/files.h"
#include "tests/support/write_faults.h"

namespace qz::app::shell {
namespace {

using namespace testing;
namespace fs = std::filesystem;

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

TEST(ShellCommands, DiagInfoReportsTheBuildTheViewAndTheSite) {
  auto desktop = std::make_shared<FakeDesktop>();
  Bridge b(ShellPorts{nullptr, desktop, nullptr, nullptr});
  auto reply = b.ask("diag_info");
  ASSERT_TRUE(reply);
  auto v = j(reply->c_str());
  EXPECT_EQ(core::write_compact(v), std::string(R"({"version":"0.7.7","os":"linux","arch":")") +
                                        v["arch"].get<std::string>() +
                                        R"(","optimizer_view":false,"tray":true,"site":null})");
#if defined(__x86_64__)
  EXPECT_EQ(v["arch"], "x86_64");
#endif
  desktop->views.insert("optimizer");
  // A desktop without a tray: closing minimises there.
  desktop->tray = false;
  ASSERT_EQ(ask(*b.dispatcher,
                make_call("site_report", j(R"({"report":{"signed_in":true}})"), "main", "optimizer", SITE_PAGE)),
            ok("null"));
  reply = b.ask("diag_info");
  ASSERT_TRUE(reply);
  EXPECT_EQ(j(reply->c_str())["optimizer_view"], true);
  EXPECT_EQ(j(reply->c_str())["tray"], false);
  EXPECT_EQ(j(reply->c_str())["site"],
            j(R"({"signed_in":true,"name":null,"synced_t":null,"box_t":null,"t":1714000000123})"));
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
  // Whole numbers above 2^53 are kept exactly.
  EXPECT_EQ(report(R"({"report":{"synced_t":9007199254740993,"box_t":18446744073709551615}})"), ok("null"));
  EXPECT_EQ(b.ask("site_status"),
            ok(R"({"signed_in":false,"name":null,"synced_t":9007199254740993,"box_t":18446744073709551615,)"
               R"("t":1714000000123})"));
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
  fs::path expected = *b.folders().documents / "Quorvane" / "raid-box-1714000000555.json";
  EXPECT_EQ(b.ask("save_box"), ok(core::write_compact(Json(expected.string())).c_str()));
  EXPECT_EQ(read_file(expected), core::write_pretty(*live->document));
  // Saving again replaces the same file.
  (*live->document)["heroes"].push_back(1);
  EXPECT_EQ(b.ask("save_box"), ok(core::write_compact(Json(expected.string())).c_str()));
  EXPECT_EQ(read_file(expected), core::write_pretty(*live->document));

  // A disk that fills up during the save: the failure is reported and no
  // partial file is left, neither a new one nor over an earlier save.
  for (std::uint64_t t : {live->t, live->t + 1}) {
    live->t = t;
    const fs::path file = *b.folders().documents / "Quorvane" / ("raid-box-" + std::to_string(t) + ".json");
    const std::string before = fs::exists(file) ? read_file(file) : std::string();
    Reply failed;
    {
      test::FileSizeCap full(64);
      failed = b.ask("save_box");
    }
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("не удалось записать " + file.string()), std::string::npos) << failed.error();
    EXPECT_EQ(fs::exists(file) ? read_file(file) : std::string(), before);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  }
  for (const auto& entry : fs::directory_iterator(*b.folders().documents / "Quorvane"))
    EXPECT_EQ(entry.path().filename(), "raid-box-1714000000555.json") << "no other file";

  // A folder that cannot be made is reported with its text.
  fs::remove_all(*b.folders().documents);
  std::ofstream(*b.folders().documents) << "file in the way";
  auto reply = b.ask("save_box");
  ASSERT_FALSE(reply);
  EXPECT_FALSE(reply.error().empty());
}

TEST(ShellLog, AppendsCleanLinesAndRotates) {
  Bridge b;
  fs::path log = *b.folders().logs() / "zeveru.log";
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
  EXPECT_EQ(read_file(log), expected);
  EXPECT_EQ(b.ask("shell_log", Json{{"line", 5}}),
            err("invalid args `line` for command `shell_log`: invalid type: integer `5`, expected a string"));

  // Exactly 1 MiB stays; one byte more and the next line starts a new file.
  std::ofstream(log, std::ios::trunc) << std::string(1'048'575, 'x') << '\n';
  EXPECT_EQ(b.ask("shell_log", Json{{"line", "next"}}), ok("null"));
  EXPECT_FALSE(fs::exists(log.parent_path() / "zeveru.1.log"));
  EXPECT_EQ(fs::file_size(log), 1'048'576u + 19u);
  EXPECT_EQ(b.ask("shell_log", Json{{"line", "after"}}), ok("null"));
  EXPECT_EQ(fs::file_size(log.parent_path() / "zeveru.1.log"), 1'048'576u + 19u);
  EXPECT_EQ(read_file(log), "1714000000123 after\n");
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
  EXPECT_EQ(desktop->revealed[0], *b.folders().logs());
  EXPECT_TRUE(fs::is_directory(*b.folders().logs()));
  desktop->reveal_error = "no file manager";
  EXPECT_EQ(b.ask("open_logs"), err("no file manager"));
}

}  // namespace
}  // namespace qz::app::shell
