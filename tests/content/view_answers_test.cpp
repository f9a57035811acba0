// Whole answers of content_get and content_history, text for text, over fixed
// store files: every shape of stage (each boss, an unknown kind, ids that are
// not plain numbers, escaped texts), days inside and outside the windows,
// sums that saturate, members in any order and unknown ones, a year of play,
// and damaged files (set aside at the first look, a fresh state after it).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/digest.h"
#include "src/content/commands.h"
#include "src/content/keys.h"
#include "src/content/store.h"
#include "src/content/view.h"
#include "tests/content/test_times.h"
#include "tests/support/bridge.h"
#include "tests/support/fake_clock.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace qz::app::content {
namespace {

using test_times::AK;
using test_times::DAY0;
using test_times::H;

// Wednesday 2026-12-16 11:30 UTC: the Clan Boss cycle began at 10:00, the
// Hydra's at 08:00, and the Chimera's week (from Thursday 2026-12-10 11:30)
// turns to its down day at this very millisecond.
constexpr std::uint64_t ANSWER_NOW = DAY0 + 2 * 86'400'000ull + 11 * H + 30 * 60'000ull;

// Stages of every shape, days in two weeks and before them, first + gained
// beyond the 64-bit range, escaped texts, members out of order and unknown
// members (their values strict JSON all the same).
constexpr const char* RICH_STORE =
    R"({"extra":{"a":[1,{"b":null}],"c":"\u00e9"},"level":61,"last_keys":{"cb":2,)"
    R"("hydra":3,"chimera":1,"arena":10,"tag":9,"live":40,"fw":0,"zzz":5,)"
    R"("doom_gold":-2},"last_t":1797418800000,"t0":1796000000000,"v":1,)"
    R"("clan":{"cb":{"max":4,"current":2},"hydra":{"max":null,"current":1.5},)"
    R"("chimera":{"max":-1,"current":null}},"fights":["f\"1","f2"],)"
    R"("stages":{)"
    R"("4019024":{"kind":"clan_boss","diff":"ul\u0074ra","best":900,"last":800,)"
    R"("hits":3,"last_at":1797416000000,"recent":[1,2,3,4,5,6,7,8,9,10],)"
    R"("cyc_start":1797415200000,"cyc_best":850},)"
    R"("4019017":{"cyc_best":70,"cyc_start":1797328800000,"kind":"clan_boss",)"
    R"("diff":"nightmare","best":75,"last":70,"hits":1,"last_at":1797330000000},)"
    R"("8039003":{"kind":"hydra","diff":"brutal","best":5000,"last":4000,"hits":2,)"
    R"("last_at":1797416000000,"recent":[4000],"cyc_start":1797408000000,"cyc_best":4000},)"
    R"("13019004":{"kind":"chimera","diff":"brutal","best":12,"last":12,"hits":1,)"
    R"("last_at":1797000000000,"recent":[],"cyc_start":1796902200000,"cyc_best":12},)"
    R"("x12":{"kind":"clan_boss","best":1,"last_at":1797416000000},)"
    R"("+4019001":{"kind":"clan_boss","diff":"easy","best":2,"last_at":1797100000000},)"
    R"("-5":{"kind":"clan_boss","diff":null,"best":3,"last_at":1797100000001},)"
    R"("123":{"kind":"clan_boss","best":4,"last_at":1797100000002},)"
    R"("999":{"kind":"arena","best":5,"last_at":1797420000000},)"
    R"("4019018":{"kind":"hydra","best":6,"last_at":1797100000003},)"
    R"("801":{"kind":"clan_boss","diff":"unknown","best":7,"last_at":1797100000004}},)"
    R"("days":{)"
    R"("2026-11-30":{"keys":{"cb":[1,1,1]},"hits":{"clan_boss":9}},)"
    R"("2026-12-09":{"hits":{"hydra":1}},)"
    R"("2026-12-10":{},)"
    R"("2026-12-12":{"keys":{"cb":[4,3,0],"hydra":[3,1,2]},"hits":{"clan_boss":3}},)"
    R"("2026-12-14":{"hits":{"clan_boss":4294967295,"chimera":1},)"
    R"("keys":{"cb":[9223372036854775807,1,5],"arena":[-3,0,-9223372036854775808]}},)"
    R"("2026-12-15":{"keys":{"cb":[9223372036854775807,9223372036854775807,0]},)"
    R"("hits":{"clan_boss":2}},)"
    R"("2026-12-16":{"keys":{"cb":[2,0,0],"zzz":[1,2,3]},"hits":{"clan_boss":1}}}})";

