// Content keys and resets: the reset clock and boss cycles against Python's
// datetime and calendar, and the recorder of the day's key records.

#include "src/content/keys.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/calendar.h"
#include "tests/content/test_times.h"
#include "tests/support/fake_clock.h"
#include "tests/support/require_tools.h"
#include "tests/support/subprocess.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

using test_times::AK;
using test_times::H;
using test_times::MIN;

std::string opt_text(std::optional<std::uint64_t> v) { return v ? std::to_string(*v) : "none"; }

// The instants checked: each boundary of the Parts' cases, then every hour
// (and a millisecond on each side of it) over three weeks around the Hydra
// epoch, the Chimera epoch and a recent date.
std::vector<std::uint64_t> instants() {
  std::vector<std::uint64_t> out = {HYDRA_EPOCH_MS - 1, HYDRA_EPOCH_MS, HYDRA_EPOCH_MS + 1, CHIMERA_EPOCH_MS - 1,
                                    CHIMERA_EPOCH_MS, CHIMERA_EPOCH_MS + 1,
                                    // the Chimera's down day of its first week, and its edges
                                    CHIMERA_EPOCH_MS + CHIMERA_ACTIVE_MS - 1, CHIMERA_EPOCH_MS + CHIMERA_ACTIVE_MS,
                                    CHIMERA_EPOCH_MS + WEEK_MS - 1, CHIMERA_EPOCH_MS + WEEK_MS,
                                    // 10:00 UTC on 2026-12-14, and midnight
                                    1'797'242'400'000 - 1, 1'797'242'400'000, 1'797'206'400'000 - 1, 1'797'206'400'000,
                                    0, 1, DAY_MS};
  for (std::uint64_t centre : {HYDRA_EPOCH_MS, CHIMERA_EPOCH_MS, std::uint64_t{1'797'242'400'000}}) {
    for (std::uint64_t t = centre - 10 * DAY_MS; t <= centre + 11 * DAY_MS; t += H) {
      out.push_back(t - 1);
      out.push_back(t);
      out.push_back(t + 1);
    }
  }
  // The Chimera's 11:30 turns fall on half hours.
  for (std::uint64_t t = CHIMERA_EPOCH_MS - 2 * WEEK_MS; t <= CHIMERA_EPOCH_MS + 6 * WEEK_MS; t += DAY_MS) {
    out.push_back(t - 1);
    out.push_back(t);
  }
  return out;
}

