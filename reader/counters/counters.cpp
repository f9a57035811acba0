#include "reader/counters/counters.h"

#include <array>
#include <bit>
#include <exception>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "core/saturate.h"
#include "core/text.h"
#include "core/try.h"
#include "reader/account/account_id.h"
#include "reader/account/extract_values.h"
#include "reader/counters/parts.h"
#include "reader/memory/field_access.h"
#include "reader/memory/il2cpp.h"

namespace qz::reader {

using core::Json;

namespace {

constexpr std::uint32_t SHARD_COUNT_MAX = 1'000'000;
constexpr std::uint32_t SUMMON_RARITY_MAX = 10;
constexpr std::uint32_t SUMMON_COUNT_MAX = 10'000'000;
constexpr std::size_t DISPLAY_NAME_MAX = 40;

// The session-chest table instance: its info list must hold only objects of
// the section's SessionChestInfo class.
bool is_session_chest_table(const View& v, const Field& infos_field, const TextMap<std::string>& class_of,
                            std::uint64_t instance) {
  auto list = infos_field.u64(v, instance);
  if (!list || *list == 0) return false;
  auto infos = v.read_object_list(*list);
  if (!infos) return false;
  auto wanted = class_of.find("SessionChestInfo");
  for (std::uint64_t info : *infos) {
    if (info == 0) continue;
    auto name = v.object_class_name(info);
    if (wanted == class_of.end()) {
      if (name) return false;
    } else if (!name || *name != wanted->second) {
      return false;
    }
  }
  return true;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

CountersFields::CountersFields(GameFields& f)
    : all(f),
      game_data_type(f.type("UserGameData")),
      account_type(f.type("UserAccount")),
      social_type(f.type("UserSocialData")),
      inbox_type(f.type("UserInboxData")),
      inbox_item_type(f.type("InboxItem")),
      message_type(f.type("UserPersonalMessage")),
      quest_data_type(f.type("UserQuestData")),
      periodic_type(f.type("UserQuestDataPeriodic")),
      group_type(f.type("UserPeriodicQuestGroupData")),
      group_state_type(f.type("UserPeriodicQuestStateData")),
      quest_state_type(f.type("QuestState")),
      advanced_type(f.type("UserQuestAdvancedDailyData")),
      session_chest_type(f.type("UserSessionChestData")),
      user_id(f.field("User", "Id")),
      user_social(f.field("User", "SocialData")),
      user_game_data(f.field("User", "GameData")),
      social_name(social_type.field("SocialName")),
      gd_account(game_data_type.field("Account")),
      gd_shards(game_data_type.field("ShardData")),
      gd_stats(game_data_type.field("StatsData")),
      gd_heroes(game_data_type.field("HeroData")),
      gd_inbox(game_data_type.field("InboxData")),
      gd_quests(game_data_type.field("QuestData")),
      gd_session_chest(game_data_type.field("SessionChestData")),
      account_level(account_type.field("Level")),
      account_resources(account_type.field("Resources")),
      resources_raw(f.field("Resources", "RawValues")),
      shard_list(f.field("UserShardData", "Shards")),
      shard_type(f.field("Shard", "TypeId")),
      shard_count(f.field("Shard", "Count")),
      stats_summons(f.field("UserStatsData", "SummonResultByShardId")),
      hero_by_id(f.field("UserHeroData", "HeroById")),
      inbox_items(inbox_type.field("Items")),
      inbox_messages(inbox_type.field("PersonalMessages")),
      item_is_read(inbox_item_type.field("IsRead")),
      item_prize(inbox_item_type.field("Prize")),
      item_valid_till(inbox_item_type.field("ValidTill")),
      item_type(inbox_item_type.field("TypeId")),
      message_is_read(message_type.field("IsRead")),
      message_reward_taken(message_type.field("IsRewardTaken")),
      quests_periodic(quest_data_type.field("PeriodicData")),
      quests_opened(quest_data_type.field("OpenedStates")),
      quests_advanced(quest_data_type.field("AdvancedDailyData")),
      periodic_groups(periodic_type.field("Groups")),
      group_id(group_type.field("GroupId")),
      group_states(group_type.field("PeriodicQuestsData")),
      group_deadline(group_type.field("DeadLine")),
      group_state_id(group_state_type.field("QuestStateId")),
      state_daily(quest_state_type.field("AdvancedDailyTypeId")),
      state_group(quest_state_type.field("PeriodicQuestGroupId")),
      state_pass(quest_state_type.field("BattlePassId")),
      state_id(quest_state_type.field("StateId")),
      state_prize_given(quest_state_type.field("PrizeGiven")),
      advanced_done(advanced_type.field("CompletedThisPeriodDailyQuests")),
      chest_received(session_chest_type.field("PrizeReceivedMinutes")),
      chest_total_ms(session_chest_type.field("TotalMsInGameToday")),
      chest_last_update(session_chest_type.field("LastMilisecondsUpdateTime")),
      chest_level(session_chest_type.field("UserLevelForSessionChest")),
      chest_infos(f.field("StaticSessionChestData", "SessionChestInfos")),
      info_min_level(f.field("SessionChestInfo", "MinUserLevel")),
      info_max_level(f.field("SessionChestInfo", "MaxUserLevel")),
      info_prizes(f.field("SessionChestInfo", "UserPrizeByMinutes")) {}

FieldTableCache& counters_field_cache(ReaderSession& session) {
  if (!session.counters.counters_fields) {
    FieldTableCache cache;
    cache.runtime = session.section->runtime;
    session.counters.counters_fields = std::move(cache);
  }
  return *session.counters.counters_fields;
}

std::string enum_name(const Section& section, std::string_view enum_type, std::int64_t id) {
  std::string key = std::to_string(id);
  if (auto e = section.enums.find(enum_type); e != section.enums.end()) {
    if (auto n = e->second.find(key); n != e->second.end()) return n->second;
  }
  return key;
}

std::optional<std::string> accepted_display_name(std::string_view text) {
  std::vector<std::pair<std::size_t, char32_t>> chars;  // (byte position, scalar value)
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    chars.emplace_back(at, core::next_code_point(text, pos));
  }
  std::size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first].second)) ++first;
  while (last > first && is_white_space(chars[last - 1].second)) --last;
  if (first == last || last - first > DISPLAY_NAME_MAX) return std::nullopt;
  for (std::size_t i = first; i < last; ++i) {
    const char32_t c = chars[i].second;
    if (c == U'@' || c < 0x20 || (c >= 0x7F && c <= 0x9F)) return std::nullopt;
  }
  const std::size_t begin = chars[first].first;
  const std::size_t end = last < chars.size() ? chars[last].first : text.size();
  return std::string(text.substr(begin, end - begin));
}

