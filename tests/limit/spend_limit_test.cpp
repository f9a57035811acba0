#include "src/limit/spend_limit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "core/json.h"
#include "tests/limit/rate.h"
#include "tests/support/files.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz::app::limit {
namespace {

namespace fs = std::filesystem;
using namespace qz::test;

using fixtures::RATE;

// 2024-05-05 22:30 UTC, a Sunday; 2024-12-31 23:59:59 UTC; 2024-02-29 12:00 UTC.
constexpr std::int64_t SUN_2230 = 1714948200;
constexpr std::int64_t NEW_YEAR_EVE = 1735689599;
constexpr std::int64_t LEAP_NOON = 1709208000;
constexpr std::int64_t MAY_6 = 1714953600;  // 2024-05-06 00:00 UTC

struct Case {
  const char* name;
  std::int64_t now;
  const char* period;
  std::int64_t tz;
  const char* currency;
  double amount;
  std::uint32_t near_pct;
  bool on;
  std::vector<SpendPair> pairs;
};

// Periods, sums and states against Python's calendar (datetime) and its
// decimal rounding (halves away from zero on the exact double).
TEST(SpendStatus, AgreesWithPythonOnPeriodsSumsAndStates) {
  QZ_REQUIRE_TOOLS("python3");
  const PeriodWindow week_utc3 = spend_period_window(SUN_2230, "week", -180);
  std::vector<Case> cases = {
      {"week in UTC+3 turns Monday local", SUN_2230, "week", -180, "usd", 100, 80, true, {{SUN_2230 - 1800, 5}}},
      {"week in UTC", SUN_2230, "week", 0, "usd", 100, 80, true, {{SUN_2230 - 1800, 5}}},
      {"week in UTC-5", SUN_2230, "week", 300, "usd", 100, 80, true, {}},
      {"week in UTC+14", SUN_2230, "week", -840, "usd", 100, 80, true, {}},
      {"day in UTC+3", SUN_2230, "day", -180, "usd", 100, 80, true, {}},
      {"day in UTC-9:30", SUN_2230, "day", 570, "usd", 100, 80, true, {}},
      {"month in December ends at New Year local", NEW_YEAR_EVE, "month", 0, "usd", 100, 80, true, {}},
      {"month in UTC+3 already January", NEW_YEAR_EVE, "month", -180, "usd", 100, 80, true, {}},
      {"month in UTC-15 (the far end)", NEW_YEAR_EVE, "month", 900, "usd", 100, 80, true, {}},
      {"leap February", LEAP_NOON, "month", 0, "usd", 100, 80, true, {}},
      {"unknown period is a month", LEAP_NOON, "year", 0, "usd", 100, 80, true, {}},
      {"before 1970", -86401, "week", 60, "usd", 100, 80, true, {}},
      {"purchase at period start counts, at reset not",
       SUN_2230,
       "week",
       -180,
       "usd",
       100,
       80,
       true,
       {{week_utc3.start, 10}, {week_utc3.end, 50}, {week_utc3.start - 1, 7}}},
      {"roubles: 1.99 + 4.99 dollars",
       SUN_2230,
       "month",
       0,
       "rub",
       1000,
       80,
       true,
       {{SUN_2230, 1.99}, {SUN_2230, 4.99}}},
      {"99.996 dollars rounds to the limit: over", SUN_2230, "month", 0, "usd", 100, 80, true, {{SUN_2230, 99.996}}},
      {"99.99 dollars: near, 0.01 left", SUN_2230, "month", 0, "usd", 100, 80, true, {{SUN_2230, 99.99}}},
      {"exactly at the limit", SUN_2230, "month", 0, "usd", 25, 80, true, {{SUN_2230, 20}, {SUN_2230, 5}}},
      {"over by a fraction", SUN_2230, "month", 0, "usd", 25, 80, true, {{SUN_2230, 25.015}}},
      {"just under near", SUN_2230, "month", 0, "usd", 50, 80, true, {{SUN_2230, 39.99}}},
      {"exactly at near", SUN_2230, "month", 0, "usd", 50, 80, true, {{SUN_2230, 40}}},
      {"near_pct 0 is near at once", SUN_2230, "month", 0, "usd", 50, 0, true, {}},
      {"on with amount 0 is off", SUN_2230, "month", 0, "usd", 0, 80, true, {{SUN_2230, 3}}},
      {"switched off", SUN_2230, "month", 0, "usd", 50, 80, false, {{SUN_2230, 45}}},
      {"roubles half a rouble", SUN_2230, "day", 0, "rub", 500, 80, true, {{SUN_2230, 6.5 / RATE}}},
      {"roubles over by far", SUN_2230, "week", 0, "rub", 8200, 80, true, {{SUN_2230, 99.99}, {SUN_2230, 99.99}}},
      {"many small purchases",
       SUN_2230,
       "month",
       0,
       "usd",
       10,
       80,
       true,
       {{SUN_2230, 0.1}, {SUN_2230, 0.2}, {SUN_2230, 0.3}, {SUN_2230, 0.405}}},
      {"a negative correction in a book",
       SUN_2230,
       "month",
       0,
       "usd",
       10,
       80,
       true,
       {{SUN_2230, 9.99}, {SUN_2230, -2.5}}},
  };

  Json input = Json::array();
  for (const auto& c : cases) {
    Json pairs = Json::array();
    for (const auto& p : c.pairs) pairs.push_back(Json::array({p.t, p.usd}));
    input.push_back({{"now", c.now},
                     {"period", c.period},
                     {"tz", c.tz},
                     {"currency", c.currency},
                     {"amount", c.amount},
                     {"near", c.near_pct},
                     {"on", c.on},
                     {"pairs", pairs}});
  }
  const char* script = R"(
import sys, json, datetime
from decimal import Decimal, ROUND_HALF_UP
def q2(x):
    return float(Decimal(x * 100).quantize(Decimal(1), rounding=ROUND_HALF_UP)) / 100
epoch = datetime.datetime(1970, 1, 1)
out = []
for c in json.load(sys.stdin):
    off = c['tz'] * 60
    d = (epoch + datetime.timedelta(seconds=c['now'] - off)).date()
    if c['period'] == 'day':
        s, e = d, d + datetime.timedelta(days=1)
    elif c['period'] == 'week':
        s = d - datetime.timedelta(days=d.weekday()); e = s + datetime.timedelta(days=7)
    else:
        s = d.replace(day=1)
        e = s.replace(year=s.year + 1, month=1) if s.month == 12 else s.replace(month=s.month + 1)
    start = (s - epoch.date()).days * 86400 + off
    end = (e - epoch.date()).days * 86400 + off
    usd = 0.0
    for t, u in c['pairs']:
        if start <= t < end: usd += u
    if c['currency'] == 'rub':
        spent = float(Decimal(usd * 82.1386).quantize(Decimal(1), rounding=ROUND_HALF_UP))
    else:
        spent = q2(usd)
    a = c['amount']
    left = q2(max(a - spent, 0.0)); over_by = q2(max(spent - a, 0.0))
    pct = float(Decimal(spent / a * 100).quantize(Decimal(1), rounding=ROUND_HALF_UP)) if a > 0 else 0.0
    state = 'off'
    if c['on'] and a > 0:
        state = 'over' if spent + 0.005 >= a else ('near' if spent >= c['near'] * a / 100 else 'ok')
    out.append({'period_start': start, 'reset_at': end, 'spent': spent, 'left': left, 'over_by': over_by, 'pct': pct, 'state': state})
print(json.dumps(out))
)";
  auto result = run_process({"python3", "-c", script}, core::write_compact(input));
  ASSERT_EQ(result.exit_code, 0) << result.err;
  auto expected = core::parse_json(result.out);
  ASSERT_TRUE(expected && expected->is_array() && expected->size() == cases.size()) << result.out;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    const Json& want = (*expected)[i];
    Limit l;
    l.on = c.on;
    l.amount = c.amount;
    l.currency = c.currency;
    l.period = c.period;
    l.near_pct = c.near_pct;
    l.tz_min = c.tz;
    Json got = spend_status(l, c.pairs, RATE, c.now);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(got["period_start"].get<std::int64_t>(), want["period_start"].get<std::int64_t>());
    EXPECT_EQ(got["reset_at"].get<std::int64_t>(), want["reset_at"].get<std::int64_t>());
    EXPECT_EQ(got["spent"].get<double>(), want["spent"].get<double>());
    EXPECT_EQ(got["left"].get<double>(), want["left"].get<double>());
    EXPECT_EQ(got["over_by"].get<double>(), want["over_by"].get<double>());
    EXPECT_EQ(got["pct"].get<double>(), want["pct"].get<double>());
    EXPECT_EQ(got["state"], want["state"]);
  }

  // The figures the oracle agreed on, pinned where a reader can see them.
  EXPECT_EQ(week_utc3, (PeriodWindow{MAY_6 - 3 * 3600, MAY_6 - 3 * 3600 + 7 * 86400}));
  auto status = [&](const char* name) {
    for (const auto& c : cases) {
      if (std::string_view(c.name) != name) continue;
      Limit l;
      l.on = c.on, l.amount = c.amount, l.currency = c.currency, l.period = c.period, l.near_pct = c.near_pct,
      l.tz_min = c.tz;
      return spend_status(l, c.pairs, RATE, c.now);
    }
    return Json();
  };
  EXPECT_EQ(status("roubles: 1.99 + 4.99 dollars")["spent"], 573);
  EXPECT_EQ(status("99.996 dollars rounds to the limit: over")["state"], "over");
  EXPECT_EQ(status("99.99 dollars: near, 0.01 left")["left"], 0.01);
  EXPECT_EQ(status("purchase at period start counts, at reset not")["spent"], 10.0);
  EXPECT_EQ(status("month in December ends at New Year local")["reset_at"], 1735689600);
  Json off = status("on with amount 0 is off");
  EXPECT_EQ(off["state"], "off");
  EXPECT_EQ(off["pct"], 0);
}