// A store of 400 days and 40 stages, as a year of play leaves it.
ContentState a_year_of_play() {
  ContentState s;
  s.v = 1;
  s.t0 = ANSWER_NOW - 399 * 86'400'000ull;
  for (std::uint64_t d = 0; d < 400; ++d) {
    ContentDay& day = s.days[core::format_day(s.t0 + d * 86'400'000ull)];
    for (const auto& key : content_keys())
      day.keys[std::string(key.id)] = {static_cast<std::int64_t>(d % 7), static_cast<std::int64_t>(d % 3), 1};
    day.hits["clan_boss"] = 3;
    if (d % 2) day.hits["hydra"] = 1;
  }
  for (int i = 1; i <= 24; ++i)
    s.stages[std::to_string(4019000 + i)] = Stage{.kind = "clan_boss",
                                                  .diff = "ultra",
                                                  .best = 1000 * i,
                                                  .last = i,
                                                  .hits = 1,
                                                  .last_at = s.t0 + static_cast<std::uint64_t>(i % 5),
                                                  .recent = {i, 2 * i},
                                                  .cyc_start = 1797415200000,
                                                  .cyc_best = 3 * i};
  for (int i = 1; i <= 16; ++i)
    s.stages[std::to_string((801 + (i - 1) / 4) * 10000 + 9000 + 1 + (i - 1) % 4)] =
        Stage{.kind = "hydra", .best = i, .hits = 1, .last_at = ANSWER_NOW};
  s.last_t = ANSWER_NOW - 3 * H;
  for (const auto& key : content_keys()) s.last_keys[std::string(key.id)] = 1;
  s.clan = Json::parse(
      R"({"cb":{"max":5,"current":4},"hydra":{"max":3,"current":3},"chimera":{"max":null,"current":null}})");
  s.level = 88;
  s.fights = {"a", "b", "c"};
  return s;
}

struct AnswerFixture {
  test::TempDir dir;
  test::FakeClock clock{static_cast<double>(ANSWER_NOW) / 1000.0};
  ContentStore store{{.folder = [this] { return std::optional(dir.path() / "content"); },
                      .clock = &clock,
                      .error_line = [](std::string_view) {}}};
  std::optional<Json> game;
  test::TableBridge bridge;
  AnswerFixture() {
    register_content_commands(
        *bridge.table,
        {.store = &store, .poll = [this] { return game; }, .now_ms = [this] { return clock.wall_ms(); }});
    bridge.open();
  }
  std::string ask(const char* command, const std::string& args) {
    auto reply = bridge.ask(command, test::args_of(args.c_str()));
    return reply ? *reply : "rejected: " + reply.error();
  }
};

struct AnswerAsk {
  const char* command;
  std::string args;
  // The whole answer; or, for a long one, its length and SHA-256.
  std::string answer;
};

void check_answers(AnswerFixture& f, const std::vector<AnswerAsk>& asks) {
  for (const auto& a : asks) {
    SCOPED_TRACE(std::string(a.command) + " " + a.args);
    const std::string got = f.ask(a.command, a.args);
    if (a.answer.starts_with("sha256 ")) {
      EXPECT_EQ("sha256 " + std::to_string(got.size()) + " " + core::sha256_hex(got), a.answer);
    } else {
      EXPECT_EQ(got, a.answer);
    }
  }
}

const std::string OTHER_AK = "fedcba9876543210";