std::expected<AccountRoot, ReaderError> locate_account_root(const MemorySource& game, ReaderSession& session) {
  const Layout& pack = *session.layout;
  CountersSlots& slots = session.counters;
  if (slots.root_instance) {
    View v(game, pack.runtime);
    if (auto user = user_wrapper_user(session.root_class, v, pack, *slots.root_instance)) {
      return AccountRoot{*slots.root_instance, *user};  // steady state: no scan
    }
  }

  std::vector<std::uint64_t> classes{session.root_class};
  const bool chest_searched = session.session_chest_class.has_value();
  const bool ascend_searched = session.double_ascend_class.has_value();
  if (chest_searched) classes.push_back(*session.session_chest_class);
  if (ascend_searched) classes.push_back(*session.double_ascend_class);
  auto found = find_instances(game, pack.runtime.class_.self, classes);
  if (!found) return std::unexpected(read_error(found.error()));

  std::optional<std::uint64_t> accepted;
  std::uint64_t count = 0;
  {
    View v(game, pack.runtime);
    CandidateCursor cursor((*found)[0]);
    while (auto match = next_user_wrapper(cursor, session.root_class, v, pack)) {
      if (count++ == 0) accepted = match->wrapper;
    }
    if (count != 1) {
      slots.root_instance.reset();
      return std::unexpected(ReaderError{ReaderError::UserWrapperCount{count}});
    }
    slots.root_instance = accepted;
    slots.double_ascend_candidates = ascend_searched ? (*found)[chest_searched ? 2 : 1] : std::vector<std::uint64_t>{};
    slots.soul_types.reset();
    slots.session_chest_object.reset();
    if (chest_searched) {
      GameFields& f = *session.fields;
      const Field& infos = f.field("StaticSessionChestData", "SessionChestInfos");
      static const TextMap<std::string> no_classes;
      const TextMap<std::string>& class_of = f.session() ? f.session()->class_of : no_classes;
      for (std::uint64_t instance : (*found)[1]) {
        if (is_session_chest_table(v, infos, class_of, instance)) {
          slots.session_chest_object = instance;
          break;
        }
      }
    }
  }

  View v(game, pack.runtime);
  if (auto user = user_wrapper_user(session.root_class, v, pack, *slots.root_instance)) {
    return AccountRoot{*slots.root_instance, *user};
  }
  return std::unexpected(ReaderError{ReaderError::UserWrapperCount{0}});
}