TEST(SpendStatus, MembersInOrderAndTheHideRule) {
  Limit l;
  l.on = true;
  l.amount = 10;
  l.hidden_until = SUN_2230 + 100;
  l.hidden_state = "ok";
  Json s = spend_status(l, {{SUN_2230, 1}}, RATE, SUN_2230);
  EXPECT_EQ(core::write_compact(s),
            R"({"on":true,"amount":10.0,"currency":"usd","period":"month","near_pct":80,"always":false,)"
            R"("period_start":1714521600,"reset_at":1717200000,"spent":1.0,"left":9.0,"over_by":0.0,"pct":10,)"
            R"("state":"ok","hidden_until":1714948300,"usd_rub":82.1386,"tz_min":0,"now":1714948200})");

  struct HideCase {
    std::optional<std::int64_t> until;
    const char* hidden_state;
    double spent;
    bool shown_hidden;
  } cases[] = {
      {SUN_2230 + 1, "near", 8.5, true},  // still near: stays hidden
      {SUN_2230 + 1, "near", 10, false},  // hidden while near, now over: shows again
      {SUN_2230 + 1, "over", 10, true},   // hidden while over: stays hidden
      {SUN_2230 + 1, "ok", 10, true},     // any other state: until the time
      {SUN_2230, "over", 10, false},      // the time has come
      {std::nullopt, "over", 10, false},  // never hidden
  };
  for (const auto& c : cases) {
    Limit h = l;
    h.hidden_until = c.until;
    h.hidden_state = c.hidden_state;
    Json st = spend_status(h, {{SUN_2230, c.spent}}, RATE, SUN_2230);
    EXPECT_EQ(!st["hidden_until"].is_null(), c.shown_hidden) << c.hidden_state << " " << c.spent;
  }
}

