#include "reader/account/account.h"

#include <bit>
#include <map>
#include <utility>
#include <vector>

#include "core/json_builder.h"
#include "core/try.h"

namespace qz::reader {

using core::append_member;
using core::Json;

std::string resource_name(std::int32_t id) {
  switch (id) {
    case 1: return "energy";
    case 2: return "silver";
    case 3: return "arena_tokens";
    case 4: return "gems";
    case 6: return "tag_tokens";
    case 7: return "live_tokens";
    case 300: return "cb_keys";
    case 400: return "auto_battle_tickets";
    default: return std::to_string(id);
  }
}

namespace {

// Members written in the byte order of their keys (std::string compares bytes).
using SortedInts = std::map<std::string, std::int32_t>;

Json to_object(const SortedInts& sorted) {
  Json out = Json::object();
  for (const auto& [key, value] : sorted) append_member(out, key, value);  // keys of a map: each once
  return out;
}

std::string pair_key(std::string_view left, std::int64_t right) {
  std::string key(left);
  key.push_back(':');
  key += std::to_string(right);
  return key;
}

ReadResult<Json> read_resources(ExtractContext& ctx, std::uint64_t account) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  QZ_TRY(resources, fields.field("UserAccount", "Resources").object(v, account));
  if (resources == 0) return Json::object();
  QZ_TRY(raw_values, fields.field("Resources", "RawValues").object(v, resources));
  QZ_TRY(entries, v.read_dict_i32_u64(raw_values));
  QZ_CHECK(ctx.charge(entries.size()));
  core::ObjectBuilder out(entries.size());
  for (const auto& [id, bits] : entries)
    out.set(resource_name(id), json_double(round_to(std::bit_cast<double>(bits), 2)));
  return out.build();
}

// A dictionary of dictionaries of levels ("outer:inner" -> level) into `out`.
ReadResult<void> read_bonus_levels(ExtractContext& ctx, std::uint64_t village, std::string_view field,
                                   SortedInts& out) {
  if (village == 0) return {};
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  QZ_TRY(dict, fields.field("UserVillageData", field).object(v, village));
  QZ_TRY(outer, v.read_dict_i32_u64(dict));
  for (const auto& [outer_key, nested] : outer) {
    QZ_TRY(inner, v.read_dict_i32_i32(nested));
    QZ_CHECK(ctx.charge(inner.size()));
    for (const auto& [inner_key, level] : inner) out[pair_key(std::to_string(outer_key), inner_key)] = level;
  }
  return {};
}

ReadResult<Json> read_arena(ExtractContext& ctx, std::uint64_t game_data, std::uint64_t stats) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  Json arena = Json::object();
  QZ_TRY(classic, fields.field("UserGameData", "ArenaData").object(v, game_data));
  if (classic != 0) {
    QZ_TRY(points, fields.field("UserArenaData", "ArenaPoints").i64(v, classic));
    QZ_TRY(league, fields.field("UserArenaData", "LastWeeklyRewardLeagueId").i32(v, classic));
    arena["classic"] = Json{{"points", points}, {"last_week_league", league}};
  }
  QZ_TRY(tag, fields.field("UserGameData", "Arena3x3Data").object(v, game_data));
  if (tag != 0) {
    // The tag arena keeps its points where the classic arena does; the pack
    // lists only its league for its own type.
    QZ_TRY(points, fields.field("UserArenaData", "ArenaPoints").i64(v, tag));
    QZ_TRY(league, fields.field("UserArena3X3Data", "LeagueId").i32(v, tag));
    arena["tag"] = Json{{"points", points}, {"league", league}};
  }
  QZ_TRY(live, fields.field("UserGameData", "LiveArenaData").object(v, game_data));
  if (live != 0) {
    QZ_TRY(points, fields.field("UserLiveArenaData", "Points").i64(v, live));
    arena["live"] = Json{{"points", points}};
  }
  if (stats != 0) {
    QZ_TRY(league, fields.field("UserStatsData", "MaxArenaLeagueId").i32(v, stats));
    arena["max_classic_league"] = league;
  }
  return arena;
}

ReadResult<Json> read_guardians(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  std::map<std::string, Json> sorted;
  QZ_TRY(academy, fields.field("UserGameData", "AcademyData").object(v, game_data));
  QZ_TRY(guardians, fields.field("UserAcademyData", "Guardians").object(v, academy));
  QZ_TRY(by_faction, fields.field("UserAcademyGuardiansData", "SlotsByFraction").object(v, guardians));
  QZ_TRY(factions, v.read_dict_i32_u64(by_faction));
  const Field& slots_by_rarity = fields.field("AcademyGuardiansRaritySlots", "SlotsByRarity");
  const Field& first_hero = fields.field("AcademyGuardiansSlot", "FirstHero");
  const Field& second_hero = fields.field("AcademyGuardiansSlot", "SecondHero");
  for (const auto& [faction, rarity_slots] : factions) {
    if (rarity_slots == 0) continue;
    QZ_TRY(by_rarity, slots_by_rarity.object(v, rarity_slots));
    QZ_TRY(rarities, v.read_dict_i32_u64(by_rarity));
    for (const auto& [rarity, slot_list] : rarities) {
      QZ_TRY(slots, v.read_object_list(slot_list));
      Json pairs = Json::array();
      for (std::uint64_t slot : slots) {
        if (slot == 0) continue;
        QZ_TRY(first, first_hero.nullable_i32(v, slot));
        QZ_TRY(second, second_hero.nullable_i32(v, slot));
        QZ_CHECK(ctx.charge(3));
        pairs.push_back(Json::array({first.value_or(0), second.value_or(0)}));
      }
      sorted[pair_key(std::to_string(faction), rarity)] = std::move(pairs);
    }
  }
  Json out = Json::object();
  for (auto& [key, value] : sorted) append_member(out, key, std::move(value));  // keys of a map: each once
  return out;
}

