#include "reader/account.h"

#include <bit>
#include <map>
#include <utility>
#include <vector>

#include "core/try.h"

namespace qz::reader {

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
  for (const auto& [key, value] : sorted) out[key] = value;
  return out;
}

std::string pair_key(std::string_view left, std::int64_t right) {
  std::string key(left);
  key.push_back(':');
  key += std::to_string(right);
  return key;
}

ReadResult<std::int64_t> read_i64_at(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                     std::string_view field) {
  QZ_TRY(at, require_field_offset(pack, object, type, field));
  QZ_TRY(raw, v.read_u64(at));
  return static_cast<std::int64_t>(raw);
}

ReadResult<Json> read_resources(ExtractContext& ctx, std::uint64_t account) {
  Json out = Json::object();
  QZ_TRY(resources, read_object_field(ctx.view, ctx.layout, account, "UserAccount", "Resources"));
  if (resources == 0) return out;
  QZ_TRY(raw_values, read_object_field(ctx.view, ctx.layout, resources, "Resources", "RawValues"));
  QZ_TRY(entries, ctx.view.read_dict_i32_u64(raw_values));
  for (const auto& [id, bits] : entries) {
    out[resource_name(id)] = json_double(round_to(std::bit_cast<double>(bits), 2));
  }
  return out;
}

// A dictionary of dictionaries of levels ("outer:inner" -> level) into `out`.
ReadResult<void> read_bonus_levels(ExtractContext& ctx, std::uint64_t village, std::string_view field,
                                   SortedInts& out) {
  if (village == 0) return {};
  QZ_TRY(dict, read_object_field(ctx.view, ctx.layout, village, "UserVillageData", field));
  QZ_TRY(outer, ctx.view.read_dict_i32_u64(dict));
  for (const auto& [outer_key, nested] : outer) {
    QZ_TRY(inner, ctx.view.read_dict_i32_i32(nested));
    for (const auto& [inner_key, level] : inner) out[pair_key(std::to_string(outer_key), inner_key)] = level;
  }
  return {};
}

ReadResult<Json> read_arena(ExtractContext& ctx, std::uint64_t game_data, std::uint64_t stats) {
  const View& v = ctx.view;
  const Layout& pack = ctx.layout;
  Json arena = Json::object();
  QZ_TRY(classic, read_object_field(v, pack, game_data, "UserGameData", "ArenaData"));
  if (classic != 0) {
    QZ_TRY(points, read_i64_at(v, pack, classic, "UserArenaData", "ArenaPoints"));
    QZ_TRY(league, read_i32_field(v, pack, classic, "UserArenaData", "LastWeeklyRewardLeagueId"));
    arena["classic"] = Json{{"points", points}, {"last_week_league", league}};
  }
  QZ_TRY(tag, read_object_field(v, pack, game_data, "UserGameData", "Arena3x3Data"));
  if (tag != 0) {
    // The tag arena keeps its points where the classic arena does; the pack
    // lists only its league for its own type.
    QZ_TRY(points, read_i64_at(v, pack, tag, "UserArenaData", "ArenaPoints"));
    QZ_TRY(league, read_i32_field(v, pack, tag, "UserArena3X3Data", "LeagueId"));
    arena["tag"] = Json{{"points", points}, {"league", league}};
  }
  QZ_TRY(live, read_object_field(v, pack, game_data, "UserGameData", "LiveArenaData"));
  if (live != 0) {
    QZ_TRY(points, read_i64_at(v, pack, live, "UserLiveArenaData", "Points"));
    arena["live"] = Json{{"points", points}};
  }
  if (stats != 0) {
    QZ_TRY(league, read_i32_field(v, pack, stats, "UserStatsData", "MaxArenaLeagueId"));
    arena["max_classic_league"] = league;
  }
  return arena;
}

ReadResult<Json> read_guardians(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  const Layout& pack = ctx.layout;
  std::map<std::string, Json> sorted;
  QZ_TRY(academy, read_object_field(v, pack, game_data, "UserGameData", "AcademyData"));
  QZ_TRY(guardians, read_object_field(v, pack, academy, "UserAcademyData", "Guardians"));
  QZ_TRY(by_faction, read_object_field(v, pack, guardians, "UserAcademyGuardiansData", "SlotsByFraction"));
  QZ_TRY(factions, v.read_dict_i32_u64(by_faction));
  for (const auto& [faction, rarity_slots] : factions) {
    if (rarity_slots == 0) continue;
    QZ_TRY(by_rarity, read_object_field(v, pack, rarity_slots, "AcademyGuardiansRaritySlots", "SlotsByRarity"));
    QZ_TRY(rarities, v.read_dict_i32_u64(by_rarity));
    for (const auto& [rarity, slot_list] : rarities) {
      QZ_TRY(slots, v.read_object_list(slot_list));
      Json pairs = Json::array();
      for (std::uint64_t slot : slots) {
        if (slot == 0) continue;
        QZ_TRY(first_at, require_field_offset(pack, slot, "AcademyGuardiansSlot", "FirstHero"));
        QZ_TRY(first, read_nullable_i32(v, first_at));
        QZ_TRY(second_at, require_field_offset(pack, slot, "AcademyGuardiansSlot", "SecondHero"));
        QZ_TRY(second, read_nullable_i32(v, second_at));
        pairs.push_back(Json::array({first.value_or(0), second.value_or(0)}));
      }
      sorted[pair_key(std::to_string(faction), rarity)] = std::move(pairs);
    }
  }
  Json out = Json::object();
  for (auto& [key, value] : sorted) out[key] = std::move(value);
  return out;
}

