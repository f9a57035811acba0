// The counters parts "mail", "quests" and "playtime" on the fake game, one
// game data object per case.

#include <gtest/gtest.h>

#include "reader/counters/counters.h"
#include "reader/memory/view.h"
#include "tests/reader/counters_graph.h"

namespace qz::test {
namespace {

using G = CountersGraph;
using A = Json::array_t;

struct InboxCase {
  const char* name;
  std::string game_data;
  Json expected;
  std::optional<std::int32_t> level = std::nullopt;
};

std::string with(G& g, const char* field, const std::string& object) {
  return g.obj("UserGameData", A{G::ref("UserGameData", field, object)});
}

TEST(CountersInbox, MailQuestsAndPlaytimeCases) {
  G g;
  // Mail.
  auto mail = [&](std::int32_t type, std::optional<double> valid_till, int read = 1, bool prize = false) {
    return g.obj(
        "InboxItem",
        A{G::i32("InboxItem", "TypeId", type), G::u8("InboxItem", "IsRead", read),
          G::datetime("InboxItem", "ValidTill", valid_till), G::ref("InboxItem", "Prize", prize ? "C.User" : "")},
        64);
  };
  auto inbox = [&](std::vector<std::string> items, std::vector<std::string> messages = {}) {
    return with(g, "InboxData",
                g.obj("UserInboxData", A{G::ref("UserInboxData", "Items", g.list(items)),
                                         G::ref("UserInboxData", "PersonalMessages", g.list(messages))}));
  };
  std::vector<InboxCase> mails = {
      {"no inbox", g.obj("UserGameData", A{}),
       Json::parse(R"({"items": 0, "unread": 0, "with_prize": 0, "expiring_24h": 0, "by_type": {},
                       "personal": {"count": 0, "unread": 0, "reward_not_taken": 0}})")},
      {"types by name in byte order, unknown in decimal",
       inbox(
           {mail(13, std::nullopt, 0, true), "", mail(6, std::nullopt), mail(99, std::nullopt), mail(6, std::nullopt)},
           {g.obj("UserPersonalMessage",
                  A{G::u8("UserPersonalMessage", "IsRead", 0), G::u8("UserPersonalMessage", "IsRewardTaken", 1)}),
            ""}),
       Json::parse(R"({"items": 4, "unread": 1, "with_prize": 1, "expiring_24h": 0,
                       "by_type": {"99": 1, "daily_reward": 2, "session_chest": 1},
                       "personal": {"count": 1, "unread": 1, "reward_not_taken": 0}})")},
      {"expiring strictly inside the next day",
       inbox({mail(6, COUNTERS_NOW + 86'400), mail(6, COUNTERS_NOW - 1), mail(6, std::nullopt),
              mail(6, COUNTERS_NOW + 86'399), mail(6, COUNTERS_NOW + 1)}),
       Json::parse(R"({"items": 5, "unread": 0, "with_prize": 0, "expiring_24h": 2, "by_type": {"daily_reward": 5},
                       "personal": {"count": 0, "unread": 0, "reward_not_taken": 0}})")},
      {"an item of another class", inbox({mail(6, std::nullopt), g.obj_of_class(g.stranger_class("X.Other"), A{})}),
       Json{{"error",
             "InboxItem: expected SharedModel.Meta.Inbox.InboxItem, got X.Other (layout does not match this build)"}}},
  };

  // Quests.
  auto group = [&](std::int32_t id, std::vector<int> states, std::optional<double> deadline) {
    std::vector<std::string> refs;
    for (int s : states) {
      refs.push_back(
          g.obj("UserPeriodicQuestStateData", A{G::i32("UserPeriodicQuestStateData", "QuestStateId", s)}, 48));
    }
    return g.obj("UserPeriodicQuestGroupData",
                 A{G::i32("UserPeriodicQuestGroupData", "GroupId", id),
                   G::datetime("UserPeriodicQuestGroupData", "DeadLine", deadline),
                   G::ref("UserPeriodicQuestGroupData", "PeriodicQuestsData", g.list(refs))},
                 96);
  };
  auto quest = [&](std::optional<int> daily, std::optional<int> periodic, std::optional<int> pass, int state,
                   int given) {
    return g.obj(
        "QuestState",
        A{G::nullable("QuestState", "AdvancedDailyTypeId", daily),
          G::nullable("QuestState", "PeriodicQuestGroupId", periodic), G::nullable("QuestState", "BattlePassId", pass),
          G::i32("QuestState", "StateId", state), G::u8("QuestState", "PrizeGiven", given)},
        256);
  };
  auto quests = [&](std::vector<std::string> groups, std::vector<std::string> opened, std::optional<int> advanced) {
    std::string periodic =
        g.obj("UserQuestDataPeriodic", A{G::ref("UserQuestDataPeriodic", "Groups", g.list(groups))}, 32);
    std::string adv =
        advanced ? g.obj("UserQuestAdvancedDailyData",
                         A{G::i32("UserQuestAdvancedDailyData", "CompletedThisPeriodDailyQuests", *advanced)}, 48)
                 : std::string();
    return with(g, "QuestData",
                g.obj("UserQuestData", A{G::ref("UserQuestData", "PeriodicData", periodic),
                                         G::ref("UserQuestData", "OpenedStates", g.list(opened)),
                                         G::ref("UserQuestData", "AdvancedDailyData", adv)}));
  };
  std::vector<InboxCase> quest_cases = {
      {"no quest data", g.obj("UserGameData", A{}),
       Json::parse(R"({"periodic": {}, "opened": {}, "advanced_daily_completed": null})")},
      {"groups: states counted, deadlines near and far",
       quests({group(1, {15, 15, 20}, COUNTERS_NOW + 39 * 86'400.0), group(2, {}, COUNTERS_NOW + 41 * 86'400.0),
               group(3, {5}, COUNTERS_NOW - 10), group(9, {7}, std::nullopt)},
              {}, 0),
       Json::parse(R"({"periodic": {
            "daily": {"states": {"closed": 1, "completed": 2}, "claimable": 2, "reset_at": 1703369600},
            "weekly": {"states": {}, "claimable": 0},
            "monthly": {"states": {"new": 1}, "claimable": 0},
            "9": {"states": {"7": 1}, "claimable": 0}},
          "opened": {}, "advanced_daily_completed": 0})")},
      {"a repeated group keeps its first place and takes the later value",
       quests({group(1, {15}, std::nullopt), group(2, {}, std::nullopt), group(1, {20}, std::nullopt)}, {},
              std::nullopt),
       Json::parse(
           R"({"periodic": {"daily": {"states": {"closed": 1}, "claimable": 0}, "weekly": {"states": {}, "claimable": 0}},
          "opened": {}, "advanced_daily_completed": null})")},
      {"opened quests by category",
       quests({},
              {quest(3, std::nullopt, 5, 30, 0), quest(std::nullopt, std::nullopt, std::nullopt, 30, 1),
               quest(std::nullopt, 2, 5, 20, 0), quest(std::nullopt, 7, std::nullopt, 30, 0),
               quest(std::nullopt, std::nullopt, 4, 10, 0), ""},
              std::nullopt),
       Json::parse(R"({"periodic": {}, "opened": {
            "advanced_daily": {"open": 1, "completed": 1, "claimable": 1},
            "battle_pass": {"open": 1, "completed": 0, "claimable": 0},
            "other": {"open": 1, "completed": 1, "claimable": 0},
            "periodic_7": {"open": 1, "completed": 1, "claimable": 1},
            "periodic_weekly": {"open": 1, "completed": 0, "claimable": 0}},
          "advanced_daily_completed": null})")},
  };

  // Playtime: the chest table of the game has three level ranges.
  auto info = [&](int min, int max, std::vector<std::int32_t> minutes) {
    std::vector<std::pair<std::int32_t, std::string>> prizes;
    for (auto m : minutes) prizes.emplace_back(m, "C.User");
    return g.obj("SessionChestInfo",
                 A{G::i32("SessionChestInfo", "MinUserLevel", min), G::i32("SessionChestInfo", "MaxUserLevel", max),
                   G::ref("SessionChestInfo", "UserPrizeByMinutes", g.dict_ref(prizes))},
                 48);
  };
  const std::string i1 = info(1, 40, {60, 15, 30}), i2 = info(41, 100, {90}), i3 = info(0, 0, {7});
  const std::string infos = g.list({"", i1, i2, i3});
  const std::string table =
      g.obj("StaticSessionChestData", A{G::ref("StaticSessionChestData", "SessionChestInfos", infos)});
  auto chest = [&](std::vector<std::int32_t> received, std::int32_t ms, std::optional<double> last,
                   int chest_level = 0) {
    return with(
        g, "SessionChestData",
        g.obj("UserSessionChestData", A{G::ref("UserSessionChestData", "PrizeReceivedMinutes", g.ints(received)),
                                        G::i32("UserSessionChestData", "TotalMsInGameToday", ms),
                                        G::datetime("UserSessionChestData", "LastMilisecondsUpdateTime", last),
                                        G::i32("UserSessionChestData", "UserLevelForSessionChest", chest_level)}));
  };
  std::vector<InboxCase> playtime = {
      {"the next chest ahead", chest({15}, 1'202'400, std::nullopt),
       Json::parse(R"({"chests": 3, "taken": 1, "ready": 0, "minutes_today": 20.0, "minutes_saved": 20.0,
                       "next_in_min": 10.0, "next_in_s": 598, "thresholds_min": [15, 30, 60]})"),
       20},
      {"every chest passed", chest({15, 30}, 4'500'000, std::nullopt),
       Json::parse(R"({"chests": 3, "taken": 2, "ready": 1, "minutes_today": 75.0, "minutes_saved": 75.0,
                       "next_in_min": null, "next_in_s": null, "thresholds_min": [15, 30, 60]})"),
       20},
      {"time since the last update counts, at most a day", chest({}, 0, COUNTERS_NOW - 2 * 86'400.0, 50),
       Json::parse(R"({"chests": 1, "taken": 0, "ready": 1, "minutes_today": 1440.0, "minutes_saved": 0.0,
                       "next_in_min": null, "next_in_s": null, "thresholds_min": [90]})"),
       20},
      {"an update in the future adds nothing", chest({}, 60'000, COUNTERS_NOW + 300, 50),
       Json::parse(R"({"chests": 1, "taken": 0, "ready": 0, "minutes_today": 1.0, "minutes_saved": 1.0,
                       "next_in_min": 89.0, "next_in_s": 5340, "thresholds_min": [90]})"),
       20},
      {"level 0 of an existing account selects by range", chest({}, 0, std::nullopt),
       Json::parse(R"({"chests": 1, "taken": 0, "ready": 0, "minutes_today": 0.0, "minutes_saved": 0.0,
                       "next_in_min": 7.0, "next_in_s": 420, "thresholds_min": [7]})"),
       0},
      {"an unknown level takes the first entry", chest({5}, 0, std::nullopt),
       Json::parse(R"({"chests": 3, "taken": 0, "ready": 0, "minutes_today": 0.0, "minutes_saved": 0.0,
                       "next_in_min": 15.0, "next_in_s": 900, "thresholds_min": [15, 30, 60]})")},
      {"a level outside every range", chest({15, 15, 30}, 0, std::nullopt, 500),
       Json::parse(R"({"chests": 0, "taken": 2, "ready": 0, "minutes_today": 0.0, "minutes_saved": 0.0,
                       "next_in_min": null, "next_in_s": null, "thresholds_min": []})")},
  };
  const std::string no_chest = g.obj("UserGameData", A{});

