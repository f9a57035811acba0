#include "src/limit/commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <vector>

#include "core/json.h"
#include "tests/limit/rate.h"
#include "tests/support/bridge.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::limit {
namespace {

namespace fs = std::filesystem;
using namespace qz::test;

using fixtures::RATE;
constexpr std::int64_t MAY_5_2230 = 1714948200;   // 2024-05-05 22:30 UTC, Sunday
constexpr std::int64_t JUNE_1_UTC1 = 1717196400;  // 2024-06-01 00:00 in UTC+1 (23:00 UTC the day before)
constexpr const char* BOOK = "0123456789abcdef.json";

// The limit's commands on a dispatcher of their own over a temporary offers
// folder, a settable clock and a counted refresh.
struct LimitBridge {
  explicit LimitBridge(bool with_folder = true) {
    folder = dir.path() / "offers";
    LimitDeps deps{
        .folder = [this, with_folder]() -> std::expected<fs::path, std::string> {
          if (!with_folder) return std::unexpected(std::string("no LOCALAPPDATA"));
          return folder;
        },
        .refresh = [this] { ++refreshes; },
        .usd_rub = RATE,
        .now = [this] { return now.load(); },
        .events = &events,
        .cache = &cache,
    };
    register_limit_commands(*bridge.table, deps);
    bridge.open();
  }
  Json state(const Reply& r) {
    EXPECT_TRUE(r) << r.error();
    return r ? *core::parse_json(*r) : Json();
  }
  Json file() { return *core::parse_json(read_file(folder / "spend_limit.json")); }
  void book(const char* spend) { write_file(folder / BOOK, std::string(R"({"spend":)") + spend + "}"); }

  TempDir dir;
  fs::path folder;
  std::atomic<std::int64_t> now{MAY_5_2230};
  std::atomic<int> refreshes{0};
  shell::RecordedEvents events;
  HistoryBookCache cache;
  TableBridge bridge;
};

TEST(SpendLimitCommands, WithoutAnOffersFolder) {
  LimitBridge b(false);
  EXPECT_EQ(b.bridge.ask("spend_limit_get", args_of(R"({"fresh":true})")), ok(R"({"state":"off","on":false})"));
  EXPECT_EQ(b.refreshes, 1);
  EXPECT_EQ(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"on":true}})")), err("no LOCALAPPDATA"));
  EXPECT_EQ(b.bridge.ask("spend_limit_hide"), err("no LOCALAPPDATA"));
  EXPECT_TRUE(b.events.take().empty());
}