TEST(SpendLimitFile, WritesReadsAndSetsDamagedFilesAside) {
  TempDir dir;
  fs::path folder = dir.path() / "offers";
  // Missing: the defaults, nothing written.
  auto missing = load_spend_limit(folder);
  EXPECT_EQ(missing.limit, default_spend_limit());
  EXPECT_FALSE(missing.damaged);
  EXPECT_FALSE(fs::exists(folder));

  Limit l;
  l.on = true;
  l.amount = 12.5;
  l.currency = "rub";
  l.period = "week";
  l.near_pct = 0;
  l.hidden_until = 1714953600;
  l.hidden_state = "near";
  l.tz_min = -180;
  ASSERT_TRUE(save_spend_limit(folder, l));
  EXPECT_EQ(read_file(folder / "spend_limit.json"),
            R"({"on":true,"amount":12.5,"currency":"rub","period":"week","near_pct":0,"always":false,)"
            R"("hidden_until":1714953600,"hidden_state":"near","tz_min":-180})");
  EXPECT_FALSE(fs::exists(folder / "spend_limit.tmp"));
  EXPECT_EQ(load_spend_limit(folder).limit, l);

  // Any order, unknown members passed over, missing ones default.
  auto any = parse_spend_limit(R"({"tz_min":60,"extra":[1],"on":true})");
  ASSERT_TRUE(any);
  EXPECT_TRUE(any->on);
  EXPECT_EQ(any->tz_min, 60);
  EXPECT_EQ(any->amount, 100.0);

  for (const char* bad :
       {R"({"on":1})", R"({"amount":"5"})", R"({"near_pct":-1})", R"({"near_pct":4294967296})",
        R"({"hidden_until":1.5})", R"({"tz_min":1.0})", R"({"on":true} x)", "[]", "", R"({"on":true,"on":false})"}) {
    EXPECT_FALSE(parse_spend_limit(bad)) << bad;
  }

  // A damaged file reads as the defaults and is kept beside at the first save.
  write_file(folder / "spend_limit.json", R"({"on":true,"amount":"lots"})");
  auto damaged = load_spend_limit(folder);
  EXPECT_TRUE(damaged.damaged);
  EXPECT_EQ(damaged.limit, default_spend_limit());
  EXPECT_EQ(read_file(folder / "spend_limit.json"), R"({"on":true,"amount":"lots"})");  // reading changes nothing
  ASSERT_TRUE(save_spend_limit(folder, damaged.limit, damaged.damaged));
  EXPECT_EQ(read_file(folder / "spend_limit.json.bad"), R"({"on":true,"amount":"lots"})");
  EXPECT_EQ(load_spend_limit(folder).limit, default_spend_limit());
  EXPECT_FALSE(load_spend_limit(folder).damaged);
}