ReadResult<Json> read_presets(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  QZ_TRY(hero_data, read_object_field(v, ctx.layout, game_data, "UserGameData", "HeroData"));
  QZ_TRY(dict, read_object_field(v, ctx.layout, hero_data, "UserHeroData", "BattlePresets"));
  QZ_TRY(entries, v.read_dict_i32_u64(dict));
  std::vector<std::pair<std::int32_t, Json>> presets;
  for (const auto& [id, array] : entries) {
    if (array == 0) continue;
    QZ_TRY(heroes, read_int_array(v, array));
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
  const Layout& pack = ctx.layout;

  QZ_TRY(account, read_object_field(v, pack, game_data, "UserGameData", "Account"));
  QZ_TRY(account_id, read_i64_at(v, pack, user, "User", "Id"));
  QZ_TRY(resources, read_resources(ctx, account));

  QZ_TRY(village, read_object_field(v, pack, game_data, "UserGameData", "VillageData"));
  SortedInts hall, observatory;
  QZ_CHECK(read_bonus_levels(ctx, village, "CapitolBonusLevelByStatByElement", hall));
  QZ_CHECK(read_bonus_levels(ctx, village, "ObservatoryBonusLevelByStatByLocation", observatory));

  QZ_TRY(shard_data, read_object_field(v, pack, game_data, "UserGameData", "ShardData"));
  Json shards = Json::object();
  {
    QZ_TRY(list, read_object_field(v, pack, shard_data, "UserShardData", "Shards"));
    QZ_TRY(items, v.read_object_list(list));
    for (std::uint64_t shard : items) {
      if (shard == 0) continue;
      QZ_TRY(type, read_i32_field(v, pack, shard, "Shard", "TypeId"));
      QZ_TRY(count, read_i32_field(v, pack, shard, "Shard", "Count"));
      shards[shard_type_name(type)] = count;
    }
  }
  SortedInts mercy;
  {
    QZ_TRY(list, read_object_field(v, pack, shard_data, "UserShardData", "SummonResults"));
    QZ_TRY(items, v.read_object_list(list));
    for (std::uint64_t result : items) {
      if (result == 0) continue;
      QZ_TRY(type, read_i32_field(v, pack, result, "ShardSummonResult", "ShardTypeId"));
      QZ_TRY(rarity, read_i32_field(v, pack, result, "ShardSummonResult", "Rarity"));
      QZ_TRY(count, read_i32_field(v, pack, result, "ShardSummonResult", "Count"));
      mercy[pair_key(shard_type_name(type), rarity)] = count;
    }
  }
  if (mercy.empty()) ctx.warnings.emplace_back(MERCY_WARNING);

  QZ_TRY(stats, read_object_field(v, pack, game_data, "UserGameData", "StatsData"));
  Json summoned = Json::object();
  if (stats != 0) {
    QZ_TRY(dict, read_object_field(v, pack, stats, "UserStatsData", "SummonResultByShardId"));
    QZ_TRY(outer, v.read_dict_i32_u64(dict));
    for (const auto& [shard_type, nested] : outer) {
      QZ_TRY(inner, v.read_dict_i32_i32(nested));
      Json counts = Json::object();
      for (const auto& [key, count] : inner) counts[std::to_string(key)] = count;
      summoned[shard_type_name(shard_type)] = std::move(counts);
    }
  }

  QZ_TRY(arena, read_arena(ctx, game_data, stats));
  QZ_TRY(guardians, read_guardians(ctx, game_data));
  QZ_TRY(presets, read_presets(ctx, game_data));

  std::string id_hash = hash_account_id(account_id);
  QZ_TRY(level, read_i32_field(v, pack, account, "UserAccount", "Level"));
  QZ_TRY(power, read_i64_at(v, pack, account, "UserAccount", "TotalPower"));

  Json out = Json::object();
  out["id_hash"] = std::move(id_hash);
  out["level"] = level;
  out["power"] = round_to_i64(std::bit_cast<double>(power));
  out["resources"] = std::move(resources);
  out["hall"] = to_object(hall);
  out["observatory"] = to_object(observatory);
  out["arena"] = std::move(arena);
  out["shards"] = std::move(shards);
  out["mercy"] = to_object(mercy);
  out["summoned"] = std::move(summoned);
  out["guardians"] = std::move(guardians);
  out["presets"] = std::move(presets);
  return out;
}

}  // namespace qz::reader