TEST(SpendLimitCommands, SetAppliesThePatchSavesAndAnnounces) {
  LimitBridge b;
  b.book(R"([{"t":1714900000,"usd":80.01},{"t":1714900001,"usd":20,"refunded":true}])");
  // The page's offset comes first, as the pages send it.
  Json s = b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"tz_min":-180,"on":true,"amount":99.996}})")));
  EXPECT_EQ(s["amount"], 100.0);
  EXPECT_EQ(s["spent"], 80.01);
  EXPECT_EQ(s["state"], "near");
  EXPECT_EQ(s["tz_min"], -180);
  EXPECT_EQ(s["period_start"], 1714510800);  // 2024-05-01 00:00 in UTC+3
  EXPECT_EQ(core::write_compact(b.file()),
            R"({"on":true,"amount":100.0,"currency":"usd","period":"month","near_pct":80,"always":false,)"
            R"("hidden_until":null,"hidden_state":null,"tz_min":-180})");
  auto events = b.events.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "spend-limit");
  EXPECT_TRUE(events[0].label.empty());
  EXPECT_EQ(events[0].payload, s);

  // Accepted edges: an amount that rounds to 0 switches the state off; the
  // largest amount; the far offsets; unhide false changes nothing but is sent.
  struct Accepted {
    const char* patch;
    const char* member;
    Json stored;
  } accepted[] = {
      {R"({"amount":0.004})", "amount", 0.0},
      {R"({"amount":10000000})", "amount", 10000000.0},
      {R"({"tz_min":-900})", "tz_min", -900},
      {R"({"tz_min":900})", "tz_min", 900},
      {R"({"near_pct":1,"currency":"rub","period":"day"})", "near_pct", 1},
      {R"({"unhide":false})", "near_pct", 1},
  };
  for (const auto& a : accepted) {
    std::string args = std::string(R"({"patch":)") + a.patch + "}";
    Json st = b.state(b.bridge.ask("spend_limit_set", args_of(args.c_str())));
    EXPECT_EQ(b.file()[a.member], a.stored) << a.patch;
    EXPECT_EQ(b.events.take().size(), 1u) << a.patch;
    if (std::string_view(a.patch) == R"({"amount":0.004})") {
      EXPECT_EQ(st["state"], "off");
    }
  }

  // Refusals: the first bad member decides; nothing is saved or sent.
  std::string before = read_file(b.folder / "spend_limit.json");
  struct Refused {
    const char* args;
    const char* error;
  } refused[] = {
      {R"({"patch":{"near_pct":80.0}})", "bad value for near_pct"},
      {R"({"patch":{"near_pct":0}})", "bad value for near_pct"},
      {R"({"patch":{"near_pct":100}})", "bad value for near_pct"},
      {R"({"patch":{"amount":"100"}})", "bad value for amount"},
      {R"({"patch":{"amount":0}})", "bad value for amount"},
      {R"({"patch":{"amount":-1}})", "bad value for amount"},
      {R"({"patch":{"amount":10000000.005}})", "bad value for amount"},
      {R"({"patch":{"tz_min":901}})", "bad value for tz_min"},
      {R"({"patch":{"tz_min":-60.5}})", "bad value for tz_min"},
      {R"({"patch":{"currency":"eur"}})", "bad value for currency"},
      {R"({"patch":{"period":"year"}})", "bad value for period"},
      {R"({"patch":{"on":"yes"}})", "bad value for on"},
      {R"({"patch":{"unhide":1}})", "bad value for unhide"},
      {R"({"patch":{"on":true,"foo":1}})", "unknown setting foo"},
      {R"({"patch":{"foo":1,"on":"x"}})", "unknown setting foo"},
      {R"({"patch":[1]})", "patch must be an object"},
      {R"({"patch":null})", "patch must be an object"},
      {R"({})", "command spend_limit_set missing required key patch"},
  };
  for (const auto& r : refused) EXPECT_EQ(b.bridge.ask("spend_limit_set", args_of(r.args)), err(r.error)) << r.args;
  EXPECT_EQ(read_file(b.folder / "spend_limit.json"), before);
  EXPECT_TRUE(b.events.take().empty());
}

TEST(SpendLimitCommands, HideLastsUntilThePeriodEndsOrASettingEndsIt) {
  LimitBridge b;
  // Over on the last day of May in UTC+1: hidden until 1 June, local midnight.
  b.now = JUNE_1_UTC1 - 1;
  b.book(R"([{"t":1717100000,"usd":30}])");
  b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"tz_min":-60,"on":true,"amount":25}})")));
  b.events.take();
  Json h = b.state(b.bridge.ask("spend_limit_hide"));
  EXPECT_EQ(h["state"], "over");
  EXPECT_EQ(h["hidden_until"], JUNE_1_UTC1);
  EXPECT_EQ(h["reset_at"], JUNE_1_UTC1);
  EXPECT_EQ(b.file()["hidden_state"], "over");
  auto events = b.events.take();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, h);

  // Settings that keep the hide, and those that end it.
  EXPECT_EQ(
      b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"always":true,"tz_min":-60}})")))["hidden_until"],
      JUNE_1_UTC1);
  EXPECT_TRUE(
      b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"period":"month"}})")))["hidden_until"].is_null());
  b.state(b.bridge.ask("spend_limit_hide"));
  EXPECT_TRUE(
      b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"unhide":true}})")))["hidden_until"].is_null());
  EXPECT_EQ(b.file()["hidden_state"], "over") << "unhide keeps the word";

  // Once the time has passed the hide stops counting; the file keeps it.
  b.state(b.bridge.ask("spend_limit_hide"));
  b.now = JUNE_1_UTC1;
  EXPECT_TRUE(b.state(b.bridge.ask("spend_limit_get"))["hidden_until"].is_null());
  EXPECT_EQ(b.file()["hidden_until"], JUNE_1_UTC1);

  // Hidden while near: a purchase that uses the limit up shows it again,
  // though the file still holds the hide.
  b.now = MAY_5_2230;
  b.book(R"([{"t":1714900000,"usd":21}])");
  b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"tz_min":0,"period":"week"}})")));
  Json near = b.state(b.bridge.ask("spend_limit_hide"));
  EXPECT_EQ(near["state"], "near");
  EXPECT_EQ(near["hidden_until"], 1714953600);  // Monday 00:00 UTC
  b.book(R"([{"t":1714900000,"usd":21},{"t":1714948000,"usd":4}])");
  Json over = b.state(b.bridge.ask("spend_limit_get"));
  EXPECT_EQ(over["state"], "over");
  EXPECT_TRUE(over["hidden_until"].is_null());
  EXPECT_EQ(b.file()["hidden_until"], 1714953600);
}