TEST(ContentResets, AgreeWithPythonDatetime) {
  QZ_REQUIRE_TOOLS("python3");
  const auto times = instants();
  std::string input;
  for (auto t : times) input += std::to_string(t) + "\n";
  // The reset rules written with datetime objects: days and weeks as
  // calendar steps, the epochs as dates, converted back with calendar.timegm.
  const char* script = R"(
import sys, calendar, datetime as d
U = d.timezone.utc
def ms(x): return calendar.timegm(x.utctimetuple()) * 1000 + x.microsecond // 1000
HY = d.datetime(2021, 12, 8, 8, 0, tzinfo=U)
CH = d.datetime(2024, 12, 5, 11, 30, tzinfo=U)
W = d.timedelta(weeks=1)
for line in sys.stdin.read().split():
  t = int(line)
  now = d.datetime(1970, 1, 1, tzinfo=U) + d.timedelta(milliseconds=t)
  today = d.datetime.combine(now.date(), d.time(0), tzinfo=U)
  ten = today + d.timedelta(hours=10)
  cb = ten if ten > now else ten + d.timedelta(days=1)
  daily = today + d.timedelta(days=1)
  hy = HY if now < HY else HY + ((now - HY) // W + 1) * W
  hy_start = HY - W if now < HY else HY + ((now - HY) // W) * W
  if now < CH:
    ch, ch_start, phase = CH, None, "downtime"
  else:
    w = CH + ((now - CH) // W) * W
    open_until = w + d.timedelta(days=6)
    ch = open_until if now < open_until else w + W
    ch_start = w
    phase = "active" if now < open_until else "downtime"
  cb_start = ten if now >= ten else ten - d.timedelta(days=1)
  f = lambda x: "none" if x is None else str(ms(x))
  print(f(cb), f(daily), f(hy), f(ch), phase, f(cb_start), f(hy_start), f(ch_start))
)";
  auto r = test::run_process({"python3", "-c", script}, input);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  for (auto t : times) {
    std::string cb, daily, hydra, chimera, phase, cb_start, hydra_start, chimera_start;
    ASSERT_TRUE(lines >> cb >> daily >> hydra >> chimera >> phase >> cb_start >> hydra_start >> chimera_start);
    SCOPED_TRACE(t);
    EXPECT_EQ(opt_text(next_reset_at(ResetKind::ClanBoss, t)), cb);
    EXPECT_EQ(opt_text(next_reset_at(ResetKind::Daily, t)), daily);
    EXPECT_EQ(opt_text(next_reset_at(ResetKind::Hydra, t)), hydra);
    EXPECT_EQ(opt_text(next_reset_at(ResetKind::Chimera, t)), chimera);
    EXPECT_EQ(next_reset_at(ResetKind::NoReset, t), std::nullopt);
    EXPECT_EQ(chimera_phase(t), phase);
    // Before the first 10:00 UTC there is none: the day before 1970 counts as 0.
    if (t >= CLAN_BOSS_RESET_MS) {
      EXPECT_EQ(opt_text(content_cycle_start("clan_boss", t)), cb_start);
    }
    EXPECT_EQ(opt_text(content_cycle_start("hydra", t)), hydra_start);
    EXPECT_EQ(opt_text(content_cycle_start("chimera", t)), chimera_start);
    EXPECT_EQ(content_cycle_start("arena", t), std::nullopt);
  }
}

TEST(ContentResets, BoundaryCases) {
  const std::uint64_t ten = 1'797'242'400'000;  // 2026-12-14 10:00 UTC
  EXPECT_EQ(next_reset_at(ResetKind::ClanBoss, ten - 1), ten);
  EXPECT_EQ(next_reset_at(ResetKind::ClanBoss, ten), ten + DAY_MS);
  EXPECT_EQ(next_reset_at(ResetKind::Hydra, HYDRA_EPOCH_MS), HYDRA_EPOCH_MS + WEEK_MS);
  EXPECT_EQ(next_reset_at(ResetKind::Hydra, HYDRA_EPOCH_MS - 1), HYDRA_EPOCH_MS);
  const std::uint64_t w = CHIMERA_EPOCH_MS + 5 * WEEK_MS;
  EXPECT_EQ(chimera_phase(w + 518'399'999), "active");
  EXPECT_EQ(next_reset_at(ResetKind::Chimera, w + 518'399'999), w + 518'400'000);
  EXPECT_EQ(chimera_phase(w + 518'400'000), "downtime");
  EXPECT_EQ(next_reset_at(ResetKind::Chimera, w + 518'400'000), w + WEEK_MS);
  EXPECT_EQ(content_cycle_start("hydra", HYDRA_EPOCH_MS - 1), 1'638'345'600'000u);
  EXPECT_EQ(content_cycle_start("chimera", CHIMERA_EPOCH_MS - 1), std::nullopt);
}

const ContentKey& key_row(std::string_view id) {
  for (const auto& k : content_keys())
    if (k.id == id) return k;
  throw std::runtime_error("no key");
}

TEST(ContentKeys, TableAndCounterSums) {
  ASSERT_EQ(content_keys().size(), 19u);
  EXPECT_EQ(content_keys().front().id, "cb");
  EXPECT_EQ(content_keys().back().id, "auto_battle");
  EXPECT_EQ(key_row("fw").counters.size(), 16u);

  struct Case {
    const char* resources;
    const char* key;
    std::optional<std::int64_t> want;
  };
  const Case cases[] = {
      {R"({"fw_keys_orcs":2,"fw_keys_dwarves":0,"fw_keys_lizardmen":5})", "fw", 7},
      {R"({"cb_keys":1})", "fw", std::nullopt},  // all 16 missing
      {R"({"cb_keys":-4})", "cb", 0},            // present, counted 0
      {R"({"cb_keys":2.5})", "cb", std::nullopt},
      {R"({"cb_keys":"3"})", "cb", std::nullopt},
      {R"({"cb_keys":18446744073709551615})", "cb", std::nullopt},                          // above the signed range
      {R"({"fw_keys_orcs":9223372036854775807,"fw_keys_dwarves":1})", "fw", std::nullopt},  // the sum overflows
      {R"({"fw_keys_orcs":9223372036854775807,"fw_keys_dwarves":-1})", "fw", 9223372036854775807},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resources);
    auto got = sum_key_counters(Json::parse(c.resources), key_row(c.key));
    if (!c.want) {
      EXPECT_EQ(got, std::nullopt);
    } else {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->first, c.key);
      EXPECT_EQ(got->second, *c.want);
    }
  }
}

