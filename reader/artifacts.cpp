#include "reader/artifacts.h"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/try.h"

namespace qz::reader {

using core::Json;

std::int32_t slot_of_kind(std::int32_t kind) {
  static constexpr std::int32_t SLOTS[] = {2, 5, 4, 6, 1, 3, 7, 8, 9};
  return kind >= 1 && kind <= 9 ? SLOTS[kind - 1] : kind;
}

namespace {

Json rounded4(double x) { return json_double(round_to(x, 4)); }

ReadResult<double> read_fixed_field(const View& v, const Layout& pack, std::uint64_t object, std::string_view type,
                                    std::string_view field) {
  QZ_TRY(at, require_field_offset(pack, object, type, field));
  return v.read_fixed(at);
}

}  // namespace

ReadResult<Json> decode_artifact_bonus(const View& v, const Layout& pack, std::uint64_t bonus, bool with_glyph,
                                       bool with_rolls) {
  if (bonus == 0) return Json(nullptr);
  QZ_TRY(value_object, read_object_field(v, pack, bonus, "ArtifactBonus", "Value"));
  QZ_TRY(rarity_at, require_field_offset(pack, bonus, "ArtifactBonus", "RarityBasedPowerUpValue"));
  QZ_TRY(rarity_bonus, read_nullable_fixed(v, rarity_at));
  QZ_TRY(stat, read_i32_field(v, pack, bonus, "ArtifactBonus", "KindId"));
  Json is_absolute = nullptr;
  Json value = nullptr;
  if (value_object != 0) {
    QZ_TRY(abs, read_bool_field(v, pack, value_object, "BonusValue", "IsAbsolute"));
    QZ_TRY(amount, read_fixed_field(v, pack, value_object, "BonusValue", "Value"));
    is_absolute = abs;
    value = rounded4(amount);
  }
  QZ_TRY(glyph, read_fixed_field(v, pack, bonus, "ArtifactBonus", "PowerUpValue"));
  QZ_TRY(rolls, read_i32_field(v, pack, bonus, "ArtifactBonus", "Level"));

  Json out = Json::object();
  out["stat"] = stat;
  out["abs"] = std::move(is_absolute);
  out["value"] = std::move(value);
  if (with_glyph) out["glyph"] = rounded4(glyph);
  if (with_rolls) out["rolls"] = rolls;
  out["rarity_bonus"] = rounded4(rarity_bonus.value_or(0.0));
  return out;
}

namespace {

ReadResult<Json> read_artifact(const View& v, const Layout& pack, std::uint64_t artifact,
                               const std::unordered_map<std::int32_t, std::int32_t>& owner, std::int32_t& id_out) {
  QZ_CHECK(check_object_class(v, pack, artifact, "Artifact"));
  QZ_TRY(kind, read_i32_field(v, pack, artifact, "Artifact", "KindId"));
  QZ_TRY(primary, read_object_field(v, pack, artifact, "Artifact", "PrimaryBonus"));
  QZ_TRY(main_bonus, decode_artifact_bonus(v, pack, primary, true, false));
  QZ_TRY(secondary_list, read_object_field(v, pack, artifact, "Artifact", "SecondaryBonuses"));
  QZ_TRY(secondary, v.read_object_list(secondary_list));
  Json subs = Json::array();
  for (std::uint64_t bonus : secondary) {
    if (bonus == 0) continue;
    QZ_TRY(sub, decode_artifact_bonus(v, pack, bonus, true, true));
    subs.push_back(std::move(sub));
  }
  QZ_TRY(ascend_at, require_field_offset(pack, artifact, "Artifact", "AscendLevel"));
  QZ_TRY(ascend_level, read_nullable_i32(v, ascend_at));
  QZ_TRY(ascend_object, read_object_field(v, pack, artifact, "Artifact", "AscendBonus"));
  QZ_TRY(ascend_bonus, decode_artifact_bonus(v, pack, ascend_object, false, false));
  QZ_TRY(id, read_i32_field(v, pack, artifact, "Artifact", "Id"));

  Json out = Json::object();
  out["id"] = id;
  out["kind"] = kind;
  out["slot"] = slot_of_kind(kind);
  QZ_TRY(set, read_i32_field(v, pack, artifact, "Artifact", "SetKindId"));
  out["set"] = set;
  QZ_TRY(rank, read_i32_field(v, pack, artifact, "Artifact", "RankId"));
  out["rank"] = rank;
  QZ_TRY(rarity, read_i32_field(v, pack, artifact, "Artifact", "RarityId"));
  out["rarity"] = rarity;
  QZ_TRY(level, read_i32_field(v, pack, artifact, "Artifact", "Level"));
  out["level"] = level;
  QZ_TRY(faction, read_i32_field(v, pack, artifact, "Artifact", "RequiredFraction"));
  out["faction"] = faction;
  out["main"] = std::move(main_bonus);
  out["subs"] = std::move(subs);
  const std::int32_t level_or_zero = ascend_level.value_or(0);
  if (level_or_zero == 0 && ascend_bonus.is_null()) {
    out["ascend"] = nullptr;
  } else {
    out["ascend"] = Json{{"level", level_or_zero}, {"bonus", std::move(ascend_bonus)}};
  }
  auto who = owner.find(id);
  out["owner"] = who == owner.end() ? 0 : who->second;
  QZ_TRY(seen, read_bool_field(v, pack, artifact, "Artifact", "IsSeen"));
  out["seen"] = seen;
  QZ_TRY(sell_price, read_i32_field(v, pack, artifact, "Artifact", "SellPrice"));
  out["sell_price"] = sell_price;
  id_out = id;
  return out;
}

}  // namespace

ReadResult<ArtifactsSection> extract_artifacts(ExtractContext& ctx, std::uint64_t game_data,
                                               std::optional<std::uint64_t> storage) {
  const View& v = ctx.view;
  const Layout& pack = ctx.layout;
  ArtifactsSection section;

  QZ_TRY(artifact_data, read_object_field(v, pack, game_data, "UserGameData", "ArtifactData"));

  // Who wears what: artifact id -> hero id (the hero read last wins), and each hero's gear by slot.
  std::unordered_map<std::int32_t, std::int32_t> owner;
  QZ_TRY(by_hero, read_object_field(v, pack, artifact_data, "UserArtifactData", "ArtifactDataByHeroId"));
  QZ_TRY(heroes, v.read_dict_i32_u64(by_hero));
  for (const auto& [hero_id, hero_data] : heroes) {
    if (hero_data == 0) continue;
    QZ_TRY(by_kind, read_object_field(v, pack, hero_data, "HeroArtifactData", "ArtifactIdByKind"));
    QZ_TRY(worn, v.read_dict_i32_i32(by_kind));
    HeroGear gear;
    for (const auto& [kind, artifact_id] : worn) {
      if (artifact_id == 0) continue;
      owner[artifact_id] = hero_id;
      gear[slot_of_kind(kind)] = artifact_id;
    }
    section.gear_by_hero[hero_id] = std::move(gear);
  }

  QZ_TRY(list, read_object_field(v, pack, artifact_data, "UserArtifactData", "Artifacts"));
  QZ_TRY(listed, v.read_object_list(list));
  std::vector<std::uint64_t> collection;
  collection.reserve(listed.size());
  for (std::uint64_t a : listed) {
    if (a != 0) collection.push_back(a);
  }
  if (storage && collection.empty()) {
    QZ_TRY(cached, read_object_field(v, pack, *storage, "ExternalArtifactsStorage", "CachedArtifacts"));
    QZ_TRY(dict, read_object_field(v, pack, cached, "CachedArtifacts", "Artifacts"));
    QZ_TRY(entries, v.read_dict_i32_u64(dict));
    for (const auto& [key, artifact] : entries) {
      if (artifact != 0) collection.push_back(artifact);
    }
  }

  std::vector<std::pair<std::int32_t, Json>> elements;
  elements.reserve(collection.size());
  std::unordered_set<std::int32_t> ids;
  for (std::uint64_t artifact : collection) {
    std::int32_t id = 0;
    QZ_TRY(element, read_artifact(v, pack, artifact, owner, id));
    ids.insert(id);
    elements.emplace_back(id, std::move(element));
  }
  sort_by_id(elements);
  for (auto& [id, element] : elements) section.artifacts.push_back(std::move(element));

  std::size_t missing = 0;
  for (const auto& [artifact_id, hero_id] : owner) {
    if (!ids.contains(artifact_id)) ++missing;
  }
  if (missing > 0) {
    ctx.warnings.push_back(std::to_string(missing) + " equipped artifact ids are not in the artifact list");
  }
  return section;
}

ReadResult<RelicsSection> extract_relics(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  const Layout& pack = ctx.layout;
  RelicsSection section;

  QZ_TRY(relic_data, read_object_field(v, pack, game_data, "UserGameData", "RelicData"));
  std::unordered_map<std::int32_t, std::int32_t> owner;
  QZ_TRY(by_hero, read_object_field(v, pack, relic_data, "UserRelicData", "RelicDataByHeroId"));
  QZ_TRY(heroes, v.read_dict_i32_u64(by_hero));
  for (const auto& [hero_id, hero_data] : heroes) {
    if (hero_data == 0) continue;
    QZ_TRY(list, read_object_field(v, pack, hero_data, "HeroRelicData", "RelicIds"));
    QZ_TRY(relic_ids, read_int_list(v, list));
    std::vector<std::int32_t> held = relic_ids.value_or(std::vector<std::int32_t>{});
    for (std::int32_t id : held) owner[id] = hero_id;
    section.relic_ids_by_hero[hero_id] = std::move(held);
  }

  QZ_TRY(list, read_object_field(v, pack, relic_data, "UserRelicData", "Relics"));
  QZ_TRY(relics, v.read_object_list(list));
  std::vector<std::pair<std::int32_t, Json>> elements;
  elements.reserve(relics.size());
  for (std::uint64_t relic : relics) {
    if (relic == 0) continue;
    QZ_CHECK(check_object_class(v, pack, relic, "Relic"));
    QZ_TRY(id, read_i32_field(v, pack, relic, "Relic", "Id"));
    QZ_TRY(type, read_i32_field(v, pack, relic, "Relic", "TypeId"));
    QZ_TRY(rank, read_i32_field(v, pack, relic, "Relic", "Rank"));
    QZ_TRY(level, read_i32_field(v, pack, relic, "Relic", "Level"));
    auto who = owner.find(id);
    elements.emplace_back(id, Json{{"id", id},
                                   {"type", type},
                                   {"rank", rank},
                                   {"level", level},
                                   {"owner", who == owner.end() ? 0 : who->second}});
  }
  sort_by_id(elements);
  for (auto& [id, element] : elements) section.relics.push_back(std::move(element));
  return section;
}

}  // namespace qz::reader