ReadResult<Json> read_presets(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  QZ_TRY(hero_data, fields.field("UserGameData", "HeroData").object(v, game_data));
  QZ_TRY(dict, fields.field("UserHeroData", "BattlePresets").object(v, hero_data));
  QZ_TRY(entries, v.read_dict_i32_u64(dict));
  std::vector<std::pair<std::int32_t, Json>> presets;
  for (const auto& [id, array] : entries) {
    if (array == 0) continue;
    QZ_TRY(heroes, read_int_array(v, array));
    QZ_CHECK(ctx.charge(heroes.size() + 3));
    presets.emplace_back(id, Json{{"id", id}, {"heroes", heroes}});
  }
  sort_by_id(presets);
  Json out = Json::array();
  for (auto& [id, preset] : presets) out.push_back(std::move(preset));
  return out;
}

}  // namespace

ReadResult<Json> extract_account_section(ExtractContext& ctx, std::uint64_t user, std::uint64_t game_data) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;

  QZ_TRY(account, fields.field("UserGameData", "Account").object(v, game_data));
  QZ_TRY(account_id, fields.field("User", "Id").i64(v, user));
  QZ_TRY(resources, read_resources(ctx, account));

  QZ_TRY(village, fields.field("UserGameData", "VillageData").object(v, game_data));
  SortedInts hall, observatory;
  QZ_CHECK(read_bonus_levels(ctx, village, "CapitolBonusLevelByStatByElement", hall));
  QZ_CHECK(read_bonus_levels(ctx, village, "ObservatoryBonusLevelByStatByLocation", observatory));

  QZ_TRY(shard_data, fields.field("UserGameData", "ShardData").object(v, game_data));
  core::ObjectBuilder shards;
  {
    QZ_TRY(list, fields.field("UserShardData", "Shards").object(v, shard_data));
    QZ_TRY(items, v.read_object_list(list));
    const Field& type_id = fields.field("Shard", "TypeId");
    const Field& count_field = fields.field("Shard", "Count");
    for (std::uint64_t shard : items) {
      if (shard == 0) continue;
      QZ_TRY(type, type_id.i32(v, shard));
      QZ_TRY(count, count_field.i32(v, shard));
      QZ_CHECK(ctx.charge(1));
      shards.set(shard_type_name(type), count);
    }
  }
  SortedInts mercy;
  {
    QZ_TRY(list, fields.field("UserShardData", "SummonResults").object(v, shard_data));
    QZ_TRY(items, v.read_object_list(list));
    GameClass& summon_result = fields.type("ShardSummonResult");
    const Field& type_id = summon_result.field("ShardTypeId");
    const Field& rarity_field = summon_result.field("Rarity");
    const Field& count_field = summon_result.field("Count");
    for (std::uint64_t result : items) {
      if (result == 0) continue;
      QZ_TRY(type, type_id.i32(v, result));
      QZ_TRY(rarity, rarity_field.i32(v, result));
      QZ_TRY(count, count_field.i32(v, result));
      QZ_CHECK(ctx.charge(1));
      mercy[pair_key(shard_type_name(type), rarity)] = count;
    }
  }
  if (mercy.empty()) ctx.warnings.emplace_back(MERCY_WARNING);

  QZ_TRY(stats, fields.field("UserGameData", "StatsData").object(v, game_data));
  core::ObjectBuilder summoned;
  if (stats != 0) {
    QZ_TRY(dict, fields.field("UserStatsData", "SummonResultByShardId").object(v, stats));
    QZ_TRY(outer, v.read_dict_i32_u64(dict));
    for (const auto& [shard_type, nested] : outer) {
      QZ_TRY(inner, v.read_dict_i32_i32(nested));
      QZ_CHECK(ctx.charge(inner.size() + 1));
      core::ObjectBuilder counts(inner.size());
      for (const auto& [key, count] : inner) counts.set(std::to_string(key), count);
      summoned.set(shard_type_name(shard_type), counts.build());
    }
  }

  QZ_TRY(arena, read_arena(ctx, game_data, stats));
  QZ_TRY(guardians, read_guardians(ctx, game_data));
  QZ_TRY(presets, read_presets(ctx, game_data));

  std::string id_hash = hash_account_id(account_id);
  QZ_TRY(level, fields.field("UserAccount", "Level").i32(v, account));
  QZ_TRY(power, fields.field("UserAccount", "TotalPower").f64(v, account));

  Json out = Json::object();
  append_member(out, "id_hash", std::move(id_hash));
  append_member(out, "level", level);
  append_member(out, "power", round_to_i64(power));
  append_member(out, "resources", std::move(resources));
  append_member(out, "hall", to_object(hall));
  append_member(out, "observatory", to_object(observatory));
  append_member(out, "arena", std::move(arena));
  append_member(out, "shards", shards.build());
  append_member(out, "mercy", to_object(mercy));
  append_member(out, "summoned", summoned.build());
  append_member(out, "guardians", std::move(guardians));
  append_member(out, "presets", std::move(presets));
  return out;
}

}  // namespace qz::reader
