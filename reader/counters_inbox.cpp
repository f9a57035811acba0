// The counters parts "mail", "quests" and "playtime": the inbox, quest
// progress, and today's time in game with its session chests.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "core/saturate.h"
#include "core/try.h"
#include "reader/counters_parts.h"
#include "reader/extract_fields.h"
#include "reader/fields.h"

namespace qz::reader {

namespace {

constexpr double DAY_SECONDS = 86'400;
constexpr double RESET_HORIZON_SECONDS = 3'456'000;  // 40 days
constexpr std::int32_t QUEST_COMPLETED = 30;

// A date-time's Unix seconds; none when its ticks are zero.
std::optional<double> datetime_seconds(std::uint64_t raw, const DateTimeLayout& dt) {
  if ((raw & dt.ticks_mask) == 0) return std::nullopt;
  return unix_seconds_from_datetime(raw, dt);
}

// The non-null objects of the List in Type.Field of `object`.
ReadResult<std::vector<std::uint64_t>> object_list(SessionLayout& f, const View& v, std::uint64_t object,
                                                   std::string_view type, std::string_view field) {
  std::vector<std::uint64_t> out;
  if (object == 0) return out;
  QZ_TRY(list, read_field_object(f, v, object, type, field));
  QZ_TRY(items, v.read_object_list(list));
  out.reserve(items.size());
  for (std::uint64_t item : items) {
    if (item != 0) out.push_back(item);
  }
  return out;
}

Json sorted_counts(const std::map<std::string, std::int64_t>& counts) {
  Json out = Json::object();
  for (const auto& [k, v] : counts) append_member(out, k, v);
  return out;
}

}  // namespace

PartResult counters_mail(const PartInput& in) {
  SessionLayout& f = in.session.fields;
  const View& v = in.view;
  const DateTimeLayout& dt = in.session.section->runtime.datetime;
  QZ_TRY(inbox, read_object_field_checked(f, v, in.game_data, "UserGameData", "InboxData", "UserInboxData"));
  QZ_TRY(items, object_list(f, v, inbox, "UserInboxData", "Items"));
  std::int64_t unread = 0, with_prize = 0, expiring = 0;
  std::map<std::string, std::int64_t> by_type;
  for (std::uint64_t item : items) {
    QZ_CHECK(check_object_class(f, v, item, "InboxItem"));
    QZ_TRY(is_read, read_field_bool(f, v, item, "InboxItem", "IsRead"));
    QZ_TRY(prize, read_field_object(f, v, item, "InboxItem", "Prize"));
    QZ_TRY(valid_till, read_field_u64(f, v, item, "InboxItem", "ValidTill"));
    QZ_TRY(type, read_field_i32(f, v, item, "InboxItem", "TypeId"));
    if (!is_read) ++unread;
    if (prize != 0) ++with_prize;
    if (auto t = datetime_seconds(valid_till, dt)) {
      const double left = *t - in.now;
      if (left > 0 && left < DAY_SECONDS) ++expiring;
    }
    ++by_type[enum_name(*in.session.section, "InboxTypeId", type)];
  }
  QZ_TRY(messages, object_list(f, v, inbox, "UserInboxData", "PersonalMessages"));
  std::int64_t personal_unread = 0, reward_not_taken = 0;
  for (std::uint64_t message : messages) {
    QZ_CHECK(check_object_class(f, v, message, "UserPersonalMessage"));
    QZ_TRY(is_read, read_field_bool(f, v, message, "UserPersonalMessage", "IsRead"));
    QZ_TRY(taken, read_field_bool(f, v, message, "UserPersonalMessage", "IsRewardTaken"));
    if (!is_read) ++personal_unread;
    if (!taken) ++reward_not_taken;
  }
  Json mail = Json::object();
  mail["items"] = items.size();
  mail["unread"] = unread;
  mail["with_prize"] = with_prize;
  mail["expiring_24h"] = expiring;
  mail["by_type"] = sorted_counts(by_type);
  mail["personal"] =
      Json{{"count", messages.size()}, {"unread", personal_unread}, {"reward_not_taken", reward_not_taken}};
  return mail;
}

PartResult counters_quests(const PartInput& in) {
  SessionLayout& f = in.session.fields;
  const View& v = in.view;
  const Section& section = *in.session.section;
  QZ_TRY(quests, read_object_field_checked(f, v, in.game_data, "UserGameData", "QuestData", "UserQuestData"));

  ObjectBuilder periodic;
  QZ_TRY(periodic_data,
         read_object_field_checked(f, v, quests, "UserQuestData", "PeriodicData", "UserQuestDataPeriodic"));
  QZ_TRY(groups, object_list(f, v, periodic_data, "UserQuestDataPeriodic", "Groups"));
  for (std::uint64_t group : groups) {
    QZ_CHECK(check_object_class(f, v, group, "UserPeriodicQuestGroupData"));
    QZ_TRY(id, read_field_i32(f, v, group, "UserPeriodicQuestGroupData", "GroupId"));
    QZ_TRY(states_list, object_list(f, v, group, "UserPeriodicQuestGroupData", "PeriodicQuestsData"));
    std::map<std::string, std::int64_t> states;
    for (std::uint64_t state : states_list) {
      QZ_CHECK(check_object_class(f, v, state, "UserPeriodicQuestStateData"));
      QZ_TRY(state_id, read_field_i32(f, v, state, "UserPeriodicQuestStateData", "QuestStateId"));
      ++states[enum_name(section, "PeriodicQuestStateId", state_id)];
    }
    auto completed = states.find("completed");
    Json value = Json::object();
    value["states"] = sorted_counts(states);
    value["claimable"] = completed != states.end() ? completed->second : 0;
    if (field_confirmed(f, "UserPeriodicQuestGroupData", "DeadLine")) {
      if (auto raw = read_field_u64(f, v, group, "UserPeriodicQuestGroupData", "DeadLine")) {
        if (auto t = datetime_seconds(*raw, section.runtime.datetime)) {
          if (*t > in.now && *t - in.now < RESET_HORIZON_SECONDS) {
            value["reset_at"] = core::saturate_cast<std::int64_t>(*t);
          }
        }
      }
    }
    periodic.set(enum_name(section, "PeriodicQuestGroupId", id), std::move(value));
  }

  struct Opened {
    std::int64_t open = 0, completed = 0, claimable = 0;
  };
  std::map<std::string, Opened> opened;
  QZ_TRY(opened_states, object_list(f, v, quests, "UserQuestData", "OpenedStates"));
  {
    // Resolved once, after the first class check (which may correct them).
    std::uint64_t daily_off = 0, group_off = 0, pass_off = 0;
    bool resolved = false;
    for (std::uint64_t state : opened_states) {
      QZ_CHECK(check_object_class(f, v, state, "QuestState"));
      if (!resolved) {
        QZ_TRY(d, field_offset(f, "QuestState", "AdvancedDailyTypeId"));
        QZ_TRY(g, field_offset(f, "QuestState", "PeriodicQuestGroupId"));
        QZ_TRY(p, field_offset(f, "QuestState", "BattlePassId"));
        daily_off = d, group_off = g, pass_off = p;
        resolved = true;
      }
      QZ_TRY(daily, read_nullable_i32(v, state + daily_off));
      QZ_TRY(group, read_nullable_i32(v, state + group_off));
      QZ_TRY(pass, read_nullable_i32(v, state + pass_off));
      std::string category = daily   ? std::string("advanced_daily")
                             : group ? "periodic_" + enum_name(section, "PeriodicQuestGroupId", *group)
                             : pass  ? std::string("battle_pass")
                                     : std::string("other");
      Opened& counts = opened[category];
      ++counts.open;
      QZ_TRY(state_id, read_field_i32(f, v, state, "QuestState", "StateId"));
      if (state_id == QUEST_COMPLETED) {
        ++counts.completed;
        QZ_TRY(prize_given, read_field_bool(f, v, state, "QuestState", "PrizeGiven"));
        if (!prize_given) ++counts.claimable;
      }
    }
  }
  Json opened_json = Json::object();
  for (const auto& [category, c] : opened) {
    append_member(opened_json, category,
                  Json{{"open", c.open}, {"completed", c.completed}, {"claimable", c.claimable}});
  }

  QZ_TRY(advanced,
         read_object_field_checked(f, v, quests, "UserQuestData", "AdvancedDailyData", "UserQuestAdvancedDailyData"));
  Json advanced_done = nullptr;
  if (advanced != 0) {
    QZ_TRY(done, read_field_i32(f, v, advanced, "UserQuestAdvancedDailyData", "CompletedThisPeriodDailyQuests"));
    advanced_done = done;
  }
  Json out = Json::object();
  out["periodic"] = periodic.take();
  out["opened"] = std::move(opened_json);
  out["advanced_daily_completed"] = std::move(advanced_done);
  return out;
}

PartResult counters_playtime(const PartInput& in) {
  SessionLayout& f = in.session.fields;
  const View& v = in.view;
  const DateTimeLayout& dt = in.session.section->runtime.datetime;
  // Not tested for null: a missing chest object fails the field reads below.
  QZ_TRY(chest,
         read_object_field_checked(f, v, in.game_data, "UserGameData", "SessionChestData", "UserSessionChestData"));
  QZ_TRY(received_list, read_field_object(f, v, chest, "UserSessionChestData", "PrizeReceivedMinutes"));
  QZ_TRY(received_values, read_int_list(v, received_list));
  std::unordered_set<std::int32_t> received;
  if (received_values) received.insert(received_values->begin(), received_values->end());
  QZ_TRY(total_ms, read_field_i32(f, v, chest, "UserSessionChestData", "TotalMsInGameToday"));
  QZ_TRY(last, read_field_u64(f, v, chest, "UserSessionChestData", "LastMilisecondsUpdateTime"));
  QZ_TRY(chest_level, read_field_i32(f, v, chest, "UserSessionChestData", "UserLevelForSessionChest"));

  const double saved = static_cast<double>(total_ms) / 60'000.0;
  const std::int32_t level = chest_level != 0 ? chest_level : in.level;
  const bool level_known = chest_level != 0 || in.has_account;
  double extra = 0;
  if (auto t = datetime_seconds(last, dt)) extra = std::min(std::max(in.now - *t, 0.0), DAY_SECONDS) / 60.0;
  const double minutes = saved + extra;

  std::vector<std::int32_t> thresholds;
  if (const auto table = in.session.counters.session_chest_object) {
    QZ_TRY(infos, object_list(f, v, *table, "StaticSessionChestData", "SessionChestInfos"));
    for (std::uint64_t info : infos) {
      QZ_TRY(min_level, read_field_i32(f, v, info, "SessionChestInfo", "MinUserLevel"));
      QZ_TRY(max_level, read_field_i32(f, v, info, "SessionChestInfo", "MaxUserLevel"));
      if (level_known && !(min_level <= level && level <= max_level)) continue;
      QZ_TRY(prizes, read_field_object(f, v, info, "SessionChestInfo", "UserPrizeByMinutes"));
      QZ_TRY(entries, v.read_dict_entries(prizes, 8));
      thresholds.reserve(entries.size());
      for (const auto& e : entries) thresholds.push_back(e.key);
      std::sort(thresholds.begin(), thresholds.end());
      break;
    }
  }

  std::int64_t ready = 0, taken = 0;
  std::optional<std::int32_t> next;
  for (std::int32_t t : thresholds) {
    const bool got = received.contains(t);
    if (got) ++taken;
    if (t <= minutes && !got) ++ready;
    if (!next && t > minutes) next = t;
  }
  if (thresholds.empty()) taken = static_cast<std::int64_t>(received.size());

  Json out = Json::object();
  out["chests"] = thresholds.size();
  out["taken"] = taken;
  out["ready"] = ready;
  out["minutes_today"] = json_double(round_to(minutes, 1));
  out["minutes_saved"] = json_double(round_to(saved, 1));
  if (next) {
    const double left = *next - minutes;
    out["next_in_min"] = json_double(round_to(left, 1));
    out["next_in_s"] = core::saturate_cast<std::int64_t>(std::ceil(left * 60.0));
  } else {
    out["next_in_min"] = nullptr;
    out["next_in_s"] = nullptr;
  }
  out["thresholds_min"] = thresholds;
  return out;
}

}  // namespace qz::reader
