// The drops view: period rows, the compact and full summaries, and drops_get
// through the command dispatcher on stores of realistic size.

#include "src/drops/view.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/calendar.h"
#include "core/notices.h"
#include "src/shell/registry.h"
#include "tests/support/bridge.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::drops {
namespace {

using core::Json;

constexpr std::uint64_t MON = 1'797'206'400'000;  // 2026-12-14 00:00 UTC, a Monday
constexpr std::uint64_t DAY = 86'400'000;

Event event(std::uint64_t t, std::vector<Chest> chests, std::map<std::string, std::int64_t> loot, bool seen = true) {
  return Event{.t = t, .chests = std::move(chests), .loot = std::move(loot), .seen = seen, .via = std::nullopt};
}
Chest cb(const char* diff) { return Chest{.boss = "clan_boss", .diff = diff, .rev = 1, .rank = std::nullopt}; }
Chest hydra(const char* diff) { return Chest{.boss = "hydra", .diff = diff, .rev = 2, .rank = std::nullopt}; }

TEST(DropsPeriods, RowsByPeriodBossAndDifficulty) {
  struct Case {
    const char* name;
    std::vector<Event> events;
    bool by_month;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"two Clan Boss difficulties in one event",
       {event(MON, {cb("ultra"), cb("nightmare")}, {})},
       false,
       {"2026-12-14|clan_boss|mix|2|2|"}},
      {"a reward both bosses give goes to the mix row",
       {event(MON, {cb("ultra"), hydra("hard")}, {{"gear", 3}, {"h6740", 2}})},
       false,
       {"2026-12-14|clan_boss|ultra|1|1|", "2026-12-14|hydra|hard|1|1|h6740:2", "2026-12-14|mix|mix|0|0|@gear:3"}},
      {"a reward none of the bosses gives",
       {event(MON, {cb("hard")}, {{"h9200", 1}})},
       false,
       {"2026-12-14|clan_boss|hard|1|1|", "2026-12-14|mix|mix|0|0|h9200:1"}},
      {"Sunday 23:59 and Monday 00:00: two weeks",
       {event(MON - 60'000, {cb("hard")}, {}), event(MON, {cb("hard")}, {})},
       false,
       {"2026-12-07|clan_boss|hard|1|1|", "2026-12-14|clan_boss|hard|1|1|"}},
      {"... and one month",
       {event(MON - 60'000, {cb("hard")}, {}), event(MON, {cb("hard")}, {})},
       true,
       {"2026-12|clan_boss|hard|2|2|"}},
      {"contents not seen",
       {event(MON, {cb("hard")}, {}, false), event(MON + 1, {cb("hard")}, {{"i1002", 2}, {"i1003", 1}})},
       false,
       {"2026-12-14|clan_boss|hard|2|1|i1002:2,i1003:1"}},
      {"events out of time order add to their own periods' rows, sorted by boss and difficulty",
       {event(MON + DAY, {hydra("hard"), cb("ultra"), hydra("hard")}, {{"h6740", 1}}),
        event(MON - DAY, {cb("hard")}, {{"gear", 1}}), event(MON + 2 * DAY, {cb("hard")}, {{"i1002", 4}}),
        event(MON + DAY + 1, {hydra("hard")}, {{"h6740", 2}}), event(MON - 2 * DAY, {cb("hard")}, {}, false)},
       false,
       {"2026-12-07|clan_boss|hard|2|1|@gear:1", "2026-12-14|clan_boss|hard|1|1|i1002:4",
        "2026-12-14|clan_boss|ultra|1|1|", "2026-12-14|hydra|hard|3|3|h6740:3"}},
      {"separators in names are replaced",
       {event(MON, {Chest{.boss = "clan_boss", .diff = "a|b,c:d", .rev = 1, .rank = std::nullopt}}, {})},
       false,
       {"2026-12-14|clan_boss|a_b_c_d|1|1|"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drops_periods(c.events, c.by_month), c.want);
  }
}

Store weeks_of_events(int weeks) {
  Store s;
  s.t0 = MON - static_cast<std::uint64_t>(weeks) * 7 * DAY;
  for (int w = weeks; w >= 1; --w)
    s.events.push_back(event(MON - static_cast<std::uint64_t>(w) * 7 * DAY + DAY, {cb("ultra")}, {{"gear", 1}}));
  return s;
}

TEST(DropsSummary, CompactKeepsTheNewestPeriodsAndRecentItems) {
  Store s = weeks_of_events(30);
  Json compact = drops_json(s, true, 26, 3, 60);
  ASSERT_EQ(compact.at("weeks").size(), 26u);
  EXPECT_EQ(compact.at("weeks")[0].get<std::string>().substr(0, 10),
            core::week_start_day(core::format_day(s.events[4].t)));
  EXPECT_EQ(compact.at("months").size(), 3u);
  EXPECT_EQ(drops_json(weeks_of_events(20), true, 26, 12, 0).at("weeks").size(), 20u);
  // The full form keeps every row.
  EXPECT_EQ(drops_json(s, false, 1, 1, 0).at("weeks").size(), 30u);

  Store five = weeks_of_events(5);
  five.events[4].via = "routine";
  five.events[4].chests[0].rank = 3;
  Json full = drops_json(five, false, 0, 0, 60);
  ASSERT_EQ(full.at("recent").size(), 5u);
  EXPECT_EQ(full.at("recent")[0],
            Json::parse(R"({"t":)" + std::to_string(five.events[4].t) +
                        R"(,"chests":[{"boss":"clan_boss","diff":"ultra","rev":1,"rank":3}],"loot":{"@gear":1},)"
                        R"("seen":true,"via":"routine"})"));
  EXPECT_EQ(full.at("recent")[1].contains("via"), false);
  EXPECT_EQ(drops_json(five, true, 26, 12, 60).at("recent")[0],
            std::to_string(five.events[4].t) + "|clan_boss:ultra|1|routine|@gear:1");
  EXPECT_EQ(drops_json(five, false, 0, 0, 0).at("recent"), Json::array());
  EXPECT_EQ(full.at("chests"), 5);
  EXPECT_EQ(full.at("level"), nullptr);
  EXPECT_EQ(full.at("last_t"), nullptr);
}

const std::string A = "0123456789abcdef";
const std::string B = "fedcba9876543210";

struct Fixture {
  test::TempDir dir;
  std::filesystem::path folder = dir.path() / "drops";
  Drops drops{DropsEnv{.folder = [this] { return std::optional(folder); }, .error_line = [](std::string_view) {}}};
  test::TableBridge bridge;
  Fixture() {
    // The program's registration of drops_get, over this test's drop state.
    bridge.table->add({
        .name = "drops_get",
        .mode = shell::Mode::Async,
        .access = shell::Access::Pages,
        .handler = [this](const shell::Call& call) -> shell::Answer {
          const Json* ak = call.args.is_object() ? core::find_member(call.args, "ak") : nullptr;
          return drops_get_task(drops, ak && ak->is_string() ? std::optional(ak->get<std::string>()) : std::nullopt);
        },
    });
    bridge.open();
  }
  Json ask(const std::string& args = "{}") {
    return Json::parse(*bridge.ask("drops_get", test::args_of(args.c_str())));
  }
};

// A year of claiming: some 1,500 chest events.
Store year_of_chests() {
  Store s;
  s.v = 1;
  s.t0 = MON - 400 * DAY;
  s.level = 70;
  for (std::uint64_t d = 0; d < 400; ++d) {
    const std::uint64_t t = s.t0 + d * DAY + 11 * 3'600'000;
    s.events.push_back(event(t, {cb("ultra")}, {{"i1002", 1}, {"gear", 2}, {"slv", 100000}}));
    s.events.push_back(event(t + 60'000, {cb("nightmare")}, {{"p101", 1}}));
    if (d % 7 == 0) s.events.push_back(event(t + 120'000, {hydra("brutal"), hydra("hard")}, {{"h6740", 3}}));
    if (d % 2 == 0) s.events.push_back(event(t + 180'000, {cb("hard")}, {}, false));
  }
  return s;
}

TEST(DropsGet, ChoosesTheStoreAndAnswersItsSummary) {
  Fixture f;
  EXPECT_EQ(f.ask(), Json::parse(R"({"ok":true,"empty":true,"weeks":[],"months":[],"recent":[],"accounts":[]})"));

  ASSERT_TRUE(write_drop_store_file(f.folder, A, year_of_chests()));
  Json a = f.ask();  // nothing held: the file written last
  EXPECT_EQ(a.at("ak"), A);
  EXPECT_EQ(a.at("recent").size(), 60u);
  EXPECT_EQ(a.at("empty"), false);
  EXPECT_EQ(a.at("watching"), false);
  EXPECT_EQ(a.at("level"), 70);
  EXPECT_GE(a.at("weeks").size(), 57u * 3);
  EXPECT_EQ(a.at("accounts"), Json::parse(R"([{"ak":")" + A + R"(","level":70,"chests":1058}])"));
  std::vector<std::string> members;
  for (const auto& [k, v] : a.items()) members.push_back(k);
  EXPECT_EQ(members, (std::vector<std::string>{"weeks", "months", "recent", "t0", "level", "last_t", "chests",
                                               "accounts", "ok", "ak", "empty", "watching"}));

  // Another account without a file: its empty summary.
  Json b = f.ask(R"({"ak":"fedcba9876543210"})");
  EXPECT_EQ(b, Json::parse(R"({"weeks":[],"months":[],"recent":[],"t0":0,"level":null,"last_t":null,"chests":0,)"
                           R"("accounts":[{"ak":")" +
                           A +
                           R"(","level":70,"chests":1058}],"ok":true,)"
                           R"("ak":"fedcba9876543210","empty":true,"watching":false})"));
  // A key of another shape: as without a key.
  EXPECT_EQ(f.ask(R"({"ak":"../../x"})").at("ak"), A);

  // The account being recorded: its store in memory, unsaved changes included.
  {
    auto locked = f.drops.lock();
    locked->account = B;
    Store held;
    Snap seen_now;
    seen_now.t = MON;
    held.last = seen_now;
    held.events.push_back(event(MON, {hydra("hard")}, {{"h6740", 1}}));
    locked->store = held;
  }
  Json rec = f.ask();
  EXPECT_EQ(rec.at("ak"), B);
  EXPECT_EQ(rec.at("watching"), true);
  EXPECT_EQ(rec.at("last_t"), MON);
  EXPECT_EQ(rec.at("weeks"), Json::parse(R"(["2026-12-14|hydra|hard|1|1|h6740:1"])"));
  EXPECT_EQ(rec.at("accounts").size(), 2u);
  EXPECT_EQ(f.ask(R"({"ak":")" + A + R"("})").at("ak"), A);
}

TEST(DropsGet, AnUnreadableStoreIsNotAnsweredAsEmpty) {
  Fixture f;
  std::filesystem::create_directories(f.folder / (A + ".json"));  // a folder where the file should be
  Json answer = f.ask(R"({"ak":"0123456789abcdef"})");
  EXPECT_EQ(answer.at("ok"), false);
  EXPECT_TRUE(answer.at("error").get<std::string>().starts_with("drops: "));
}

// Holds `key` as the account being recorded, so that drops_get answers it
// from memory and every file of the folder is only listed.
void hold_empty(Drops& drops, const std::string& key) {
  auto locked = drops.lock();
  locked->account = key;
  locked->store = Store{};
}

// While it lives, another process holds a write lease on the file: an open
// of it that must not block fails at once ("Resource temporarily
// unavailable"), and nothing about the file changes.
class LeasedFile {
 public:
  explicit LeasedFile(const std::filesystem::path& file) {
    if (::pipe(ready_) != 0 || ::pipe(release_) != 0) return;
    child_ = ::fork();
    if (child_ == 0) {
      ::signal(SIGIO, SIG_IGN);  // the lease breaker's knock
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      const char ok = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? '1' : '0';
      (void)!::write(ready_[1], &ok, 1);
      char byte;
      (void)!::read(release_[0], &byte, 1);
      ::_exit(0);
    }
    char ok = '0';
    held_ = child_ > 0 && ::read(ready_[0], &ok, 1) == 1 && ok == '1';
  }
  ~LeasedFile() {
    if (child_ > 0) {
      (void)!::write(release_[1], "x", 1);
      ::waitpid(child_, nullptr, 0);
    }
    for (int fd : {ready_[0], ready_[1], release_[0], release_[1]})
      if (fd >= 0) ::close(fd);
  }
  bool held() const { return held_; }

 private:
  int ready_[2] = {-1, -1};
  int release_[2] = {-1, -1};
  pid_t child_ = -1;
  bool held_ = false;
};

std::int64_t changed_ns(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return -1;
  return static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
}

// The accounts list parses a file again whenever the last look may not be
// what is there now: after a read that failed, and after an edit in place of
// the same size whose last-write time was set back.
TEST(DropsGet, TheAccountsListKeepsNoFailedReadAndSeesAnEditWithItsTimeSetBack) {
  Fixture f;
  hold_empty(f.drops, B);
  Store one;
  one.level = 10;
  one.events.push_back(event(MON, {cb("hard")}, {}));
  ASSERT_TRUE(write_drop_store_file(f.folder, A, one));
  const std::filesystem::path file = f.folder / (A + ".json");
  auto listed = [&] { return drops_get_task(f.drops, B).at("accounts").dump(); };
  auto level = [&](int n) { return R"([{"ak":")" + A + R"(","level":)" + std::to_string(n) + R"(,"chests":1}])"; };

  {
    // The file cannot be opened at this look: not listed this time.
    LeasedFile leased(file);
    ASSERT_TRUE(leased.held());
    EXPECT_EQ(listed(), "[]");
  }
  EXPECT_EQ(listed(), level(10));

  // Edited in place to a text of the same size, its last-write time set back.
  Store other = one;
  other.level = 11;
  const std::string text = write_drop_store(other);
  ASSERT_EQ(text.size(), std::filesystem::file_size(file));
  const auto written = std::filesystem::last_write_time(file);
  const std::int64_t listed_change = changed_ns(file);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
  std::filesystem::last_write_time(file, written);
  // Any change moves the change time; on a coarse clock it may take the
  // next tick to differ from the one listed.
  for (int i = 0; i < 10'000'000 && changed_ns(file) == listed_change; ++i) ::chmod(file.c_str(), 0644);
  ASSERT_NE(changed_ns(file), listed_change);
  ASSERT_EQ(std::filesystem::last_write_time(file), written);
  EXPECT_EQ(listed(), level(11));
}

// Files of other accounts that cannot be used are told once each, and left
// as they are (the damaged one is set aside when its account is recorded or
// shown).
TEST(DropsGet, ListedFilesThatCannotBeUsedAreToldOnceAndLeftAsTheyAre) {
  Fixture f;
  hold_empty(f.drops, B);
  const std::filesystem::path damaged = f.folder / (A + ".json");
  const std::filesystem::path folder = f.folder / "00000000000c0003.json";
  ASSERT_TRUE(test::write_file(damaged, R"({"v":1,"events":[{"t":1,"chests":[{"boss":"hydra"}]}]})"));
  std::filesystem::create_directories(folder);
  const std::size_t before = core::notices().all().size();
  for (int look = 0; look < 3; ++look) EXPECT_EQ(drops_get_task(f.drops, B).at("accounts").dump(), "[]");
  const auto all = core::notices().all();
  ASSERT_EQ(all.size(), before + 2);
  std::map<std::string, core::NoticeKind> told;
  for (std::size_t i = before; i < all.size(); ++i) told[all[i].path.filename().string()] = all[i].kind;
  EXPECT_EQ(told, (std::map<std::string, core::NoticeKind>{{A + ".json", core::NoticeKind::LeftInPlace},
                                                           {"00000000000c0003.json", core::NoticeKind::Unreadable}}));
  EXPECT_EQ(test::read_file(damaged), R"({"v":1,"events":[{"t":1,"chests":[{"boss":"hydra"}]}]})");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
}

// The chosen account's damaged store is set aside when drops_get reads it,
// and told once as what happened to it: set aside, under the name of its
// copy; never first as left in place by the accounts list of the same answer.
TEST(DropsGet, AChosenDamagedStoreIsToldOnceAsSetAside) {
  Fixture f;
  const std::filesystem::path file = f.folder / (A + ".json");
  const std::string damaged = R"({"v":1,"events":[{"t":1,"chests":[{"boss":"hydra"}]}]})";
  ASSERT_TRUE(test::write_file(file, damaged));
  const std::size_t before = core::notices().all().size();
  const Json answer = f.ask(R"({"ak":")" + A + R"("})");
  EXPECT_EQ(answer.at("ok"), false);
  const std::string error = answer.at("error").get<std::string>();
  EXPECT_TRUE(error.starts_with("drops: the store of " + A + " was damaged and is kept as ")) << error;
  const auto all = core::notices().all();
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back().kind, core::NoticeKind::Damaged);
  EXPECT_EQ(all.back().path, file);
  ASSERT_FALSE(all.back().kept.empty());
  EXPECT_NE(error.find(all.back().kept.filename().string()), std::string::npos) << error;
  EXPECT_EQ(test::read_file(all.back().kept), damaged);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace qz::app::drops