TEST(ContentAnswers, RichStoreFile) {
  AnswerFixture f;
  test::write_file(f.dir.path() / "content" / (AK + ".json"), RICH_STORE);
  check_answers(
      f, {
             {"content_get", R"({"ak":")" + AK + R"("})",
              R"({"keys":[{"id":"cb","value":2,"cap":null,"reset_at":1797501600000,"remind":false,"note":""},{"id)"
              R"(":"hydra","value":3,"cap":3,"reset_at":1798012800000,"remind":false,"note":""},{"id":"chimera",")"
              R"(value":1,"cap":2,"reset_at":1797507000000,"remind":false,"note":"","phase":"downtime"},{"id":"fw)"
              R"(","value":0,"cap":null,"reset_at":1797465600000,"remind":false,"note":""},{"id":"doom_gold","val)"
              R"(ue":-2,"cap":null,"reset_at":null,"remind":false,"note":""},{"id":"arena","value":10,"cap":10,"r)"
              R"(eset_at":null,"remind":true,"note":"full"},{"id":"tag","value":9,"cap":10,"reset_at":null,"remin)"
              R"(d":false,"note":""},{"id":"live","value":40,"cap":null,"reset_at":null,"remind":false,"note":""})"
              R"(],"damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":)"
              R"("Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский","en":"Ultra-Nightmare)"
              R"("},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best":900,"last":800,"hits":)"
              R"(3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,"cycle":4000,"kind":"hyd)"
              R"(ra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_names":{"ru":"Невозможн)"
              R"(ый","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"last":4000,"hits":2,"last_)"
              R"(at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка)"
              R"( демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity)"
              R"(_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":[]},{"stage":4019017,"c)"
              R"(ycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"night)"
              R"(mare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"void","affinity_names":{"r)"
              R"(u":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":1797330000000,"recent":[]},{"stage)"
              R"(":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty)"
              R"(":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null,"best":7,"last":0,"hit)"
              R"(s":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kind":"hydra","boss":{"ru")"
              R"(:"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity_names)"
              R"(":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{"stage":123,"cycle":0,"k)"
              R"(ind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty)"
              R"(_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hits":0,"last_at":17971000)"
              R"(00002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":)"
              R"("Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"b)"
              R"(est":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":4019001,"cycle":0,"kind":)"
              R"("clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"easy","difficulty_na)"
              R"(mes":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru":"Тьма","en":"Void"},")"
              R"(best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":13019004,"cycle":12,"kin)"
              R"(d":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal","difficulty_names":{"ru)"
              R"(":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":12,"last":12,"hits":)"
              R"(1,"last_at":1797000000000,"recent":[]}],"clan":{"cb":{"max":4,"current":2},"hydra":{"max":null,")"
              R"(current":1.5},"chimera":{"max":-1,"current":null}},"level":61,"read_at":1797418800000,"remind":1)"
              R"(,"t0":1796000000000,"ok":true,"ak":"0123456789abcdef","live":false,"empty":false})"},
             {"content_history", R"({"ak":")" + AK + R"("})",
              R"({"days":[{"date":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"date":"2026-12-09",")"
              R"(keys":{},"hits":{"hydra":1}},{"date":"2026-12-10","keys":{},"hits":{}},{"date":"2026-12-12","key)"
              R"(s":{"cb":[4,3],"hydra":[5,1]},"hits":{"clan_boss":3}},{"date":"2026-12-14","keys":{"arena":[-922)"
              R"(3372036854775808,0],"cb":[9223372036854775807,1]},"hits":{"chimera":1,"clan_boss":4294967295}},{)"
              R"("date":"2026-12-15","keys":{"cb":[9223372036854775807,9223372036854775807]},"hits":{"clan_boss":)"
              R"(2}},{"date":"2026-12-16","keys":{"cb":[2,0],"zzz":[4,2]},"hits":{"clan_boss":1}}],"weeks":[{"fro)"
              R"(m":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"from":"2026-12-07","keys":{"cb":[4)"
              R"(,3],"hydra":[5,1]},"hits":{"clan_boss":3,"hydra":1}},{"from":"2026-12-14","keys":{"arena":[-9223)"
              R"(372036854775808,0],"cb":[9223372036854775807,9223372036854775807],"zzz":[4,2]},"hits":{"chimera")"
              R"(:1,"clan_boss":4294967295}}],"today":"2026-12-16","recorded_days":7,"t0":1796000000000,"ok":true)"
              R"(,"ak":"0123456789abcdef","damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский)"
              R"(","en":"Ultra-Nightmare"},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best")"
              R"(:900,"last":800,"hits":3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,")"
              R"(cycle":4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_)"
              R"(names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"las)"
              R"(t":4000,"hits":2,"last_at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss)"
              R"(","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"a)"
              R"(ffinity":null,"affinity_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":)"
              R"([]},{"stage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lor)"
              R"(d"},"difficulty":"nightmare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"voi)"
              R"(d","affinity_names":{"ru":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":17973300000)"
              R"(00,"recent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"D)"
              R"(emon Lord"},"difficulty":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null)"
              R"(,"best":7,"last":0,"hits":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kin)"
              R"(d":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinit)"
              R"(y":null,"affinity_names":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{")"
              R"(stage":123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"diffi)"
              R"(culty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hit)"
              R"(s":0,"last_at":1797100000002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,")"
              R"(affinity_names":null,"best":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":40)"
              R"(19001,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty)"
              R"(":"easy","difficulty_names":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru)"
              R"(":"Тьма","en":"Void"},"best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":1)"
              R"(3019004,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal",)"
              R"("difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"bes)"
              R"(t":12,"last":12,"hits":1,"last_at":1797000000000,"recent":[]}],"empty":false})"},
             {"content_history", R"({"ak":")" + AK + R"(","days":1})",
              R"({"days":[{"date":"2026-12-16","keys":{"cb":[2,0],"zzz":[4,2]},"hits":{"clan_boss":1}}],"weeks":[)"
              R"({"from":"2026-12-14","keys":{"arena":[-9223372036854775808,0],"cb":[9223372036854775807,92233720)"
              R"(36854775807],"zzz":[4,2]},"hits":{"chimera":1,"clan_boss":4294967295}}],"today":"2026-12-16","re)"
              R"(corded_days":7,"t0":1796000000000,"ok":true,"ak":"0123456789abcdef","damage":[{"stage":4019024,")"
              R"(cycle":850,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"ul)"
              R"(tra","difficulty_names":{"ru":"Ультраадский","en":"Ultra-Nightmare"},"affinity":"spirit","affini)"
              R"(ty_names":{"ru":"Дух","en":"Spirit"},"best":900,"last":800,"hits":3,"last_at":1797416000000,"rec)"
              R"(ent":[3,4,5,6,7,8,9,10]},{"stage":8039003,"cycle":4000,"kind":"hydra","boss":{"ru":"Гидра","en":)"
              R"("Hydra"},"difficulty":"brutal","difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":)"
              R"(null,"affinity_names":null,"best":5000,"last":4000,"hits":2,"last_at":1797416000000,"recent":[40)"
              R"(00]},{"stage":0,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},")"
              R"(difficulty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":1,"last":0)"
              R"(,"hits":0,"last_at":1797416000000,"recent":[]},{"stage":4019017,"cycle":0,"kind":"clan_boss","bo)"
              R"(ss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"nightmare","difficulty_names":{"ru")"
              R"(:"Адский","en":"Nightmare"},"affinity":"void","affinity_names":{"ru":"Тьма","en":"Void"},"best":)"
              R"(75,"last":70,"hits":1,"last_at":1797330000000,"recent":[]},{"stage":801,"cycle":0,"kind":"clan_b)"
              R"(oss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"unknown","difficulty_names")"
              R"(:null,"affinity":null,"affinity_names":null,"best":7,"last":0,"hits":0,"last_at":1797100000004,")"
              R"(recent":[]},{"stage":4019018,"cycle":0,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"diffic)"
              R"(ulty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":6,"last":0,"hits)"
              R"(":0,"last_at":1797100000003,"recent":[]},{"stage":123,"cycle":0,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,")"
              R"(affinity_names":null,"best":4,"last":0,"hits":0,"last_at":1797100000002,"recent":[]},{"stage":-5)"
              R"(,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":nul)"
              R"(l,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":3,"last":0,"hits":0,"last)"
              R"(_at":1797100000001,"recent":[]},{"stage":4019001,"cycle":0,"kind":"clan_boss","boss":{"ru":"Влад)"
              R"(ыка демонов","en":"Demon Lord"},"difficulty":"easy","difficulty_names":{"ru":"Простой","en":"Eas)"
              R"(y"},"affinity":"void","affinity_names":{"ru":"Тьма","en":"Void"},"best":2,"last":0,"hits":0,"las)"
              R"(t_at":1797100000000,"recent":[]},{"stage":13019004,"cycle":12,"kind":"chimera","boss":{"ru":"Хим)"
              R"(ера","en":"Chimera"},"difficulty":"brutal","difficulty_names":{"ru":"Невозможный","en":"Brutal"})"
              R"(,"affinity":null,"affinity_names":null,"best":12,"last":12,"hits":1,"last_at":1797000000000,"rec)"
              R"(ent":[]}],"empty":false})"},
             {"content_history", R"({"ak":")" + AK + R"(","days":3})",
              R"({"days":[{"date":"2026-12-14","keys":{"arena":[-9223372036854775808,0],"cb":[9223372036854775807)"
              R"(,1]},"hits":{"chimera":1,"clan_boss":4294967295}},{"date":"2026-12-15","keys":{"cb":[92233720368)"
              R"(54775807,9223372036854775807]},"hits":{"clan_boss":2}},{"date":"2026-12-16","keys":{"cb":[2,0],")"
              R"(zzz":[4,2]},"hits":{"clan_boss":1}}],"weeks":[{"from":"2026-12-14","keys":{"arena":[-92233720368)"
              R"(54775808,0],"cb":[9223372036854775807,9223372036854775807],"zzz":[4,2]},"hits":{"chimera":1,"cla)"
              R"(n_boss":4294967295}}],"today":"2026-12-16","recorded_days":7,"t0":1796000000000,"ok":true,"ak":")"
              R"(0123456789abcdef","damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":"Владык)"
              R"(а демонов","en":"Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский","en":)"
              R"("Ultra-Nightmare"},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best":900,"l)"
              R"(ast":800,"hits":3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,"cycle":)"
              R"(4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_names":)"
              R"({"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"last":4000)"
              R"(,"hits":2,"last_at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss","boss)"
              R"(":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity)"
              R"(":null,"affinity_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":[]},{"s)"
              R"(tage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"di)"
              R"(fficulty":"nightmare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"void","aff)"
              R"(inity_names":{"ru":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":1797330000000,"rec)"
              R"(ent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lo)"
              R"(rd"},"difficulty":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null,"best")"
              R"(:7,"last":0,"hits":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kind":"hyd)"
              R"(ra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinity":null)"
              R"(,"affinity_names":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{"stage":)"
              R"(123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":)"
              R"(null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hits":0,"l)"
              R"(ast_at":1797100000002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владык)"
              R"(а демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinit)"
              R"(y_names":null,"best":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":4019001,")"
              R"(cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"easy)"
              R"(","difficulty_names":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru":"Тьма)"
              R"(","en":"Void"},"best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":13019004)"
              R"(,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal","diffic)"
              R"(ulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":12,")"
              R"(last":12,"hits":1,"last_at":1797000000000,"recent":[]}],"empty":false})"},
             {"content_history", R"({"ak":")" + AK + R"(","days":17})",
              R"({"days":[{"date":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"date":"2026-12-09",")"
              R"(keys":{},"hits":{"hydra":1}},{"date":"2026-12-10","keys":{},"hits":{}},{"date":"2026-12-12","key)"
              R"(s":{"cb":[4,3],"hydra":[5,1]},"hits":{"clan_boss":3}},{"date":"2026-12-14","keys":{"arena":[-922)"
              R"(3372036854775808,0],"cb":[9223372036854775807,1]},"hits":{"chimera":1,"clan_boss":4294967295}},{)"
              R"("date":"2026-12-15","keys":{"cb":[9223372036854775807,9223372036854775807]},"hits":{"clan_boss":)"
              R"(2}},{"date":"2026-12-16","keys":{"cb":[2,0],"zzz":[4,2]},"hits":{"clan_boss":1}}],"weeks":[{"fro)"
              R"(m":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"from":"2026-12-07","keys":{"cb":[4)"
              R"(,3],"hydra":[5,1]},"hits":{"clan_boss":3,"hydra":1}},{"from":"2026-12-14","keys":{"arena":[-9223)"
              R"(372036854775808,0],"cb":[9223372036854775807,9223372036854775807],"zzz":[4,2]},"hits":{"chimera")"
              R"(:1,"clan_boss":4294967295}}],"today":"2026-12-16","recorded_days":7,"t0":1796000000000,"ok":true)"
              R"(,"ak":"0123456789abcdef","damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский)"
              R"(","en":"Ultra-Nightmare"},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best")"
              R"(:900,"last":800,"hits":3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,")"
              R"(cycle":4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_)"
              R"(names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"las)"
              R"(t":4000,"hits":2,"last_at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss)"
              R"(","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"a)"
              R"(ffinity":null,"affinity_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":)"
              R"([]},{"stage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lor)"
              R"(d"},"difficulty":"nightmare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"voi)"
              R"(d","affinity_names":{"ru":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":17973300000)"
              R"(00,"recent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"D)"
              R"(emon Lord"},"difficulty":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null)"
              R"(,"best":7,"last":0,"hits":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kin)"
              R"(d":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinit)"
              R"(y":null,"affinity_names":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{")"
              R"(stage":123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"diffi)"
              R"(culty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hit)"
              R"(s":0,"last_at":1797100000002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,")"
              R"(affinity_names":null,"best":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":40)"
              R"(19001,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty)"
              R"(":"easy","difficulty_names":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru)"
              R"(":"Тьма","en":"Void"},"best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":1)"
              R"(3019004,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal",)"
              R"("difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"bes)"
              R"(t":12,"last":12,"hits":1,"last_at":1797000000000,"recent":[]}],"empty":false})"},
             {"content_history", R"({"ak":")" + AK + R"(","days":400})",
              R"({"days":[{"date":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"date":"2026-12-09",")"
              R"(keys":{},"hits":{"hydra":1}},{"date":"2026-12-10","keys":{},"hits":{}},{"date":"2026-12-12","key)"
              R"(s":{"cb":[4,3],"hydra":[5,1]},"hits":{"clan_boss":3}},{"date":"2026-12-14","keys":{"arena":[-922)"
              R"(3372036854775808,0],"cb":[9223372036854775807,1]},"hits":{"chimera":1,"clan_boss":4294967295}},{)"
              R"("date":"2026-12-15","keys":{"cb":[9223372036854775807,9223372036854775807]},"hits":{"clan_boss":)"
              R"(2}},{"date":"2026-12-16","keys":{"cb":[2,0],"zzz":[4,2]},"hits":{"clan_boss":1}}],"weeks":[{"fro)"
              R"(m":"2026-11-30","keys":{"cb":[2,1]},"hits":{"clan_boss":9}},{"from":"2026-12-07","keys":{"cb":[4)"
              R"(,3],"hydra":[5,1]},"hits":{"clan_boss":3,"hydra":1}},{"from":"2026-12-14","keys":{"arena":[-9223)"
              R"(372036854775808,0],"cb":[9223372036854775807,9223372036854775807],"zzz":[4,2]},"hits":{"chimera")"
              R"(:1,"clan_boss":4294967295}}],"today":"2026-12-16","recorded_days":7,"t0":1796000000000,"ok":true)"
              R"(,"ak":"0123456789abcdef","damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский)"
              R"(","en":"Ultra-Nightmare"},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best")"
              R"(:900,"last":800,"hits":3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,")"
              R"(cycle":4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_)"
              R"(names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"las)"
              R"(t":4000,"hits":2,"last_at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss)"
              R"(","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"a)"
              R"(ffinity":null,"affinity_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":)"
              R"([]},{"stage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lor)"
              R"(d"},"difficulty":"nightmare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"voi)"
              R"(d","affinity_names":{"ru":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":17973300000)"
              R"(00,"recent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"D)"
              R"(emon Lord"},"difficulty":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null)"
              R"(,"best":7,"last":0,"hits":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kin)"
              R"(d":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinit)"
              R"(y":null,"affinity_names":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{")"
              R"(stage":123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"diffi)"
              R"(culty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hit)"
              R"(s":0,"last_at":1797100000002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":)"
              R"("Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,")"
              R"(affinity_names":null,"best":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":40)"
              R"(19001,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty)"
              R"(":"easy","difficulty_names":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru)"
              R"(":"Тьма","en":"Void"},"best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":1)"
              R"(3019004,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal",)"
              R"("difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"bes)"
              R"(t":12,"last":12,"hits":1,"last_at":1797000000000,"recent":[]}],"empty":false})"},
             // Without a key: the only file, the one written last.
             {"content_get", "{}",
              R"({"keys":[{"id":"cb","value":2,"cap":null,"reset_at":1797501600000,"remind":false,"note":""},{"id)"
              R"(":"hydra","value":3,"cap":3,"reset_at":1798012800000,"remind":false,"note":""},{"id":"chimera",")"
              R"(value":1,"cap":2,"reset_at":1797507000000,"remind":false,"note":"","phase":"downtime"},{"id":"fw)"
              R"(","value":0,"cap":null,"reset_at":1797465600000,"remind":false,"note":""},{"id":"doom_gold","val)"
              R"(ue":-2,"cap":null,"reset_at":null,"remind":false,"note":""},{"id":"arena","value":10,"cap":10,"r)"
              R"(eset_at":null,"remind":true,"note":"full"},{"id":"tag","value":9,"cap":10,"reset_at":null,"remin)"
              R"(d":false,"note":""},{"id":"live","value":40,"cap":null,"reset_at":null,"remind":false,"note":""})"
              R"(],"damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":)"
              R"("Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский","en":"Ultra-Nightmare)"
              R"("},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best":900,"last":800,"hits":)"
              R"(3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,"cycle":4000,"kind":"hyd)"
              R"(ra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_names":{"ru":"Невозможн)"
              R"(ый","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"last":4000,"hits":2,"last_)"
              R"(at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка)"
              R"( демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity)"
              R"(_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":[]},{"stage":4019017,"c)"
              R"(ycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"night)"
              R"(mare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"void","affinity_names":{"r)"
              R"(u":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":1797330000000,"recent":[]},{"stage)"
              R"(":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty)"
              R"(":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null,"best":7,"last":0,"hit)"
              R"(s":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kind":"hydra","boss":{"ru")"
              R"(:"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity_names)"
              R"(":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{"stage":123,"cycle":0,"k)"
              R"(ind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty)"
              R"(_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hits":0,"last_at":17971000)"
              R"(00002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":)"
              R"("Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"b)"
              R"(est":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":4019001,"cycle":0,"kind":)"
              R"("clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"easy","difficulty_na)"
              R"(mes":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru":"Тьма","en":"Void"},")"
              R"(best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":13019004,"cycle":12,"kin)"
              R"(d":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal","difficulty_names":{"ru)"
              R"(":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":12,"last":12,"hits":)"
              R"(1,"last_at":1797000000000,"recent":[]}],"clan":{"cb":{"max":4,"current":2},"hydra":{"max":null,")"
              R"(current":1.5},"chimera":{"max":-1,"current":null}},"level":61,"read_at":1797418800000,"remind":1)"
              R"(,"t0":1796000000000,"ok":true,"ak":"0123456789abcdef","live":false,"empty":false})"},
             {"content_get", R"({"ak":")" + OTHER_AK + R"("})",
              R"({"keys":[],"damage":[],"clan":null,"level":null,"read_at":0,"remind":0,"t0":0,"ok":true,"ak":"fe)"
              R"(dcba9876543210","live":false,"empty":true})"},
             {"content_history", R"({"ak":")" + OTHER_AK + R"("})",
              R"({"days":[],"weeks":[],"today":"2026-12-16","recorded_days":0,"t0":0,"ok":true,"ak":"fedcba987654)"
              R"(3210","damage":[],"empty":true})"},
         });
}