TEST(SpendLimitFile, OutOfRangeValuesCountSafelyWithoutRewritingTheFile) {
  struct Case {
    const char* text;
    double amount;  // the amount measured against
    std::int64_t tz;
  } cases[] = {
      {R"({"on":true,"amount":-5})", 100, 0},
      {R"({"on":true,"amount":1e308,"tz_min":-100000})", 1e308, -900},
      {R"({"on":true,"amount":0,"tz_min":9223372036854775807})", 0, 900},
  };
  for (const auto& c : cases) {
    auto l = parse_spend_limit(c.text);
    ASSERT_TRUE(l) << c.text;
    EXPECT_EQ(effective_amount(*l), c.amount) << c.text;
    EXPECT_EQ(effective_tz_min(*l), c.tz) << c.text;
    Json s = spend_status(*l, {{SUN_2230, 1e308}, {SUN_2230, 1e308}}, RATE, SUN_2230);
    EXPECT_EQ(s["tz_min"], c.tz);
    EXPECT_TRUE(s["spent"].is_null()) << "an endless sum is no number";
  }
  // The period arithmetic saturates at the clock's ends.
  EXPECT_EQ(spend_period_window(INT64_MAX, "month", -900).end, INT64_MAX);
  EXPECT_EQ(spend_period_window(INT64_MIN, "week", 900).start, INT64_MIN);
}