Json counters(std::int64_t cb, const char* extra = "") {
  return Json::parse(std::string(R"({"account":{"level":61},"resources":{"cb_keys":)") + std::to_string(cb) + "}" +
                     extra + "}");
}

struct KeyRecorder {
  test::TempDir dir;
  test::FakeClock clock;
  std::vector<std::string> lines;
  ContentStore store{{.folder = [this] { return std::optional(dir.path() / "content"); },
                      .clock = &clock,
                      .error_line = [this](std::string_view l) { lines.emplace_back(l); }}};
  ContentState state() {
    auto locked = store.lock();
    return *locked->state;
  }
};

TEST(ContentKeys, FirstSpentAndGainedWithTheStaleRule) {
  const std::uint64_t t = 1'797'206'400'000 + 8 * H;  // 2026-12-14 08:00 UTC
  {
    KeyRecorder r;
    record_content_keys(r.store, AK, counters(5), t);
    record_content_keys(r.store, AK, counters(3), t + 10 * MIN);
    record_content_keys(r.store, AK, counters(4), t + 20 * MIN);
    ContentState s = r.state();
    EXPECT_EQ(s.days.at("2026-12-14").keys.at("cb"), (KeyDay{5, 2, 1}));
    EXPECT_EQ(s.last_keys.at("cb"), 4);
    EXPECT_EQ(s.t0, t);
    EXPECT_EQ(s.v, 1u);
    EXPECT_EQ(s.level, 61);
  }
  {
    KeyRecorder r;
    record_content_keys(r.store, AK, counters(5), t);
    record_content_keys(r.store, AK, counters(3), t + 10 * MIN);
    record_content_keys(r.store, AK, counters(4), t + 41 * MIN);  // 31 min after the second: stale
    ContentState s = r.state();
    EXPECT_EQ(s.days.at("2026-12-14").keys.at("cb"), (KeyDay{5, 2, 0}));
    EXPECT_EQ(s.last_keys.at("cb"), 4);
    EXPECT_EQ(s.last_t, t + 41 * MIN);
  }
  {
    // Movements across midnight count in neither day; the new day starts from its first read.
    KeyRecorder r;
    record_content_keys(r.store, AK, counters(5), t + 15 * H + 50 * MIN);
    record_content_keys(r.store, AK, counters(2), t + 16 * H + 5 * MIN);
    ContentState s = r.state();
    EXPECT_EQ(s.days.at("2026-12-14").keys.at("cb"), (KeyDay{5, 0, 0}));
    EXPECT_EQ(s.days.at("2026-12-15").keys.at("cb"), (KeyDay{2, 0, 0}));
  }
  {
    // A spend so large that the day's sum cannot hold it drops that value only.
    KeyRecorder r;
    record_content_keys(r.store, AK, counters(9223372036854775807), t);
    record_content_keys(r.store, AK, counters(-5), t + MIN);  // counted 0: spent the whole stock
    record_content_keys(r.store, AK, counters(9223372036854775807), t + 2 * MIN);
    record_content_keys(r.store, AK, counters(0), t + 3 * MIN);  // the spent sum would overflow
    ContentState s = r.state();
    EXPECT_EQ(s.days.at("2026-12-14").keys.at("cb"),
              (KeyDay{9223372036854775807, 9223372036854775807, 9223372036854775807}));
  }
}