TEST(ContentAnswers, TheAccountBeingPlayedIsRecordedOverItsFile) {
  AnswerFixture f;
  test::write_file(f.dir.path() / "content" / (AK + ".json"), RICH_STORE);
  f.game = Json::parse(R"({"account":{"id_hash":")" + AK + std::string(48, '0') +
                       R"(","level":62},"resources":{"cb_keys":1,"hydra_keys":3,"arena_tokens":4},)"
                       R"("stats":{"clan":{"cb_max":4,"cb_current":1}}})");
  check_answers(
      f, {
             {"content_get", "{}",
              R"({"keys":[{"id":"cb","value":1,"cap":null,"reset_at":1797501600000,"remind":false,"note":""},{"id)"
              R"(":"hydra","value":3,"cap":3,"reset_at":1798012800000,"remind":false,"note":""},{"id":"arena","va)"
              R"(lue":4,"cap":10,"reset_at":null,"remind":false,"note":""}],"damage":[{"stage":4019024,"cycle":85)"
              R"(0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"ultra","dif)"
              R"(ficulty_names":{"ru":"Ультраадский","en":"Ultra-Nightmare"},"affinity":"spirit","affinity_names")"
              R"(:{"ru":"Дух","en":"Spirit"},"best":900,"last":800,"hits":3,"last_at":1797416000000,"recent":[3,4)"
              R"(,5,6,7,8,9,10]},{"stage":8039003,"cycle":4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},)"
              R"("difficulty":"brutal","difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"aff)"
              R"(inity_names":null,"best":5000,"last":4000,"hits":2,"last_at":1797416000000,"recent":[4000]},{"st)"
              R"(age":0,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficult)"
              R"(y":null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":1,"last":0,"hits":0)"
              R"(,"last_at":1797416000000,"recent":[]},{"stage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru")"
              R"(:"Владыка демонов","en":"Demon Lord"},"difficulty":"nightmare","difficulty_names":{"ru":"Адский")"
              R"(,"en":"Nightmare"},"affinity":"void","affinity_names":{"ru":"Тьма","en":"Void"},"best":75,"last")"
              R"(:70,"hits":1,"last_at":1797330000000,"recent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","bos)"
              R"(s":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"unknown","difficulty_names":null,"af)"
              R"(finity":null,"affinity_names":null,"best":7,"last":0,"hits":0,"last_at":1797100000004,"recent":[)"
              R"(]},{"stage":4019018,"cycle":0,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":nul)"
              R"(l,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":6,"last":0,"hits":0,"last)"
              R"(_at":1797100000003,"recent":[]},{"stage":123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка )"
              R"(демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affinity_)"
              R"(names":null,"best":4,"last":0,"hits":0,"last_at":1797100000002,"recent":[]},{"stage":-5,"cycle":)"
              R"(0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"diffic)"
              R"(ulty_names":null,"affinity":null,"affinity_names":null,"best":3,"last":0,"hits":0,"last_at":1797)"
              R"(100000001,"recent":[]},{"stage":4019001,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демон)"
              R"(ов","en":"Demon Lord"},"difficulty":"easy","difficulty_names":{"ru":"Простой","en":"Easy"},"affi)"
              R"(nity":"void","affinity_names":{"ru":"Тьма","en":"Void"},"best":2,"last":0,"hits":0,"last_at":179)"
              R"(7100000000,"recent":[]},{"stage":13019004,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en")"
              R"(:"Chimera"},"difficulty":"brutal","difficulty_names":{"ru":"Невозможный","en":"Brutal"},"affinit)"
              R"(y":null,"affinity_names":null,"best":12,"last":12,"hits":1,"last_at":1797000000000,"recent":[]}])"
              R"(,"clan":{"cb":{"max":4,"current":1},"hydra":{"max":null,"current":null},"chimera":{"max":null,"c)"
              R"(urrent":null}},"level":62,"read_at":1797420600000,"remind":0,"t0":1796000000000,"ok":true,"ak":")"
              R"(0123456789abcdef","live":true,"empty":false})"},
             {"content_history", R"({"days":2})",
              R"({"days":[{"date":"2026-12-15","keys":{"cb":[9223372036854775807,9223372036854775807]},"hits":{"c)"
              R"(lan_boss":2}},{"date":"2026-12-16","keys":{"arena":[4,0],"cb":[2,1],"hydra":[3,0],"zzz":[4,2]},")"
              R"(hits":{"clan_boss":1}}],"weeks":[{"from":"2026-12-14","keys":{"arena":[-9223372036854775804,0],")"
              R"(cb":[9223372036854775807,9223372036854775807],"hydra":[3,0],"zzz":[4,2]},"hits":{"chimera":1,"cl)"
              R"(an_boss":4294967295}}],"today":"2026-12-16","recorded_days":7,"t0":1796000000000,"ok":true,"ak":)"
              R"("0123456789abcdef","damage":[{"stage":4019024,"cycle":850,"kind":"clan_boss","boss":{"ru":"Влады)"
              R"(ка демонов","en":"Demon Lord"},"difficulty":"ultra","difficulty_names":{"ru":"Ультраадский","en")"
              R"(:"Ultra-Nightmare"},"affinity":"spirit","affinity_names":{"ru":"Дух","en":"Spirit"},"best":900,")"
              R"(last":800,"hits":3,"last_at":1797416000000,"recent":[3,4,5,6,7,8,9,10]},{"stage":8039003,"cycle")"
              R"(:4000,"kind":"hydra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":"brutal","difficulty_names")"
              R"(:{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":5000,"last":400)"
              R"(0,"hits":2,"last_at":1797416000000,"recent":[4000]},{"stage":0,"cycle":0,"kind":"clan_boss","bos)"
              R"(s":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinit)"
              R"(y":null,"affinity_names":null,"best":1,"last":0,"hits":0,"last_at":1797416000000,"recent":[]},{")"
              R"(stage":4019017,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"d)"
              R"(ifficulty":"nightmare","difficulty_names":{"ru":"Адский","en":"Nightmare"},"affinity":"void","af)"
              R"(finity_names":{"ru":"Тьма","en":"Void"},"best":75,"last":70,"hits":1,"last_at":1797330000000,"re)"
              R"(cent":[]},{"stage":801,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon L)"
              R"(ord"},"difficulty":"unknown","difficulty_names":null,"affinity":null,"affinity_names":null,"best)"
              R"(":7,"last":0,"hits":0,"last_at":1797100000004,"recent":[]},{"stage":4019018,"cycle":0,"kind":"hy)"
              R"(dra","boss":{"ru":"Гидра","en":"Hydra"},"difficulty":null,"difficulty_names":null,"affinity":nul)"
              R"(l,"affinity_names":null,"best":6,"last":0,"hits":0,"last_at":1797100000003,"recent":[]},{"stage")"
              R"(:123,"cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty")"
              R"(:null,"difficulty_names":null,"affinity":null,"affinity_names":null,"best":4,"last":0,"hits":0,")"
              R"(last_at":1797100000002,"recent":[]},{"stage":-5,"cycle":0,"kind":"clan_boss","boss":{"ru":"Влады)"
              R"(ка демонов","en":"Demon Lord"},"difficulty":null,"difficulty_names":null,"affinity":null,"affini)"
              R"(ty_names":null,"best":3,"last":0,"hits":0,"last_at":1797100000001,"recent":[]},{"stage":4019001,)"
              R"("cycle":0,"kind":"clan_boss","boss":{"ru":"Владыка демонов","en":"Demon Lord"},"difficulty":"eas)"
              R"(y","difficulty_names":{"ru":"Простой","en":"Easy"},"affinity":"void","affinity_names":{"ru":"Тьм)"
              R"(а","en":"Void"},"best":2,"last":0,"hits":0,"last_at":1797100000000,"recent":[]},{"stage":1301900)"
              R"(4,"cycle":12,"kind":"chimera","boss":{"ru":"Химера","en":"Chimera"},"difficulty":"brutal","diffi)"
              R"(culty_names":{"ru":"Невозможный","en":"Brutal"},"affinity":null,"affinity_names":null,"best":12,)"
              R"("last":12,"hits":1,"last_at":1797000000000,"recent":[]}],"empty":false})"},
         });
}

