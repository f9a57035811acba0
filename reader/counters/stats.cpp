// The counters parts "stats", "souls" and "loot": lifetime statistics, the
// double-ascend souls with soul stones and soul types, and what boss chests
// and the market have given.

#include <cmath>
#include <string_view>

#include "core/saturate.h"
#include "core/try.h"
#include "reader/account/extract_values.h"
#include "reader/counters/parts.h"
#include "reader/memory/field_access.h"

namespace qz::reader {

namespace {

constexpr std::int64_t SOUL_COUNT_MAX = 1'000'000;
constexpr std::int64_t SUMMON_COUNT_MAX = 100'000'000;
constexpr std::int64_t LIVE_POINTS_MAX = 1'000'000'000;
constexpr std::int64_t REGISTERED_MIN_SECONDS = 1'500'000'001;
constexpr double DAY_SECONDS = 86'400;
constexpr int LOOT_REPEATS_MAX = 2;

std::string decimal(std::int32_t id) { return std::to_string(id); }

// Sets `key` in place when present, else appends it.
void put(Json& object, const char* key, Json value) { object[key] = std::move(value); }

ReadResult<void> put_optional(Json& target, const char* key, ReadResult<std::optional<Json>> value) {
  if (!value) return std::unexpected(value.error());
  if (*value) target[key] = std::move(**value);
  return {};
}

}  // namespace

PartResult counters_stats(const PartInput& in) {
  CountersReadContext ctx{&in.view, &counters_field_cache(in.session), {}};
  const std::uint64_t gd = in.game_data;
  Json stats = Json::object();

  QZ_TRY(data, object_field(ctx, gd, "UserGameData", "StatsData"));
  if (data != 0) {
    const char* label = "UserStatsData";
    Json battles = Json::object();
    QZ_CHECK(put_count_field(ctx, battles, "total", data, label, "TotalBattleCount"));
    QZ_CHECK(put_optional(battles, "by_area", area_results(ctx, data, "BattleResultCountByArea")));
    QZ_CHECK(put_optional(battles, "auto_by_area", area_results(ctx, data, "AutoBattleResultCountByArea")));
    QZ_CHECK(put_optional(battles, "quick_by_area",
                          named_count_sums(ctx, data, "QuickBattleCountByAreaTotal", battle_area_name)));
    Json quests = Json::object();
    QZ_CHECK(put_count_field(ctx, quests, "daily_done", data, label, "DailyQuestCompleted"));
    QZ_CHECK(put_count_field(ctx, quests, "all_daily", data, label, "TimesAllDailyQuestsCompleted"));
    QZ_CHECK(put_count_field(ctx, quests, "all_weekly", data, label, "TimesAllWeeklyQuestsCompleted"));
    Json arena = Json::object();
    QZ_CHECK(put_count_field(ctx, arena, "week_win", data, label, "ArenaVictoriesDuringWeek"));
    QZ_CHECK(put_count_field(ctx, arena, "week_loss", data, label, "ArenaDefeatsDuringWeek"));
    QZ_CHECK(put_count_field(ctx, arena, "tag_win", data, label, "Arena3X3VictoriesDuringPeriod"));
    QZ_CHECK(put_count_field(ctx, arena, "tag_loss", data, label, "Arena3X3DefeatsDuringPeriod"));
    Json heroes = Json::object();
    QZ_CHECK(put_optional(heroes, "rank_ups", named_count_sums(ctx, data, "HeroRankUpsByGrade", decimal)));
    QZ_TRY(skill_ups, named_count_sums(ctx, data, "UsedSkillUpItems", [](std::int32_t) { return std::string("all"); }));
    if (skill_ups) heroes["skill_ups"] = skill_ups->contains("all") ? (*skill_ups)["all"] : Json(0);
    stats["battles"] = std::move(battles);
    stats["quests"] = std::move(quests);
    stats["arena"] = std::move(arena);
    stats["heroes"] = std::move(heroes);
  }

  QZ_TRY(live, object_field(ctx, gd, "UserGameData", "LiveArenaData"));
  if (live != 0) {
    Json arena = stats.contains("arena") && stats["arena"].is_object() ? stats["arena"] : Json::object();
    QZ_CHECK(put_count_field(ctx, arena, "live_win", live, "UserLiveArenaData", "Victories"));
    QZ_CHECK(put_count_field(ctx, arena, "live_loss", live, "UserLiveArenaData", "Defeats"));
    QZ_CHECK(put_long_field(ctx, arena, "live_points", live, "UserLiveArenaData", "Points", LIVE_POINTS_MAX));
    put(stats, "arena", std::move(arena));
  }

  QZ_TRY(account, object_field(ctx, gd, "UserGameData", "Account"));
  if (account != 0) {
    const char* label = "UserAccount";
    Json acc = Json::object();
    QZ_CHECK(put_long_field(ctx, acc, "xp", account, label, "Experience", LONG_LIMIT_TIME));
    QZ_CHECK(put_double_field(ctx, acc, "power", account, "TotalPower"));
    QZ_CHECK(put_long_field(ctx, acc, "level_ms", account, label, "CurrentLevelInGameTimeMs", LONG_LIMIT_TIME));
    const auto& table = in.session.section->resources;
    Json res = Json::object();
    QZ_CHECK(put_optional(res, "gained", resource_amounts(ctx, account, "ResourcesGained", table)));
    QZ_CHECK(put_optional(res, "spent", resource_amounts(ctx, account, "ResourcesSpent", table)));
    QZ_CHECK(put_optional(res, "refills", resource_amounts(ctx, account, "ResourcesAddedByRefills", table)));
    QZ_CHECK(put_double_field(ctx, res, "gems_added", account, "GemsAdded"));
    QZ_CHECK(put_double_field(ctx, res, "gems_spent", account, "GemsSpent"));
    stats["account"] = std::move(acc);
    stats["resources"] = std::move(res);

    QZ_TRY(activities, object_field(ctx, account, label, "Activities"));
    if (activities != 0) {
      Json clan = Json::object();
      struct Boss {
        const char* name;
        const char* field;
        const char* damage;
      };
      for (const Boss& boss :
           {Boss{"cb", "AllianceBossData", "CurrentRevisionTotalDamage"},
            Boss{"hydra", "HydraData", "CurrentTotalDamage"}, Boss{"chimera", "ChimeraData", "CurrentTotalDamage"}}) {
        QZ_TRY(object, object_field(ctx, activities, "UserActivities", boss.field));
        if (object == 0) continue;
        const std::string name = boss.name;
        QZ_CHECK(put_long_field(ctx, clan, name + "_max", object, boss.field, "MaxDamage", LONG_LIMIT_NONE));
        QZ_CHECK(put_long_field(ctx, clan, name + "_current", object, boss.field, boss.damage, LONG_LIMIT_NONE));
      }
      stats["clan"] = std::move(clan);
    }
  }

  QZ_TRY(common, object_field(ctx, gd, "UserGameData", "CommonData"));
  if (common != 0) {
    const char* label = "UserCommonData";
    Json online = Json::object();
    QZ_TRY(registration_at, field_address(ctx, common, label, "RegistrationTime"));
    std::optional<std::int64_t> registered;
    if (registration_at) {
      QZ_TRY(raw, in.view.read_u64(*registration_at));
      const DateTimeLayout& dt = ctx.cache->runtime.datetime;
      const std::uint64_t ticks = raw & dt.ticks_mask;
      if (ticks != 0) {
        const std::int64_t seconds = static_cast<std::int64_t>(ticks - dt.unix_epoch_ticks) / std::int64_t{10'000'000};
        if (seconds >= REGISTERED_MIN_SECONDS && static_cast<double>(seconds) <= in.now + DAY_SECONDS) {
          registered = seconds;
          online["registered_at"] = seconds;
          const double days = std::floor((in.now - static_cast<double>(seconds)) / DAY_SECONDS);
          online["days"] = std::max<std::int64_t>(0, core::saturate_cast<std::int64_t>(days));
        }
      }
    }
    QZ_CHECK(put_count_field(ctx, online, "sessions", common, label, "SessionsCount"));
    QZ_CHECK(put_long_field(ctx, online, "total_ms", common, label, "TotalInGameTimeMs", LONG_LIMIT_TIME));
    QZ_CHECK(put_long_field(ctx, online, "session_ms", common, label, "InGameTimeMs", LONG_LIMIT_TIME));
    if (online.contains("total_ms")) {
      const auto total = online["total_ms"].get<std::int64_t>();
      if (!registered || static_cast<double>(total) > (in.now - static_cast<double>(*registered)) * 1000.0) {
        online.erase("total_ms");
        ctx.missing.push_back("UserCommonData.TotalInGameTimeMs (implausible)");
      }
    }
    stats["online"] = std::move(online);
  }

  Json out = Json::object();
  for (auto& [key, value] : stats.items()) {
    if (value.is_object() && value.empty()) continue;
    core::append_member(out, key, std::move(value));
  }
  if (auto missing = ctx.missing_json()) out["missing"] = std::move(*missing);
  return out;
}

void build_soul_types(const View& view, ReaderSession& session) {
  CountersSlots& slots = session.counters;
  if (slots.soul_types || slots.double_ascend_candidates.empty()) return;
  FieldTableCache& cache = counters_field_cache(session);
  for (std::uint64_t candidate : slots.double_ascend_candidates) {
    if (candidate == 0) continue;
    auto name = view.object_class_name(candidate);
    if (!name || !std::string_view(*name).ends_with("StaticDoubleAscendData")) continue;
    auto attempt = [&]() -> ReadResult<SoulTypeTable> {
      QZ_TRY(table, object_field_table(cache, view, candidate));
      QZ_TRY(dict, view.read_u64(candidate + table_offset(table, "HeroSoulTypeById", 48)));
      QZ_TRY(entries, view.read_dict_i32_u64(dict));
      SoulTypeTable types;
      types.reserve(entries.size());
      for (const auto& [id, record] : entries) {
        if (record == 0) continue;
        QZ_TRY(rt, object_field_table(cache, view, record));
        QZ_TRY(grade, view.read_i32(record + table_offset(rt, "Grade", 24)));
        QZ_TRY(rarity, view.read_i32(record + table_offset(rt, "Rarity", 28)));
        QZ_TRY(perfect, view.read_u8(record + table_offset(rt, "PerfectState", 32)));
        QZ_TRY(hero, view.read_i32(record + table_offset(rt, "BaseHeroTypeId", 36)));
        if (grade < 1 || grade > 6 || rarity < 1 || rarity > 6 || hero < 1) {
          return std::unexpected("soul type " + std::to_string(id) + ": grade " + std::to_string(grade) + " rarity " +
                                 std::to_string(rarity) + " hero " + std::to_string(hero) +
                                 " (layout does not match this build?)");
        }
        types[id] = SoulType{grade, rarity, hero, perfect != 0};
      }
      return types;
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
    // GCC 12 takes the answer's error string, freed with it at the end of the
    // block, for one that was never allocated (a false -Wfree-nonheap-object).
    auto built = attempt();
    if (built && !built->empty()) {
      slots.soul_types = std::move(*built);
      return;
    }
  }
#pragma GCC diagnostic pop
}

PartResult counters_souls(const PartInput& in) {
  FieldTableCache& cache = counters_field_cache(in.session);
  const View& v = in.view;
  build_soul_types(v, in.session);
  QZ_TRY(gd_table, object_field_table(cache, v, in.game_data));
  QZ_TRY(data, v.read_u64(in.game_data + table_offset(gd_table, "DoubleAscendData", 376)));
  if (data == 0) return Json(nullptr);
  const std::string class_name = v.object_class_name(data).value_or("");
  if (class_name.find("DoubleAscendData") == std::string::npos) {
    return std::unexpected("DoubleAscendData: got " + class_name + " (layout does not match this build?)");
  }
  QZ_TRY(table, object_field_table(cache, v, data));

  QZ_TRY(counts_dict, v.read_u64(data + table_offset(table, "HeroSoulsCount", 16)));
  QZ_TRY(count_entries, v.read_dict_i32_i32(counts_dict));
  core::ObjectBuilder counts;
  for (const auto& [id, count] : count_entries) {
    QZ_CHECK(check_count(count, SOUL_COUNT_MAX, "HeroSoulsCount"));
    if (count >= 1) counts.set(std::to_string(id), count);
  }
  Json counts_json = counts.build();

  QZ_TRY(wish_dict, v.read_u64(data + table_offset(table, "WishedHeroesByRarity", 32)));
  QZ_TRY(wish_entries, v.read_dict_i32_u64(wish_dict));
  core::ObjectBuilder wish;
  for (const auto& [rarity, list] : wish_entries) {
    if (rarity < 1 || rarity > 6) {
      return std::unexpected("WishedHeroesByRarity rarity " + std::to_string(rarity) +
                             " (layout does not match this build?)");
    }
    QZ_TRY(heroes, read_int_list(v, list));
    wish.set(std::to_string(rarity), heroes ? Json(*heroes) : Json::array());
  }

  QZ_TRY(summons_dict, v.read_u64(data + table_offset(table, "SummonCountByTypeId", 40)));
  QZ_TRY(summon_entries, v.read_dict_i32_i32(summons_dict));
  core::ObjectBuilder summons;
  for (const auto& [id, count] : summon_entries) {
    QZ_CHECK(check_count(count, SUMMON_COUNT_MAX, "SummonCountByTypeId"));
    summons.set(std::to_string(id), count);
  }

  QZ_TRY(last_dict, v.read_u64(data + table_offset(table, "LastSummonedHeroIdByRarity", 88)));
  QZ_TRY(last_entries, v.read_dict_i32_i32(last_dict));
  core::ObjectBuilder last;
  for (const auto& [rarity, hero] : last_entries) last.set(std::to_string(rarity), hero);

  QZ_TRY(slots, v.read_i32(data + table_offset(table, "CollectionSlotCount", 24)));
  auto stones = read_soul_stones(cache, v, gd_table, in.game_data);

  Json souls = Json::object();
  souls["counts"] = counts_json;
  souls["wish"] = wish.build();
  souls["summons"] = summons.build();
  souls["last"] = last.build();
  souls["slots"] = slots;
  souls["stones"] = stones ? std::move(*stones) : Json(nullptr);
  if (const auto& types = in.session.counters.soul_types) {
    Json known = Json::object();
    for (const auto& [key, count] : counts_json.get_ref<const Json::object_t&>()) {
      auto id = id_of_key(key);
      if (!id) continue;
      auto t = types->find(*id);
      if (t == types->end()) continue;
      core::append_member(known, std::to_string(*id),
                          Json{{"g", t->second.grade},
                               {"r", t->second.rarity},
                               {"p", t->second.perfect},
                               {"h", t->second.base_hero_type}});
    }
    souls["types"] = std::move(known);
  }
  return souls;
}

namespace {

// One pass over the loot fields other than the claims.
ReadResult<Json> loot_pass(CountersReadContext& ctx, std::uint64_t gd) {
  Json base = Json::object();
  QZ_TRY(market, object_field(ctx, gd, "UserGameData", "BlackMarketData"));
  QZ_CHECK(
      put_optional(base, "items", positive_count_map(ctx, market, "UserBlackMarketData", "BlackMarketItemsGained")));
  QZ_TRY(heroes, object_field(ctx, gd, "UserGameData", "HeroData"));
  QZ_CHECK(put_optional(base, "parts", positive_count_map(ctx, heroes, "UserHeroData", "HeroParts")));
  QZ_TRY(account, object_field(ctx, gd, "UserGameData", "Account"));
  QZ_TRY(gained, object_field(ctx, account, "UserAccount", "ResourcesGained"));
  QZ_TRY(raw_at, field_address(ctx, gained, "Resources", "RawValues"));
  if (raw_at) {
    QZ_TRY(dict, ctx.v().read_u64(*raw_at));
    QZ_TRY(entries, ctx.v().read_dict_i32_u64(dict));
    core::ObjectBuilder res;
    for (const auto& [id, bits] : entries) {
      const double d = std::bit_cast<double>(bits);
      if (std::isfinite(d) && d >= 1 && d < DOUBLE_FIELD_LIMIT)
        res.set(std::to_string(id), core::saturate_cast<std::int64_t>(d));
    }
    base["res"] = res.build();
  }
  QZ_TRY(artifacts, object_field(ctx, gd, "UserGameData", "ArtifactData"));
  QZ_TRY(last_at, field_address(ctx, artifacts, "UserArtifactData", "LastArtifactId"));
  if (last_at) {
    QZ_TRY(last, ctx.v().read_i32(*last_at));
    if (last >= 0) base["gear_id"] = last;
  }
  return base;
}

}  // namespace

PartResult counters_loot(const PartInput& in) {
  CountersReadContext ctx{&in.view, &counters_field_cache(in.session), {}};
  QZ_TRY(claims, read_clan_reward_claims(ctx, in.game_data));
  Json base;
  for (int repeats = 0;; ++repeats) {
    // Each pass reads afresh: the game may change the claims while they are read.
    const View fresh(in.game, in.view.layout());
    ctx.view = &fresh;
    QZ_TRY(pass, loot_pass(ctx, in.game_data));
    QZ_TRY(next, read_clan_reward_claims(ctx, in.game_data));
    const bool settled = json_equal_unordered(next, claims) || repeats == LOOT_REPEATS_MAX;
    claims = std::move(next);
    if (settled) {
      base = std::move(pass);
      break;
    }
  }
  ctx.view = &in.view;
  Json loot = std::move(claims);
  for (auto& [key, value] : base.items()) loot[key] = std::move(value);
  if (auto missing = ctx.missing_json()) loot["missing"] = std::move(*missing);
  return loot;
}

}  // namespace qz::reader