TEST(ContentKeys, UnusableCountersClanValuesAndLevel) {
  KeyRecorder r;
  const std::uint64_t t = 1'797'206'400'000 + 8 * H;
  record_content_keys(r.store, AK, Json::parse(R"({"resources":{}})"), t);
  EXPECT_EQ(write_content_state(r.state()).find(R"("days":{"2026-12-14":{}})") != std::string::npos, true);
  EXPECT_EQ(r.state().last_t, 0u);

  record_content_keys(r.store, AK, Json::parse(R"({"resources":{"cb_keys":2},"stats":{"clan":{"hydra_max":9}}})"),
                      t + MIN);
  EXPECT_EQ(r.state().clan, Json::parse(R"({"cb":{"max":null,"current":null},"hydra":{"max":9,"current":null},)"
                                        R"("chimera":{"max":null,"current":null}})"));
  // None of the six values: the clan values stay; an error part changes no count.
  record_content_keys(r.store, AK,
                      Json::parse(R"({"resources":{"error":"x","cb_keys":0},"stats":{"clan":{"cb_max":1.5}},)"
                                  R"("account":{"level":"70"}})"),
                      t + 2 * MIN);
  ContentState s = r.state();
  EXPECT_EQ(s.clan.at("hydra").at("max"), 9);
  EXPECT_EQ(s.last_keys.at("cb"), 2);
  EXPECT_EQ(s.last_t, t + MIN);
  EXPECT_EQ(s.level, std::nullopt);
}

TEST(ContentKeys, SavesEveryFiveMinutesAndBacksOffAfterAFailure) {
  KeyRecorder r;
  const std::uint64_t t = 1'797'206'400'000 + 8 * H;
  const auto file = r.dir.path() / "content" / (AK + ".json");
  record_content_keys(r.store, AK, counters(5), t);
  ASSERT_TRUE(std::filesystem::exists(file));  // the first recording saves
  std::filesystem::remove(file);
  r.clock.advance(std::chrono::seconds(299));
  record_content_keys(r.store, AK, counters(4), t + 299'000);
  EXPECT_FALSE(std::filesystem::exists(file));
  r.clock.advance(std::chrono::seconds(1));
  record_content_keys(r.store, AK, counters(3), t + 300'000);
  ASSERT_TRUE(std::filesystem::exists(file));

  // The folder turns into a file: saves fail, one line, retried no sooner than 30 s.
  std::filesystem::remove_all(r.dir.path() / "content");
  std::filesystem::create_directories(r.dir.path());
  { std::ofstream(r.dir.path() / "content") << "x"; }
  r.clock.advance(std::chrono::seconds(300));
  record_content_keys(r.store, AK, counters(2), t + 600'000);
  EXPECT_EQ(r.lines.size(), 1u);
  auto fail_at = r.store.lock()->last_fail;
  r.clock.advance(std::chrono::seconds(29));
  record_content_keys(r.store, AK, counters(2), t + 629'000);
  EXPECT_EQ(r.store.lock()->last_fail, fail_at);  // not tried
  r.clock.advance(std::chrono::seconds(1));
  std::filesystem::remove(r.dir.path() / "content");
  record_content_keys(r.store, AK, counters(2), t + 630'000);  // owed: tried and written
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(r.store.lock()->last_error);
}

}  // namespace
}  // namespace qz::app::content