TEST(ContentAnswers, SmallAndEmptyFiles) {
  AnswerFixture f;
  const auto folder = f.dir.path() / "content";
  test::write_file(folder / (AK + ".json"), "{}");
  test::write_file(folder / (OTHER_AK + ".json"),
                   "  {\"v\":1,\"t0\":5,\"level\":null,\"clan\":null,\"days\":{\"2026-12-16\":{}},\"stages\":{},"
                   "\"last_keys\":{},\"last_t\":0}\n");
  check_answers(
      f, {
             {"content_get", R"({"ak":")" + AK + R"("})",
              R"({"keys":[],"damage":[],"clan":null,"level":null,"read_at":0,"remind":0,"t0":0,"ok":true,"ak":"01)"
              R"(23456789abcdef","live":false,"empty":true})"},
             {"content_history", R"({"ak":")" + AK + R"("})",
              R"({"days":[],"weeks":[],"today":"2026-12-16","recorded_days":0,"t0":0,"ok":true,"ak":"0123456789ab)"
              R"(cdef","damage":[],"empty":true})"},
             {"content_get", R"({"ak":")" + OTHER_AK + R"("})",
              R"({"keys":[],"damage":[],"clan":null,"level":null,"read_at":0,"remind":0,"t0":5,"ok":true,"ak":"fe)"
              R"(dcba9876543210","live":false,"empty":true})"},
             {"content_history", R"({"ak":")" + OTHER_AK + R"(","days":0})",
              R"({"days":[{"date":"2026-12-16","keys":{},"hits":{}}],"weeks":[{"from":"2026-12-14","keys":{},"hit)"
              R"(s":{}}],"today":"2026-12-16","recorded_days":1,"t0":5,"ok":true,"ak":"fedcba9876543210","damage")"
              R"(:[],"empty":false})"},
         });
}