TEST(SpendLimitCommands, GetStoresTheClockOffsetAndRefreshesOnlyWhenAsked) {
  LimitBridge b;
  b.book(R"([{"t":1714940000,"usd":4.99}])");
  Json s = b.state(b.bridge.ask("spend_limit_get"));
  EXPECT_EQ(s["state"], "off");
  EXPECT_EQ(s["spent"], 4.99);
  EXPECT_EQ(b.refreshes, 0);
  EXPECT_FALSE(fs::exists(b.folder / "spend_limit.json")) << "a get without an offset writes nothing";

  s = b.state(b.bridge.ask("spend_limit_get", args_of(R"({"tzMin":-180,"fresh":true})")));
  EXPECT_EQ(b.refreshes, 1);
  EXPECT_EQ(s["tz_min"], -180);
  EXPECT_EQ(s["period_start"], 1714510800);
  EXPECT_EQ(b.file()["tz_min"], -180);
  // Out of range: not stored, the stored offset counts.
  EXPECT_EQ(b.state(b.bridge.ask("spend_limit_get", args_of(R"({"tzMin":1000})")))["tz_min"], -180);
  EXPECT_EQ(b.file()["tz_min"], -180);
  EXPECT_EQ(b.bridge.ask("spend_limit_get", args_of(R"({"tzMin":"x"})")),
            err("invalid args `tzMin` for command `spend_limit_get`: invalid type: string \"x\", expected i64"));
  EXPECT_TRUE(b.events.take().empty()) << "a get announces nothing";

  // A damaged file: the defaults count, and it is set aside when the offset is stored.
  write_file(b.folder / "spend_limit.json", "{broken");
  EXPECT_EQ(b.state(b.bridge.ask("spend_limit_get", args_of(R"({"tzMin":60})")))["tz_min"], 60);
  EXPECT_EQ(read_file(b.folder / "spend_limit.json.bad"), "{broken");
}

// A set and a hide racing on the pool: the lock keeps their loads and saves
// apart, so neither ever writes over the other's change.
TEST(SpendLimitCommands, SetAndHideRacingLoseNothing) {
  LimitBridge b;
  b.book(R"([{"t":1714940000,"usd":90}])");
  b.state(b.bridge.ask("spend_limit_set", args_of(R"({"patch":{"on":true}})")));
  b.events.take();
  for (int round = 1; round <= 40; ++round) {
    int pct = 1 + round % 99;
    std::string args = R"({"patch":{"near_pct":)" + std::to_string(pct) + "}}";
    auto hide = send(*b.bridge.dispatcher, make_call("spend_limit_hide"));
    auto set = send(*b.bridge.dispatcher, make_call("spend_limit_set", args_of(args.c_str())));
    Json h = b.state(hide.wait());
    Json s = b.state(set.wait());
    Json file = b.file();
    SCOPED_TRACE(round);
    // The set's change always survives; the hide survives when it came last.
    EXPECT_EQ(file["near_pct"], pct);
    EXPECT_EQ(s["near_pct"], pct);
    if (file["hidden_until"].is_null()) {
      EXPECT_TRUE(s["hidden_until"].is_null());  // the set came last and ended the hide
    } else {
      EXPECT_EQ(h["near_pct"], pct);  // the hide came last and saw the set's change
      EXPECT_FALSE(h["hidden_until"].is_null());
    }
    EXPECT_EQ(b.events.take().size(), 2u);
  }
}

}  // namespace
}  // namespace qz::app::limit
