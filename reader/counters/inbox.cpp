// The counters parts "mail", "quests" and "playtime": the inbox, quest
// progress, and today's time in game with its session chests.

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

#include "core/saturate.h"
#include "core/try.h"
#include "reader/account/extract_values.h"
#include "reader/counters/parts.h"
#include "reader/memory/field_access.h"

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

// The non-null objects of the List in `field` of `object`.
ReadResult<std::vector<std::uint64_t>> object_list(const Field& field, const View& v, std::uint64_t object) {
  std::vector<std::uint64_t> out;
  if (object == 0) return out;
  QZ_TRY(list, field.object(v, object));
  QZ_TRY(items, v.read_object_list(list));
  out.reserve(items.size());
  for (std::uint64_t item : items) {
    if (item != 0) out.push_back(item);
  }
  return out;
}

Json sorted_counts(const std::map<std::string, std::int64_t>& counts) {
  Json out = Json::object();
  for (const auto& [k, v] : counts) core::append_member(out, k, v);
  return out;
}

}  // namespace

PartResult counters_mail(const PartInput& in) {
  CountersFields& f = in.fields;
  const View& v = in.view;
  const DateTimeLayout& dt = in.session.section->runtime.datetime;
  QZ_TRY(inbox, f.gd_inbox.object(v, in.game_data, &f.inbox_type));
  QZ_TRY(items, object_list(f.inbox_items, v, inbox));
  std::int64_t unread = 0, with_prize = 0, expiring = 0;
  std::map<std::string, std::int64_t> by_type;
  for (std::uint64_t item : items) {
    QZ_CHECK(f.inbox_item_type.check(v, item));
    QZ_TRY(is_read, f.item_is_read.boolean(v, item));
    QZ_TRY(prize, f.item_prize.object(v, item));
    QZ_TRY(valid_till, f.item_valid_till.u64(v, item));
    QZ_TRY(type, f.item_type.i32(v, item));
    if (!is_read) ++unread;
    if (prize != 0) ++with_prize;
    if (auto t = datetime_seconds(valid_till, dt)) {
      const double left = *t - in.now;
      if (left > 0 && left < DAY_SECONDS) ++expiring;
    }
    ++by_type[enum_name(*in.session.section, "InboxTypeId", type)];
  }
  QZ_TRY(messages, object_list(f.inbox_messages, v, inbox));
  std::int64_t personal_unread = 0, reward_not_taken = 0;
  for (std::uint64_t message : messages) {
    QZ_CHECK(f.message_type.check(v, message));
    QZ_TRY(is_read, f.message_is_read.boolean(v, message));
    QZ_TRY(taken, f.message_reward_taken.boolean(v, message));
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
  CountersFields& f = in.fields;
  const View& v = in.view;
  const Section& section = *in.session.section;
  QZ_TRY(quests, f.gd_quests.object(v, in.game_data, &f.quest_data_type));

  core::ObjectBuilder periodic;
  QZ_TRY(periodic_data, f.quests_periodic.object(v, quests, &f.periodic_type));
  QZ_TRY(groups, object_list(f.periodic_groups, v, periodic_data));
  for (std::uint64_t group : groups) {
    QZ_CHECK(f.group_type.check(v, group));
    QZ_TRY(id, f.group_id.i32(v, group));
    QZ_TRY(states_list, object_list(f.group_states, v, group));
    std::map<std::string, std::int64_t> states;
    for (std::uint64_t state : states_list) {
      QZ_CHECK(f.group_state_type.check(v, state));
      QZ_TRY(state_id, f.group_state_id.i32(v, state));
      ++states[enum_name(section, "PeriodicQuestStateId", state_id)];
    }
    auto completed = states.find("completed");
    Json value = Json::object();
    value["states"] = sorted_counts(states);
    value["claimable"] = completed != states.end() ? completed->second : 0;
    if (f.all.field_confirmed("UserPeriodicQuestGroupData", "DeadLine")) {
      if (auto raw = f.group_deadline.u64(v, group)) {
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
  QZ_TRY(opened_states, object_list(f.quests_opened, v, quests));
  {
    // The handles read at the offsets the first class check may correct.
    for (std::uint64_t state : opened_states) {
      QZ_CHECK(f.quest_state_type.check(v, state));
      QZ_TRY(daily, f.state_daily.nullable_i32(v, state));
      QZ_TRY(group, f.state_group.nullable_i32(v, state));
      QZ_TRY(pass, f.state_pass.nullable_i32(v, state));
      std::string category = daily   ? std::string("advanced_daily")
                             : group ? "periodic_" + enum_name(section, "PeriodicQuestGroupId", *group)
                             : pass  ? std::string("battle_pass")
                                     : std::string("other");
      Opened& counts = opened[category];
      ++counts.open;
      QZ_TRY(state_id, f.state_id.i32(v, state));
      if (state_id == QUEST_COMPLETED) {
        ++counts.completed;
        QZ_TRY(prize_given, f.state_prize_given.boolean(v, state));
        if (!prize_given) ++counts.claimable;
      }
    }
  }
  Json opened_json = Json::object();
  for (const auto& [category, c] : opened) {
    core::append_member(opened_json, category,
                        Json{{"open", c.open}, {"completed", c.completed}, {"claimable", c.claimable}});
  }

  QZ_TRY(advanced, f.quests_advanced.object(v, quests, &f.advanced_type));
  Json advanced_done = nullptr;
  if (advanced != 0) {
    QZ_TRY(done, f.advanced_done.i32(v, advanced));
    advanced_done = done;
  }
  Json out = Json::object();
  out["periodic"] = periodic.build();
  out["opened"] = std::move(opened_json);
  out["advanced_daily_completed"] = std::move(advanced_done);
  return out;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// GCC 12 takes the received minutes, freed at the end of the function, for
// uninitialized (a false -Wmaybe-uninitialized: the list was read or the
// function has returned).
PartResult counters_playtime(const PartInput& in) {
  CountersFields& f = in.fields;
  const View& v = in.view;
  const DateTimeLayout& dt = in.session.section->runtime.datetime;
  // Not tested for null: a missing chest object fails the field reads below,
  // the first of them being the received-minutes list (a plain read of the
  // reference, which a null object cannot answer).
  QZ_TRY(chest, f.gd_session_chest.object(v, in.game_data, &f.session_chest_type));
  QZ_TRY(received_list, chest != 0 ? f.chest_received.object(v, chest) : f.chest_received.u64(v, chest));
  QZ_TRY(received_values, read_int_list(v, received_list));
  std::unordered_set<std::int32_t> received;
  if (received_values) received.insert(received_values->begin(), received_values->end());
  QZ_TRY(total_ms, f.chest_total_ms.i32(v, chest));
  QZ_TRY(last, f.chest_last_update.u64(v, chest));
  QZ_TRY(chest_level, f.chest_level.i32(v, chest));

  const double saved = static_cast<double>(total_ms) / 60'000.0;
  const std::int32_t level = chest_level != 0 ? chest_level : in.level;
  const bool level_known = chest_level != 0 || in.has_account;
  double extra = 0;
  if (auto t = datetime_seconds(last, dt)) extra = std::min(std::max(in.now - *t, 0.0), DAY_SECONDS) / 60.0;
  const double minutes = saved + extra;

  std::vector<std::int32_t> thresholds;
  if (const auto table = in.session.counters.session_chest_object) {
    QZ_TRY(infos, object_list(f.chest_infos, v, *table));
    for (std::uint64_t info : infos) {
      QZ_TRY(min_level, f.info_min_level.i32(v, info));
      QZ_TRY(max_level, f.info_max_level.i32(v, info));
      if (level_known && !(min_level <= level && level <= max_level)) continue;
      QZ_TRY(prizes, f.info_prizes.object(v, info));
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
#pragma GCC diagnostic pop

}  // namespace qz::reader