  g.root(42, g.obj("UserGameData", A{}));
  auto run = run_counters(g);
  ASSERT_TRUE(run) << run.error();
  CountersRun& r = **run;
  ASSERT_TRUE(reader::locate_account_root(*r.source, *r.session));
  ASSERT_EQ(r.session->counters.session_chest_object, r.at(table));

  for (const auto& c : mails)
    EXPECT_EQ(part_json(r.part(reader::counters_mail, c.game_data, COUNTERS_NOW)), c.expected) << c.name;
  for (const auto& c : quest_cases) {
    EXPECT_EQ(part_json(r.part(reader::counters_quests, c.game_data, COUNTERS_NOW)), c.expected) << c.name;
  }
  for (const auto& c : playtime) {
    EXPECT_EQ(part_json(r.part(reader::counters_playtime, c.game_data, COUNTERS_NOW, c.level)), c.expected) << c.name;
  }
  // Without the chest table: no thresholds, the distinct received minutes are "taken".
  r.session->counters.session_chest_object.reset();
  EXPECT_EQ(part_json(r.part(reader::counters_playtime, playtime.back().game_data, COUNTERS_NOW, 20)),
            Json::parse(R"({"chests": 0, "taken": 2, "ready": 0, "minutes_today": 0.0, "minutes_saved": 0.0,
                            "next_in_min": null, "next_in_s": null, "thresholds_min": []})"));
  // No chest object: the part fails on its first field read, the reference
  // of the received-minutes list, not on a later 32-bit read.
  auto failed = r.part(reader::counters_playtime, no_chest, COUNTERS_NOW, 20);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "u64 @ " + reader::hex_address(G::off("UserSessionChestData", "PrizeReceivedMinutes")));
}

}  // namespace
}  // namespace qz::test