TEST(HistoryBookCache, SumsEveryAccountsPurchasesAndRereadsOnlyChangedBooks) {
  TempDir dir;
  fs::path folder = dir.path();
  write_file(folder / "0123456789abcdef.json",
             R"({"v":1,"seen":{},"spend":[{"t":100,"usd":4.99,"kind":"offer"},{"t":200,"usd":9.99,"refunded":true},)"
             R"({"t":300,"usd":1.99,"refunded":false}],"daily":{}})");
  write_file(folder / "fedcba9876543210.json", R"({"spend":[{"t":400,"usd":2}]})");
  write_file(folder / "FEDCBA9876543210.json", R"({"spend":[{"t":500,"usd":50}]})");  // upper case: not a book
  write_file(folder / "settings.json", R"({"spend":[{"t":500,"usd":50}]})");
  write_file(folder / "1111111111111111.json", R"({"spend":[{"t":600}]})");  // damaged: no price
  write_file(folder / "2222222222222222.json", R"({"seen":{}})");            // no purchases yet

  HistoryBookCache cache;
  auto sorted = [](SpendPairs p) {
    std::sort(p.begin(), p.end(), [](auto& a, auto& b) { return a.t < b.t; });
    return p;
  };
  EXPECT_EQ(sorted(cache.sum_period_spend(folder)), (SpendPairs{{100, 4.99}, {300, 1.99}, {400, 2}}));
  EXPECT_EQ(cache.reads(), 4u);
  EXPECT_EQ(sorted(cache.sum_period_spend(folder)).size(), 3u);
  EXPECT_EQ(cache.reads(), 4u) << "unchanged books come from the cache";

  // The offers refresh rewrites a book (a new file renamed into place); the
  // damaged one is mended; the second account is forgotten.
  write_file(folder / "x.tmp", R"({"spend":[{"t":400,"usd":2},{"t":410,"usd":3.5}]})");
  fs::rename(folder / "x.tmp", folder / "fedcba9876543210.json");
  write_file(folder / "1111111111111111.json", R"({"spend":[{"t":600,"usd":0.99}]})");
  fs::remove(folder / "0123456789abcdef.json");
  EXPECT_EQ(sorted(cache.sum_period_spend(folder)), (SpendPairs{{400, 2}, {410, 3.5}, {600, 0.99}}));
  EXPECT_EQ(cache.reads(), 6u);

  EXPECT_TRUE(cache.sum_period_spend(folder / "missing").empty());
}

TEST(BookSpend, ReadsOnlyWhatTheLimitNeeds) {
  struct Case {
    const char* text;
    std::optional<SpendPairs> pairs;
  } cases[] = {
      {R"({})", SpendPairs{}},
      {R"({"spend":[{"t":1,"usd":2,"m":"c:5","c":{"x":[1,2]}}],"other":"x"})", SpendPairs{{1, 2}}},
      {R"({"spend":[{"t":1,"usd":2,"refunded":true}]})", SpendPairs{}},
      {R"({"spend":{}})", std::nullopt},
      {R"({"spend":[{"t":1.5,"usd":2}]})", std::nullopt},
      {R"({"spend":[{"t":1,"usd":"2"}]})", std::nullopt},
      {R"({"spend":[{"t":1,"usd":2,"refunded":0}]})", std::nullopt},
      {R"({"spend":[1]})", std::nullopt},
      {R"([1])", std::nullopt},
      {R"({"spend":[]} trailing)", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_book_spend(c.text), c.pairs) << c.text;
}

}  // namespace
}  // namespace qz::app::limit