PartResult counters_account(const PartInput& in) {
  ReaderSession& s = in.session;
  CountersFields& f = in.fields;
  QZ_TRY(raw_id, f.user_id.u64(in.view, in.user));
  const auto id = static_cast<std::int64_t>(raw_id);
  if (id < 1) return std::unexpected("User.Id " + std::to_string(id) + " (layout does not match this build?)");
  auto& cache = s.counters.id_hash_cache;
  if (!cache || cache->first != raw_id) cache = std::pair{raw_id, hash_account_id(id)};

  Json account = Json::object();
  account["id_hash"] = cache->second;
  account["level"] = in.has_account ? Json(in.level) : Json(nullptr);
  if (s.counters.read_display_name) {
    auto social = f.user_social.object(in.view, in.user, &f.social_type);
    if (social && *social != 0 && f.all.field_confirmed("UserSocialData", "SocialName")) {
      auto text_ref = f.social_name.object(in.view, *social);
      auto text = text_ref ? in.view.read_string(*text_ref) : ReadResult<std::optional<std::string>>{};
      if (text && *text) {
        if (auto name = accepted_display_name(**text)) account["name"] = std::move(*name);
      }
    }
  }
  return account;
}

PartResult counters_resources(const PartInput& in) {
  ReaderSession& s = in.session;
  CountersFields& f = in.fields;
  QZ_TRY(account, f.gd_account.object(in.view, in.game_data, &f.account_type));
  std::unordered_map<std::int64_t, double> first;
  if (account != 0) {
    QZ_TRY(res, f.account_resources.object(in.view, account));
    if (res != 0) {
      QZ_TRY(raw, f.resources_raw.object(in.view, res));
      QZ_TRY(values, in.view.read_dict_i32_u64(raw));
      first.reserve(values.size());
      for (const auto& [key, bits] : values) first.try_emplace(key, std::bit_cast<double>(bits));
    }
  }
  Json out = Json::object();
  for (const auto& [name, id] : s.section->resources) {
    auto it = first.find(id);
    out[name] = it == first.end() ? std::int64_t{0} : core::saturate_cast<std::int64_t>(it->second);
  }
  return out;
}

PartResult counters_shards(const PartInput& in) {
  CountersFields& f = in.fields;
  core::ObjectBuilder shards;
  for (const char* name : {"mystery", "ancient", "void", "sacred", "primal"}) shards.set(name, 0);
  QZ_TRY(data, f.gd_shards.object(in.view, in.game_data));
  if (data == 0) return shards.build();
  QZ_TRY(list, f.shard_list.object(in.view, data));
  QZ_TRY(items, in.view.read_object_list(list));
  for (std::uint64_t shard : items) {
    if (shard == 0) continue;
    QZ_TRY(type, f.shard_type.i32(in.view, shard));
    QZ_TRY(count, f.shard_count.i32(in.view, shard));
    if (static_cast<std::uint32_t>(count) > SHARD_COUNT_MAX) {
      return std::unexpected("Shard.Count " + std::to_string(count) + " (layout does not match this build?)");
    }
    shards.set(shard_type_name(type), count);
  }
  return shards.build();
}