TEST(ContentAnswers, AYearOfPlay) {
  AnswerFixture f;
  ASSERT_TRUE(write_content_store(f.dir.path() / "content", AK, a_year_of_play()));
  check_answers(f, {
                       {"content_get", R"({"ak":")" + AK + R"("})",
                        "sha256 13800 e77bfdb6cf19ca620eb3f52ec5f70f068dbf9f104aa3e1313ec4b37ef42e5530"},
                       {"content_history", R"({"ak":")" + AK + R"(","days":7})",
                        "sha256 15686 e8e6d3ad76af9072f583d28a5a36534f9cf7f960b92caaac537369d54588aa07"},
                       {"content_history", R"({"ak":")" + AK + R"(","days":400})",
                        "sha256 193089 e9dac728831f1eeb1795413c529f7f9701951ca4baa0b38103d5ab1f81616b77"},
                   });
}

// A damaged file is set aside at the first look, which answers so; the next
// look shows a fresh state.
TEST(ContentAnswers, DamagedFiles) {
  const char* damaged[] = {
      R"({"stages":{},"stages":{}})",
      R"({"v":-1})",
      R"({"days":{"2026-12-14":{"keys":{"cb":[1,2]}}}})",
      R"({"extra":{"a":1,"a":2}})",
      R"({"clan":{"x":1,"x":1}})",
      R"({"stages":{"1":{"kind":"clan_boss","kind":"hydra"}}})",
      R"({"days":{"2026-12-14":{},"2026-12-14":{}}})",
      R"({"fights":["\ud800"]})",
      "{\"v\":1}\n{}",
      "{\"stages\":{\"1\":{\"recent\":[1,2.0]}}}",
      "{\"last_keys\":{\"cb\":9223372036854775808}}",
      "{\"t0\":18446744073709551616}",
      "[]",
      "",
  };
  for (const char* text : damaged) {
    SCOPED_TRACE(text);
    AnswerFixture f;
    test::write_file(f.dir.path() / "content" / (AK + ".json"), text);
    check_answers(f, {
                         {"content_history", R"({"ak":")" + AK + R"("})",
                          "rejected: content: the store of 0123456789abcdef was damaged and is kept as "
                          "0123456789abcdef.json.bad; it starts afresh"},
                         {"content_history", R"({"ak":")" + AK + R"("})",
                          R"({"days":[],"weeks":[],"today":"2026-12-16","recorded_days":0,"t0":0,"ok":true,)"
                          R"("ak":"0123456789abcdef","damage":[],"empty":true})"},
                     });
    EXPECT_EQ(test::read_file(f.dir.path() / "content" / (AK + ".json.bad")), text);
  }
}

}  // namespace
}  // namespace qz::app::content