PartResult counters_summoned(const PartInput& in) {
  CountersFields& f = in.fields;
  QZ_TRY(stats, f.gd_stats.object(in.view, in.game_data));
  if (stats == 0) return Json::object();
  QZ_TRY(dict, f.stats_summons.object(in.view, stats));
  QZ_TRY(entries, in.view.read_dict_i32_u64(dict));
  std::map<std::string, Json> by_name;
  for (const auto& [shard_type, results] : entries) {
    if (results == 0) continue;
    QZ_TRY(counts, in.view.read_dict_i32_i32(results));
    std::map<std::int32_t, std::int32_t> by_rarity;
    for (const auto& [rarity, count] : counts) {
      if (static_cast<std::uint32_t>(rarity) > SUMMON_RARITY_MAX ||
          static_cast<std::uint32_t>(count) > SUMMON_COUNT_MAX) {
        return std::unexpected("summon result " + std::to_string(rarity) + ":" + std::to_string(count) +
                               " (layout does not match this build?)");
      }
      by_rarity[rarity] = count;
    }
    Json shard = Json::object();
    for (const auto& [rarity, count] : by_rarity) core::append_member(shard, std::to_string(rarity), count);
    by_name[shard_type_name(shard_type)] = std::move(shard);
  }
  Json out = Json::object();
  for (auto& [name, shard] : by_name) core::append_member(out, name, std::move(shard));
  return out;
}

PartResult counters_heroes(const PartInput& in) {
  CountersFields& f = in.fields;
  QZ_TRY(data, f.gd_heroes.object(in.view, in.game_data));
  if (data == 0) return Json{{"count", nullptr}};
  QZ_TRY(dict, f.hero_by_id.object(in.view, data));
  QZ_TRY(entries, in.view.read_dict_entries(dict, 8));
  return Json{{"count", entries.size()}};
}

namespace {

std::expected<Json, ReaderError> read_document(const MemorySource& game, ReaderSession& session, double now) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
  // GCC 12 loses track of the alternative the moved error's variant holds and
  // takes its string for uninitialized (a false -Wmaybe-uninitialized).
  QZ_TRY(root, locate_account_root(game, session));
#pragma GCC diagnostic pop
  const View view(game, session.layout->runtime);
  CountersFields fields(*session.fields);

  auto game_data = fields.user_game_data.object(view, root.user, &fields.game_data_type);
  if (!game_data) return std::unexpected(read_error(game_data.error()));
  auto account = fields.gd_account.object(view, *game_data, &fields.account_type);
  if (!account) return std::unexpected(read_error(account.error()));
  std::int32_t level = 0;
  if (*account != 0) {
    auto read = fields.account_level.i32(view, *account);
    if (!read) return std::unexpected(read_error(read.error()));
    level = *read;
  }

  Json document = Json::object();
  document["read_at"] = core::saturate_cast<std::int64_t>(now);
  const PartInput in{game, view, session, fields, root.user, *game_data, now, *account != 0, level};
  using Part = PartResult (*)(const PartInput&);
  static constexpr std::array<std::pair<const char*, Part>, 11> parts = {{
      {"account", counters_account},
      {"resources", counters_resources},
      {"mail", counters_mail},
      {"quests", counters_quests},
      {"playtime", counters_playtime},
      {"shards", counters_shards},
      {"summoned", counters_summoned},
      {"heroes", counters_heroes},
      {"stats", counters_stats},
      {"souls", counters_souls},
      {"loot", counters_loot},
  }};
  for (const auto& [key, part] : parts) {
    PartResult value = [&]() -> PartResult {
      // Nothing a part meets in the game (an allocation refused for a
      // garbage size included) may end the whole read.
      try {
        return part(in);
      } catch (const std::exception& e) {
        return std::unexpected(std::string("unexpected failure: ") + e.what());
      }
    }();
    document[key] = value ? std::move(*value) : Json{{"error", std::move(value.error())}};
  }
  return document;
}

}  // namespace

std::expected<Json, ReaderError> read_counters(const MemorySource& game, ReaderSession& session, double now) {
  try {
    return read_document(game, session, now);
  } catch (const std::exception& e) {
    return std::unexpected(read_error(std::string("unexpected failure: ") + e.what()));
  }
}

}  // namespace qz::reader
