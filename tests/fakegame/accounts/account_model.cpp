#include "tests/fakegame/accounts/account_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/digest.h"
#include "reader/layout/layout.h"

namespace qz::test {

namespace {

// ---------------------------------------------------------------------------
// Laying the account out in the fake game's memory.

// Offsets come from the shipped layout pack: the fake game must look like the
// client that pack was made for.
std::uint64_t off(std::string_view type, std::string_view field) {
  const auto& pack = reader::load_layout_packs().front();
  auto t = pack.types.find(type);
  if (t == pack.types.end() || !t->second.contains(field)) std::abort();
  return t->second.find(field)->second;
}

// The runtime's container shapes of the shipped pack.
constexpr std::uint64_t ARRAY_LENGTH = 24, ARRAY_DATA = 32;
constexpr std::uint64_t LIST_ITEMS = 16, LIST_SIZE = 24;
constexpr std::uint64_t DICT_ENTRIES = 24, DICT_COUNT = 32;

// Everything is laid out in one private block, "heap", by address expressions
// "heap+0x..." computed here, so that the fake game needs no label per object.
// Offset 0 is never used and stands for null.
class Heap {
 public:
  using Ref = std::uint64_t;

  static Json ref(Ref at) {
    if (at == 0) return 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "heap+0x%llx", static_cast<unsigned long long>(at));
    return buf;
  }
  static Json i32(std::uint64_t at, std::int64_t v) { return {{"at", at}, {"i32", v}}; }
  static Json u8(std::uint64_t at, int v) { return {{"at", at}, {"u8", v}}; }
  static Json i64(std::uint64_t at, std::int64_t v) { return {{"at", at}, {"u64", v}}; }
  static Json ptr(std::uint64_t at, Ref r) { return {{"at", at}, {"u64", ref(r)}}; }
  static Json fixed(std::uint64_t at, std::int64_t raw) {
    return {{"at", at}, {"fixed", std::ldexp(static_cast<double>(raw), -32)}};
  }
  static Json f64(std::uint64_t at, double v) { return {{"at", at}, {"f64", v}}; }

  Ref alloc(std::uint64_t size) {
    used_ = (used_ + 7) & ~std::uint64_t{7};
    Ref at = used_;
    used_ += std::max<std::uint64_t>(size, 8);
    return at;
  }

  // A class structure named for a layout type.
  void cls(const std::string& label, const std::string& ns, const std::string& name) {
    Ref at = alloc(304);
    items.push_back(
        {{"at", ref(at)}, {"label", label}, {"class", {{"name", name}, {"namespace", ns}, {"names_in", "names"}}}});
  }

  Ref object(const char* cls, std::uint64_t size, Json fields) {
    Ref at = alloc(size);
    Json shape = {{"size", size}, {"fields", std::move(fields)}};
    if (cls != nullptr) shape["class"] = cls;
    items.push_back({{"at", ref(at)}, {"object", std::move(shape)}});
    return at;
  }

  Ref array_refs(const std::vector<Ref>& refs) {
    Json fields = Json::array({i64(ARRAY_LENGTH, static_cast<std::int64_t>(refs.size()))});
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (refs[i] != 0) fields.push_back(ptr(ARRAY_DATA + 8 * i, refs[i]));
    }
    return object(nullptr, ARRAY_DATA + 8 * refs.size(), std::move(fields));
  }
  Ref array_ints(const std::vector<std::int32_t>& values) {
    Json fields = Json::array({i64(ARRAY_LENGTH, static_cast<std::int64_t>(values.size()))});
    for (std::size_t i = 0; i < values.size(); ++i) fields.push_back(i32(ARRAY_DATA + 4 * i, values[i]));
    return object(nullptr, ARRAY_DATA + 4 * values.size(), std::move(fields));
  }
  // A List<T> whose items array has room for two more than it holds.
  Ref list_refs(std::vector<Ref> refs) {
    const auto size = static_cast<std::int64_t>(refs.size());
    refs.resize(refs.size() + 2, 0);
    Ref items_array = array_refs(refs);
    return object(nullptr, 32, Json::array({ptr(LIST_ITEMS, items_array), i32(LIST_SIZE, size)}));
  }
  // A List<T> of `count` references to one object, its items laid out as one
  // repeated item.
  Ref list_of_one(Ref target, std::uint64_t count) {
    Ref array = alloc(ARRAY_DATA + 8 * count);
    items.push_back(
        {{"at", ref(array)}, {"object", {{"size", ARRAY_DATA}, {"fields", Json::array({i64(ARRAY_LENGTH, count)})}}}});
    items.push_back({{"at", ref(array + ARRAY_DATA)}, {"u64", ref(target)}, {"repeat", count}, {"stride", 8}});
    return object(nullptr, 32, Json::array({ptr(LIST_ITEMS, array), i32(LIST_SIZE, static_cast<std::int64_t>(count))}));
  }
  Ref list_ints(std::vector<std::int32_t> values) {
    const auto size = static_cast<std::int64_t>(values.size());
    values.resize(values.size() + 2, 0);
    Ref items_array = array_ints(values);
    return object(nullptr, 32, Json::array({ptr(LIST_ITEMS, items_array), i32(LIST_SIZE, size)}));
  }
  // Dictionary<int, reference>; a free slot (next -2) leads the entries, as
  // after a removal in the game.
  Ref dict_refs(const std::vector<std::pair<std::int32_t, Ref>>& entries) {
    const std::size_t n = entries.size() + 1;
    Json fields = Json::array({i64(ARRAY_LENGTH, static_cast<std::int64_t>(n)), i32(ARRAY_DATA + 4, -2),
                               i32(ARRAY_DATA + 8, 777), i64(ARRAY_DATA + 16, 0x51)});
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t e = ARRAY_DATA + 24 * (i + 1);
      fields.push_back(i32(e + 4, -1));
      fields.push_back(i32(e + 8, entries[i].first));
      if (entries[i].second != 0) fields.push_back(ptr(e + 16, entries[i].second));
    }
    Ref table = object(nullptr, ARRAY_DATA + 24 * n, std::move(fields));
    return object(nullptr, 48, Json::array({ptr(DICT_ENTRIES, table), i32(DICT_COUNT, static_cast<std::int64_t>(n))}));
  }
  Ref dict_ints(const IntPairs& entries) {
    Json fields = Json::array({i64(ARRAY_LENGTH, static_cast<std::int64_t>(entries.size()))});
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t e = ARRAY_DATA + 16 * i;
      fields.push_back(i32(e + 4, -1));
      fields.push_back(i32(e + 8, entries[i].first));
      fields.push_back(i32(e + 12, entries[i].second));
    }
    Ref table = object(nullptr, ARRAY_DATA + 16 * entries.size(), std::move(fields));
    return object(nullptr, 48,
                  Json::array({ptr(DICT_ENTRIES, table), i32(DICT_COUNT, static_cast<std::int64_t>(entries.size()))}));
  }
  Ref nested(const Nested& outer) {
    std::vector<std::pair<std::int32_t, Ref>> refs;
    for (const auto& [key, inner] : outer) refs.emplace_back(key, dict_ints(inner));
    return dict_refs(refs);
  }

  std::uint64_t used() const { return used_; }
  Json items = Json::array();

 private:
  std::uint64_t used_ = 64;
};

using Ref = Heap::Ref;

std::uint64_t size_of(std::string_view type) {
  const auto& pack = reader::load_layout_packs().front();
  std::uint64_t end = 16;
  for (const auto& [field, at] : pack.types.find(type)->second) end = std::max(end, at + 16);
  return end;
}

Ref lay_bonus(Heap& heap, const std::optional<BonusData>& bonus) {
  if (!bonus) return 0;
  Ref value = 0;
  if (bonus->is_absolute) {
    value = heap.object(nullptr, size_of("BonusValue"),
                        Json::array({Heap::u8(off("BonusValue", "IsAbsolute"), *bonus->is_absolute ? 1 : 0),
                                     Heap::fixed(off("BonusValue", "Value"), bonus->value_raw)}));
  }
  Json fields = Json::array({Heap::i32(off("ArtifactBonus", "KindId"), bonus->stat),
                             Heap::ptr(off("ArtifactBonus", "Value"), value),
                             Heap::fixed(off("ArtifactBonus", "PowerUpValue"), bonus->glyph_raw),
                             Heap::i32(off("ArtifactBonus", "Level"), bonus->rolls)});
  const std::uint64_t rarity = off("ArtifactBonus", "RarityBasedPowerUpValue");
  if (bonus->rarity_raw) {
    fields.push_back(Heap::u8(rarity, 1));
    fields.push_back(Heap::fixed(rarity + 8, *bonus->rarity_raw));
  } else {
    // The value bytes of an absent number are not read.
    fields.push_back(Heap::fixed(rarity + 8, fixed_raw(9.5)));
  }
  return heap.object(nullptr, size_of("ArtifactBonus"), std::move(fields));
}

Ref lay_artifact(Heap& heap, const ArtifactData& a) {
  Ref primary = lay_bonus(heap, a.primary);
  std::vector<Ref> subs;
  for (const auto& s : a.subs) subs.push_back(lay_bonus(heap, s));
  Ref sub_list = heap.list_refs(subs);
  Ref ascend = lay_bonus(heap, a.ascend_bonus);
  const std::uint64_t ascend_at = off("Artifact", "AscendLevel");
  Json fields = Json::array({
      Heap::i32(off("Artifact", "Id"), a.id),
      Heap::i32(off("Artifact", "KindId"), a.kind),
      Heap::i32(off("Artifact", "SetKindId"), a.set),
      Heap::i32(off("Artifact", "RankId"), a.rank),
      Heap::i32(off("Artifact", "RarityId"), a.rarity),
      Heap::i32(off("Artifact", "Level"), a.level),
      Heap::i32(off("Artifact", "RequiredFraction"), a.faction),
      Heap::ptr(off("Artifact", "PrimaryBonus"), primary),
      Heap::ptr(off("Artifact", "SecondaryBonuses"), sub_list),
      Heap::ptr(off("Artifact", "AscendBonus"), ascend),
      Heap::u8(off("Artifact", "IsSeen"), a.seen ? 1 : 0),
      Heap::i32(off("Artifact", "SellPrice"), a.sell_price),
      Heap::i32(off("Artifact", "Revision"), 3),
  });
  if (a.ascend_level) {
    fields.push_back({{"at", ascend_at}, {"nullable_i32", *a.ascend_level}});
  } else {
    fields.push_back({{"at", ascend_at}, {"nullable_i32", nullptr}, {"raw", 6}});
  }
  return heap.object(a.class_label.c_str(), size_of("Artifact"), std::move(fields));
}

Ref lay_hero(Heap& heap, const HeroData& h) {
  std::vector<Ref> skills;
  for (const auto& [type, level] : h.skills) {
    skills.push_back(
        heap.object(nullptr, size_of("Skill"),
                    Json::array({Heap::i32(off("Skill", "Id"), type * 10 + 1), Heap::i32(off("Skill", "TypeId"), type),
                                 Heap::i32(off("Skill", "Level"), level)})));
  }
  Ref skill_list = heap.list_refs(skills);
  Ref mastery = 0;
  if (h.masteries) {
    Ref list = heap.list_ints(*h.masteries);
    mastery = heap.object(nullptr, size_of("HeroMasteryData"),
                          Json::array({Heap::ptr(off("HeroMasteryData", "Masteries"), list)}));
  }
  Ref ascend = 0;
  if (h.awaken) {
    Json blessing = {{"at", off("HeroDoubleAscendData", "BlessingId")}};
    if (h.blessing) {
      blessing["nullable_i32"] = *h.blessing;
    } else {
      blessing["nullable_i32"] = nullptr;
      blessing["raw"] = 41;
    }
    ascend = heap.object(nullptr, size_of("HeroDoubleAscendData"),
                         Json::array({Heap::i32(off("HeroDoubleAscendData", "Grade"), *h.awaken), blessing}));
  }
  const std::uint64_t power = off("Hero", "Power");
  Json fields = Json::array({
      Heap::i32(off("Hero", "Id"), h.id),
      Heap::i32(off("Hero", "TypeId"), h.type),
      Heap::i32(off("Hero", "Grade"), h.grade),
      Heap::i32(off("Hero", "Level"), h.level),
      Heap::i32(off("Hero", "Experience"), 12345),
      Heap::i32(off("Hero", "EmpowerLevel"), h.empower),
      Heap::u8(off("Hero", "Locked"), h.locked ? 1 : 0),
      Heap::u8(off("Hero", "InStorage"), h.vault ? 2 : 0),  // any byte but 0 is true
      Heap::u8(off("Hero", "InBathhouse"), h.bathhouse ? 1 : 0),
      Heap::i32(off("Hero", "Marker"), h.marker),
      Heap::ptr(off("Hero", "Skills"), skill_list),
      Heap::ptr(off("Hero", "MasteryData"), mastery),
      Heap::ptr(off("Hero", "DoubleAscendData"), ascend),
  });
  if (h.power) {
    fields.push_back(Heap::u8(power, 1));
    fields.push_back(Heap::f64(power + 8, *h.power));
  } else {
    fields.push_back(Heap::f64(power + 8, 777.0));
  }
  return heap.object("C_Hero", size_of("Hero"), std::move(fields));
}

Ref lay_account_object(Heap& heap, const AccountData& a) {
  Ref resources = 0;
  if (a.resources) {
    // Resources.RawValues: Dictionary<int, double>, the doubles' bytes as 8-byte values.
    const std::size_t n = a.resources->size();
    Json fields = Json::array({Heap::i64(ARRAY_LENGTH, static_cast<std::int64_t>(n))});
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t e = ARRAY_DATA + 24 * i;
      fields.push_back(Heap::i32(e + 4, -1));
      fields.push_back(Heap::i32(e + 8, (*a.resources)[i].first));
      fields.push_back(Heap::f64(e + 16, (*a.resources)[i].second));
    }
    Ref table = heap.object(nullptr, ARRAY_DATA + 24 * n, std::move(fields));
    Ref dict =
        heap.object(nullptr, 48,
                    Json::array({Heap::ptr(DICT_ENTRIES, table), Heap::i32(DICT_COUNT, static_cast<std::int64_t>(n))}));
    resources =
        heap.object(nullptr, size_of("Resources"), Json::array({Heap::ptr(off("Resources", "RawValues"), dict)}));
  }
  return heap.object("C_Account", size_of("UserAccount"),
                     Json::array({Heap::f64(off("UserAccount", "TotalPower"), a.power),
                                  Heap::i32(off("UserAccount", "Level"), a.level),
                                  Heap::ptr(off("UserAccount", "Resources"), resources)}));
}

}  // namespace

std::int64_t fixed_raw(double value) { return std::llround(std::ldexp(value, 32)); }

Json account_scenario(const AccountData& a) {
  Heap heap;
  // The classes the reader finds or checks, with the names the shipped pack expects.
  heap.cls("C_User", "Client.Model.Gameplay.User", "User");
  heap.cls("C_UserGameData", "Client.Model.Gameplay.User.Data", "UserGameData");
  heap.cls("C_HeroData", "Client.Model.Gameplay.Heroes.Data", "UpdatableHeroData");
  heap.cls("C_ArtifactData", "Client.Model.Gameplay.Artifacts.Data", "UpdatableArtifactData");
  heap.cls("C_RelicData", "Client.Model.Gameplay.Relics", "UpdatableUserRelicData");
  heap.cls("C_Village", "Client.Model.Gameplay.Village.Data", "UpdatableVillageData");
  heap.cls("C_ShardData", "Client.Model.Gameplay.Shards.Data", "UpdatableUserShardData");
  heap.cls("C_Account", "Client.Model.Gameplay.Account.Data", "UpdatableUserAccount");
  heap.cls("C_Arena", "Client.Model.Gameplay.Battle.Data", "UpdatableArenaData");
  heap.cls("C_Arena3x3", "Client.Model.Gameplay.Battle.Data", "UpdatableArena3x3Data");
  heap.cls("C_Stats", "Client.Model.Gameplay.Stats.Data", "UpdatableUserStatsData");
  heap.cls("C_Storage", "Client.Model.Gameplay.Artifacts", "ExternalArtifactsStorage");
  heap.cls("C_Cached", "Client.Model.Gameplay.Artifacts", "CachedArtifacts");
  heap.cls("C_Hero", "SharedModel.Meta.Heroes", "Hero");
  heap.cls("C_Artifact", "SharedModel.Meta.Artifacts", "Artifact");
  heap.cls("C_Relic", "SharedModel.Meta.Relics.UserData", "Relic");
  // A class of the same name in another namespace, which the reader must not take.
  heap.cls("C_OtherWrapper", "Client.Model.Other", "UserWrapper");
  if (a.has_root_class) heap.cls("C_UserWrapper", "Client.Model.Guard", "UserWrapper");

  // Heroes.
  std::vector<std::pair<std::int32_t, Ref>> hero_refs;
  for (const auto& h : a.heroes) hero_refs.emplace_back(h.key, lay_hero(heap, h));
  Ref hero_by_id = heap.dict_refs(hero_refs);
  std::vector<std::pair<std::int32_t, Ref>> preset_refs;
  for (const auto& [id, heroes] : a.presets) preset_refs.emplace_back(id, heap.array_ints(heroes));
  preset_refs.emplace_back(99, 0);  // a preset without an array is left out
  Ref presets = heap.dict_refs(preset_refs);
  Ref hero_data = heap.object("C_HeroData", size_of("UserHeroData"),
                              Json::array({Heap::ptr(off("UserHeroData", "HeroById"), hero_by_id),
                                           Heap::ptr(off("UserHeroData", "BattlePresets"), presets)}));

  // Artifacts and who wears them.
  std::vector<Ref> artifact_refs;
  std::vector<std::pair<std::int32_t, Ref>> artifact_entries;
  for (const auto& art : a.artifacts) {
    Ref r = lay_artifact(heap, art);
    artifact_refs.push_back(r);
    artifact_entries.emplace_back(art.id, r);
  }
  std::vector<std::pair<std::int32_t, Ref>> gear_refs;
  for (const auto& g : a.gear) {
    Ref data = 0;
    if (g.by_kind) {
      data = heap.object(
          nullptr, size_of("HeroArtifactData"),
          Json::array({Heap::ptr(off("HeroArtifactData", "ArtifactIdByKind"), heap.dict_ints(*g.by_kind))}));
    }
    gear_refs.emplace_back(g.hero, data);
  }
  std::vector<Ref> listed = a.artifacts_in_storage ? std::vector<Ref>{} : artifact_refs;
  if (!listed.empty()) listed.insert(listed.begin() + static_cast<std::ptrdiff_t>(listed.size() / 2), 0);
  if (!listed.empty()) listed.insert(listed.end(), static_cast<std::size_t>(a.shared_artifact_refs), artifact_refs[0]);
  Ref artifact_data =
      heap.object("C_ArtifactData", size_of("UserArtifactData"),
                  Json::array({Heap::ptr(off("UserArtifactData", "Artifacts"),
                                         a.claimed_artifact_refs > 0 && !artifact_refs.empty()
                                             ? heap.list_of_one(artifact_refs[0], a.claimed_artifact_refs)
                                             : heap.list_refs(listed)),
                               Heap::ptr(off("UserArtifactData", "ArtifactDataByHeroId"), heap.dict_refs(gear_refs))}));
  // The storage's cache: the artifacts when they live there; otherwise an
  // object of another class, which fails the read if the storage is wrongly used.
  std::vector<std::pair<std::int32_t, Ref>> cached_entries = artifact_entries;
  if (!a.artifacts_in_storage) cached_entries = {{1, heap.object("C_Relic", 64, Json::array())}};
  Ref cached =
      heap.object("C_Cached", size_of("CachedArtifacts"),
                  Json::array({Heap::ptr(off("CachedArtifacts", "Artifacts"), heap.dict_refs(cached_entries))}));
  for (int i = 0; i < a.storage_objects; ++i) {
    heap.object("C_Storage", size_of("ExternalArtifactsStorage"),
                Json::array({Heap::ptr(off("ExternalArtifactsStorage", "CachedArtifacts"), cached),
                             Heap::ptr(off("ExternalArtifactsStorage", "ArtifactData"), artifact_data)}));
  }
  // A storage object of some other account data.
  heap.object("C_Storage", size_of("ExternalArtifactsStorage"),
              Json::array({Heap::ptr(off("ExternalArtifactsStorage", "CachedArtifacts"), cached),
                           Heap::ptr(off("ExternalArtifactsStorage", "ArtifactData"), hero_data)}));

  // Relics.
  std::vector<std::pair<std::int32_t, Ref>> holder_refs;
  for (const auto& h : a.relic_holders) {
    Ref data = 0;
    if (h.relic_ids) {
      data = heap.object(nullptr, size_of("HeroRelicData"),
                         Json::array({Heap::ptr(off("HeroRelicData", "RelicIds"), heap.list_ints(*h.relic_ids))}));
    }
    holder_refs.emplace_back(h.hero, data);
  }
  std::vector<Ref> relic_refs;
  for (const auto& r : a.relics) {
    relic_refs.push_back(
        heap.object("C_Relic", size_of("Relic"),
                    Json::array({Heap::i32(off("Relic", "Id"), r.id), Heap::i32(off("Relic", "TypeId"), r.type),
                                 Heap::i32(off("Relic", "Rank"), r.rank), Heap::i32(off("Relic", "Level"), r.level)})));
  }
  Ref relic_data =
      heap.object("C_RelicData", size_of("UserRelicData"),
                  Json::array({Heap::ptr(off("UserRelicData", "Relics"), heap.list_refs(relic_refs)),
                               Heap::ptr(off("UserRelicData", "RelicDataByHeroId"), heap.dict_refs(holder_refs))}));

  // The account section's objects.
  Ref account = lay_account_object(heap, a);
  Ref village = heap.object(
      "C_Village", size_of("UserVillageData"),
      Json::array(
          {Heap::ptr(off("UserVillageData", "CapitolBonusLevelByStatByElement"), heap.nested(a.hall)),
           Heap::ptr(off("UserVillageData", "ObservatoryBonusLevelByStatByLocation"), heap.nested(a.observatory))}));
  std::vector<Ref> shard_refs, mercy_refs;
  for (const auto& [type, count] : a.shards) {
    shard_refs.push_back(
        heap.object(nullptr, size_of("Shard"),
                    Json::array({Heap::i32(off("Shard", "TypeId"), type), Heap::i32(off("Shard", "Count"), count)})));
  }
  for (const auto& [type, rarity, count] : a.mercy) {
    mercy_refs.push_back(heap.object(nullptr, size_of("ShardSummonResult"),
                                     Json::array({Heap::i32(off("ShardSummonResult", "ShardTypeId"), type),
                                                  Heap::i32(off("ShardSummonResult", "Rarity"), rarity),
                                                  Heap::i32(off("ShardSummonResult", "Count"), count)})));
  }
  Ref shard_data =
      heap.object("C_ShardData", size_of("UserShardData"),
                  Json::array({Heap::ptr(off("UserShardData", "Shards"), heap.list_refs(shard_refs)),
                               Heap::ptr(off("UserShardData", "SummonResults"), heap.list_refs(mercy_refs))}));
  Ref stats = 0;
  if (a.summoned) {
    stats = heap.object("C_Stats", size_of("UserStatsData"),
                        Json::array({Heap::ptr(off("UserStatsData", "SummonResultByShardId"), heap.nested(*a.summoned)),
                                     Heap::i32(off("UserStatsData", "MaxArenaLeagueId"), a.max_arena_league)}));
  }
  Ref classic = 0, tag = 0, live = 0;
  if (a.classic_arena) {
    classic = heap.object(
        "C_Arena", size_of("UserArenaData"),
        Json::array({Heap::i64(off("UserArenaData", "ArenaPoints"), a.classic_arena->first),
                     Heap::i32(off("UserArenaData", "LastWeeklyRewardLeagueId"), a.classic_arena->second)}));
  }
  if (a.tag_arena) {
    tag = heap.object("C_Arena3x3", size_of("UserArena3X3Data"),
                      Json::array({Heap::i64(off("UserArenaData", "ArenaPoints"), a.tag_arena->first),
                                   Heap::i32(off("UserArena3X3Data", "LeagueId"), a.tag_arena->second)}));
  }
  if (a.live_arena) {
    live = heap.object(nullptr, size_of("UserLiveArenaData"),
                       Json::array({Heap::i64(off("UserLiveArenaData", "Points"), *a.live_arena)}));
  }
  std::vector<std::pair<std::int32_t, Ref>> faction_refs;
  for (const auto& [faction, rarities] : a.guardians) {
    std::vector<std::pair<std::int32_t, Ref>> rarity_refs;
    for (const auto& [rarity, slots] : rarities) {
      Ref list = 0;
      if (slots) {
        std::vector<Ref> slot_refs;
        for (const auto& s : *slots) {
          Json first = {{"at", off("AcademyGuardiansSlot", "FirstHero")}};
          Json second = {{"at", off("AcademyGuardiansSlot", "SecondHero")}};
          first["nullable_i32"] = s.first ? Json(*s.first) : Json(nullptr);
          second["nullable_i32"] = s.second ? Json(*s.second) : Json(nullptr);
          slot_refs.push_back(heap.object(nullptr, size_of("AcademyGuardiansSlot"), Json::array({first, second})));
        }
        slot_refs.push_back(0);  // a null slot is left out
        list = heap.list_refs(slot_refs);
      }
      rarity_refs.emplace_back(rarity, list);
    }
    Ref slots = heap.object(
        nullptr, size_of("AcademyGuardiansRaritySlots"),
        Json::array({Heap::ptr(off("AcademyGuardiansRaritySlots", "SlotsByRarity"), heap.dict_refs(rarity_refs))}));
    faction_refs.emplace_back(faction, slots);
  }
  faction_refs.emplace_back(12, 0);  // a faction without slots contributes nothing
  Ref guardians = heap.object(
      nullptr, size_of("UserAcademyGuardiansData"),
      Json::array({Heap::ptr(off("UserAcademyGuardiansData", "SlotsByFraction"), heap.dict_refs(faction_refs))}));
  Ref academy = heap.object(nullptr, size_of("UserAcademyData"),
                            Json::array({Heap::ptr(off("UserAcademyData", "Guardians"), guardians)}));

  Ref game_data = heap.object("C_UserGameData", size_of("UserGameData"),
                              Json::array({
                                  Heap::ptr(off("UserGameData", "Account"), account),
                                  Heap::ptr(off("UserGameData", "HeroData"), hero_data),
                                  Heap::ptr(off("UserGameData", "ArtifactData"), artifact_data),
                                  Heap::ptr(off("UserGameData", "VillageData"), village),
                                  Heap::ptr(off("UserGameData", "ShardData"), shard_data),
                                  Heap::ptr(off("UserGameData", "ArenaData"), classic),
                                  Heap::ptr(off("UserGameData", "StatsData"), stats),
                                  Heap::ptr(off("UserGameData", "Arena3x3Data"), tag),
                                  Heap::ptr(off("UserGameData", "AcademyData"), academy),
                                  Heap::ptr(off("UserGameData", "LiveArenaData"), live),
                                  Heap::ptr(off("UserGameData", "RelicData"), relic_data),
                              }));
  Ref user = heap.object(
      "C_User", size_of("User"),
      Json::array({Heap::i64(off("User", "Id"), a.account_id), Heap::ptr(off("User", "GameData"), game_data)}));

  // The roots: the account's wrappers, and wrappers the reader must pass over
  // (no user yet; a user field that refers to another class; another namespace).
  const char* root_class = a.has_root_class ? "C_UserWrapper" : "C_OtherWrapper";
  const std::uint64_t user_field = off("UserWrapper", "User");
  heap.object(root_class, 696, Json::array());
  heap.object(root_class, 696, Json::array({Heap::ptr(user_field, game_data)}));
  heap.object("C_OtherWrapper", 696, Json::array({Heap::ptr(user_field, user)}));
  for (int i = 0; i < a.wrappers; ++i) heap.object(root_class, 696, Json::array({Heap::ptr(user_field, user)}));

  const std::uint64_t heap_size = (heap.used() + 4095) / 4096 * 4096 + 4096;
  return Json{{"blocks", Json::array({
                             {{"name", "heap"}, {"size", heap_size}},
                             {{"name", "names"}, {"size", 65536}},
                             {{"name", "dll"}, {"file", "GameAssembly.dll"}, {"prot", "r"}},
                         })},
              {"items", std::move(heap.items)}};
}

// ---------------------------------------------------------------------------
// The expected document, from the account's data by the document's rules.

namespace {

// A number written with `places` decimals and read back.
double decimals(double x, int places) {
  if (!std::isfinite(x)) return x;
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", places, x);
  return std::strtod(buf, nullptr);
}

Json number(double x) { return std::isfinite(x) ? Json(x) : Json(nullptr); }

// Nearest integer, halves to the even neighbour.
std::int64_t nearest_even(double x) {
  const double lower = std::floor(x);
  const double diff = x - lower;
  double r = lower;
  if (diff > 0.5 || (diff == 0.5 && std::fmod(lower, 2.0) != 0.0)) r = lower + 1;
  return static_cast<std::int64_t>(r);
}

double fixed_value(std::int64_t raw) { return static_cast<double>(raw) / 4294967296.0; }

std::string shard_name(std::int32_t id) {
  static const std::map<std::int32_t, std::string> names = {
      {1, "mystery"}, {3, "ancient"}, {5, "sacred"}, {6, "void"}, {7, "primal"}};
  auto n = names.find(id);
  return n != names.end() ? n->second : std::to_string(id);
}

std::string resource(std::int32_t id) {
  static const std::map<std::int32_t, std::string> names = {
      {1, "energy"},     {2, "silver"},      {3, "arena_tokens"}, {4, "gems"},
      {6, "tag_tokens"}, {7, "live_tokens"}, {300, "cb_keys"},    {400, "auto_battle_tickets"}};
  auto n = names.find(id);
  return n != names.end() ? n->second : std::to_string(id);
}

Json sorted_object(const std::map<std::string, Json>& m) {
  Json out = Json::object();
  for (const auto& [k, v] : m) out[k] = v;
  return out;
}

std::map<std::string, Json> flatten(const Nested& outer) {
  std::map<std::string, Json> out;
  for (const auto& [o, inner] : outer) {
    for (const auto& [i, level] : inner) out[std::to_string(o) + ":" + std::to_string(i)] = level;
  }
  return out;
}

Json bonus_json(const std::optional<BonusData>& b, bool glyph, bool rolls) {
  if (!b) return nullptr;
  Json out = Json::object();
  out["stat"] = b->stat;
  out["abs"] = b->is_absolute ? Json(*b->is_absolute) : Json(nullptr);
  out["value"] = b->is_absolute ? number(decimals(fixed_value(b->value_raw), 4)) : Json(nullptr);
  if (glyph) out["glyph"] = number(decimals(fixed_value(b->glyph_raw), 4));
  if (rolls) out["rolls"] = b->rolls;
  out["rarity_bonus"] = b->rarity_raw ? number(decimals(fixed_value(*b->rarity_raw), 4)) : Json(0.0);
  return out;
}

std::int32_t slot(std::int32_t kind) {
  switch (kind) {
    case 1: return 2;
    case 2: return 5;
    case 3: return 4;
    case 4: return 6;
    case 5: return 1;
    case 6: return 3;
    default: return kind;  // 7, 8, 9 and other kinds keep their number
  }
}

template <typename T>
Json by_id(std::vector<std::pair<std::int32_t, T>> items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  Json out = Json::array();
  for (auto& [id, v] : items) out.push_back(std::move(v));
  return out;
}

}  // namespace

Json expected_account_document(const AccountData& a, const std::string& build) {
  std::vector<std::string> warnings;

  // Artifacts and gear.
  std::unordered_map<std::int32_t, std::int32_t> owner;
  std::unordered_map<std::int32_t, std::map<std::int32_t, std::int32_t>> gear;
  for (const auto& g : a.gear) {
    if (!g.by_kind) continue;
    std::map<std::int32_t, std::int32_t> worn;
    for (const auto& [kind, id] : *g.by_kind) {
      if (id == 0) continue;
      owner[id] = g.hero;
      worn[slot(kind)] = id;
    }
    gear[g.hero] = worn;
  }
  const bool from_storage = a.artifacts_in_storage && a.storage_objects == 1;
  std::vector<ArtifactData> collection;
  if (!a.artifacts_in_storage || from_storage) collection = a.artifacts;
  std::vector<std::pair<std::int32_t, Json>> artifacts;
  std::set<std::int32_t> ids;
  for (const auto& art : collection) {
    Json e = Json::object();
    e["id"] = art.id;
    e["kind"] = art.kind;
    e["slot"] = slot(art.kind);
    e["set"] = art.set;
    e["rank"] = art.rank;
    e["rarity"] = art.rarity;
    e["level"] = art.level;
    e["faction"] = art.faction;
    e["main"] = bonus_json(art.primary, true, false);
    e["subs"] = Json::array();
    for (const auto& s : art.subs) {
      if (s) e["subs"].push_back(bonus_json(s, true, true));
    }
    const std::int32_t level = art.ascend_level.value_or(0);
    e["ascend"] = level == 0 && !art.ascend_bonus
                      ? Json(nullptr)
                      : Json{{"level", level}, {"bonus", bonus_json(art.ascend_bonus, false, false)}};
    e["owner"] = owner.contains(art.id) ? owner[art.id] : 0;
    e["seen"] = art.seen;
    e["sell_price"] = art.sell_price;
    artifacts.emplace_back(art.id, std::move(e));
    ids.insert(art.id);
  }
  int missing = 0;
  for (const auto& [id, hero] : owner) missing += ids.contains(id) ? 0 : 1;
  if (missing > 0) warnings.push_back(std::to_string(missing) + " equipped artifact ids are not in the artifact list");

  // Relics.
  std::unordered_map<std::int32_t, std::int32_t> relic_owner;
  std::unordered_map<std::int32_t, std::vector<std::int32_t>> held;
  for (const auto& h : a.relic_holders) {
    if (!h.relic_ids) continue;
    for (std::int32_t id : *h.relic_ids) relic_owner[id] = h.hero;
    held[h.hero] = *h.relic_ids;
  }
  std::vector<std::pair<std::int32_t, Json>> relics;
  for (const auto& r : a.relics) {
    relics.emplace_back(r.id, Json{{"id", r.id},
                                   {"type", r.type},
                                   {"rank", r.rank},
                                   {"level", r.level},
                                   {"owner", relic_owner.contains(r.id) ? relic_owner[r.id] : 0}});
  }

  // Heroes.
  std::vector<std::pair<std::int32_t, Json>> heroes;
  for (const auto& h : a.heroes) {
    Json e = Json::object();
    e["id"] = h.id;
    e["type"] = h.type;
    e["grade"] = h.grade;
    e["level"] = h.level;
    e["empower"] = h.empower;
    e["awaken"] = h.awaken.value_or(0);
    e["blessing"] = h.awaken && h.blessing && *h.blessing != 0 ? Json{{"id", *h.blessing}} : Json(nullptr);
    std::vector<std::int32_t> masteries = h.masteries.value_or(std::vector<std::int32_t>{});
    std::sort(masteries.begin(), masteries.end());
    e["masteries"] = masteries;
    e["skills"] = Json::object();
    for (const auto& [type, level] : h.skills) e["skills"][std::to_string(type)] = level;
    e["locked"] = h.locked;
    e["vault"] = h.vault;
    e["bathhouse"] = h.bathhouse;
    e["marker"] = h.marker;
    e["gear"] = Json::object();
    if (gear.contains(h.key)) {
      for (const auto& [s, id] : gear[h.key]) e["gear"][std::to_string(s)] = id;
    }
    e["relics"] = held.contains(h.key) ? Json(held[h.key]) : Json::array();
    e["power"] = h.power ? Json(nearest_even(*h.power)) : Json(nullptr);
    if (h.key != h.id) warnings.push_back("hero key " + std::to_string(h.key) + " != id " + std::to_string(h.id));
    heroes.emplace_back(h.id, std::move(e));
  }

  // The account object.
  Json account = Json::object();
  account["id_hash"] = core::sha256_hex("quorvane:" + std::to_string(a.account_id));
  account["level"] = a.level;
  account["power"] = nearest_even(a.power);
  account["resources"] = Json::object();
  for (const auto& [id, amount] : a.resources.value_or(std::vector<std::pair<std::int32_t, double>>{})) {
    account["resources"][resource(id)] = number(decimals(amount, 2));
  }
  account["hall"] = sorted_object(flatten(a.hall));
  account["observatory"] = sorted_object(flatten(a.observatory));
  Json arena = Json::object();
  if (a.classic_arena)
    arena["classic"] = {{"points", a.classic_arena->first}, {"last_week_league", a.classic_arena->second}};
  if (a.tag_arena) arena["tag"] = {{"points", a.tag_arena->first}, {"league", a.tag_arena->second}};
  if (a.live_arena) arena["live"] = {{"points", *a.live_arena}};
  if (a.summoned) arena["max_classic_league"] = a.max_arena_league;
  account["arena"] = arena;
  account["shards"] = Json::object();
  for (const auto& [type, count] : a.shards) account["shards"][shard_name(type)] = count;
  std::map<std::string, Json> mercy;
  for (const auto& [type, rarity, count] : a.mercy) mercy[shard_name(type) + ":" + std::to_string(rarity)] = count;
  account["mercy"] = sorted_object(mercy);
  if (mercy.empty()) {
    warnings.push_back(
        "mercy: UserShardData.SummonResults is empty; the client keeps no shard pity counters outside a summon "
        "session (see docs/site/OVERLAY-AND-READER.md)");
  }
  account["summoned"] = Json::object();
  for (const auto& [type, inner] : a.summoned.value_or(Nested{})) {
    Json counts = Json::object();
    for (const auto& [k, c] : inner) counts[std::to_string(k)] = c;
    account["summoned"][shard_name(type)] = counts;
  }
  std::map<std::string, Json> guardians;
  for (const auto& [faction, rarities] : a.guardians) {
    for (const auto& [rarity, slots] : rarities) {
      Json pairs = Json::array();
      for (const auto& s : slots.value_or(std::vector<GuardianSlot>{})) {
        pairs.push_back(Json::array({s.first.value_or(0), s.second.value_or(0)}));
      }
      guardians[std::to_string(faction) + ":" + std::to_string(rarity)] = pairs;
    }
  }
  account["guardians"] = sorted_object(guardians);
  std::vector<std::pair<std::int32_t, Json>> presets;
  for (const auto& [id, members] : a.presets) presets.emplace_back(id, Json{{"id", id}, {"heroes", members}});
  account["presets"] = by_id(std::move(presets));

  Json meta = Json::object();
  meta["game_version"] = "11.95.0";
  meta["build"] = build;
  meta["app_version"] = "zizu-dezadu/0.1.0";
  meta["source"] = "app";
  meta["warnings"] = warnings;

  Json doc = Json::object();
  doc["format"] = "quorvane-account/v2";
  doc["meta"] = meta;
  doc["account"] = account;
  doc["heroes"] = by_id(std::move(heroes));
  doc["artifacts"] = by_id(std::move(artifacts));
  doc["relics"] = by_id(std::move(relics));
  return doc;
}

// ---------------------------------------------------------------------------
// Generated accounts.

AccountData generate_account(int hero_count, int artifact_count, int relic_count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&rng](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  auto chance = [&](int percent) { return pick(0, 99) < percent; };
  // Fixed-point values with four decimals or fewer, as the game's stats are.
  auto stat_raw = [&]() { return fixed_raw(pick(0, 2'000'000) / 10000.0); };

  AccountData a;
  a.account_id = 1'000'000'000LL + seed;
  a.level = pick(1, 100);
  a.power = pick(100'000, 9'000'000) + pick(0, 3) * 0.25;
  a.resources = std::vector<std::pair<std::int32_t, double>>{
      {1, 130.0}, {2, 12'345'678.455}, {3, 45.0}, {4, 12'000.0}, {5, 3.0}, {6, 7.5}, {7, 1.0}, {300, 2.0}, {400, 30.0}};
  for (int o = 1; o <= 4; ++o) {
    IntPairs inner;
    for (int i = 1; i <= 12; ++i) inner.emplace_back(i, pick(0, 10));
    a.hall.emplace_back(o, inner);
    a.observatory.emplace_back(o + 8, inner);
  }
  a.shards = {{1, pick(0, 500)}, {3, pick(0, 200)}, {5, pick(0, 20)}, {6, pick(0, 50)}, {7, pick(0, 5)}};
  a.mercy = {{3, 4, pick(0, 200)}, {3, 5, pick(0, 200)}, {6, 4, pick(0, 200)}, {5, 5, pick(0, 12)}};
  a.summoned = Nested{{1, {{1, pick(0, 9999)}, {2, pick(0, 9999)}}}, {3, {{4, pick(0, 999)}, {5, pick(0, 99)}}}};
  a.max_arena_league = pick(1, 11);
  a.classic_arena = std::pair<std::int64_t, std::int32_t>{pick(0, 5000), pick(1, 11)};
  a.tag_arena = std::pair<std::int64_t, std::int32_t>{pick(0, 5000), pick(1, 11)};
  a.live_arena = pick(0, 3000);

  std::vector<std::int32_t> hero_ids(static_cast<std::size_t>(hero_count));
  for (int i = 0; i < hero_count; ++i) hero_ids[static_cast<std::size_t>(i)] = 1000 + 7 * i;
  std::shuffle(hero_ids.begin(), hero_ids.end(), rng);
  for (std::int32_t id : hero_ids) {
    HeroData h;
    h.key = h.id = id;
    h.type = pick(1, 900) * 10 + pick(0, 6);
    h.grade = pick(1, 6);
    h.level = pick(1, 60);
    h.empower = pick(0, 4);
    for (int s = 0; s < pick(2, 4); ++s) h.skills.emplace_back(h.type * 10 + s, pick(1, 6));
    if (chance(60)) {
      std::vector<std::int32_t> m;
      for (int k = 0; k < pick(0, 15); ++k) m.push_back(500000 + pick(0, 400));
      h.masteries = m;
    }
    if (chance(30)) {
      h.awaken = pick(0, 6);
      if (chance(70)) h.blessing = pick(0, 3) * pick(1, 40);
    }
    h.locked = chance(20);
    h.vault = chance(10);
    h.bathhouse = chance(5);
    h.marker = pick(0, 3);
    if (chance(95)) h.power = pick(1000, 90000) + pick(0, 3) * 0.5;
    a.heroes.push_back(std::move(h));
  }
  // A few heroes carry the id of one earlier in the dictionary under a key of
  // their own: equal ids must keep the dictionary's order.
  for (std::size_t i = 50; i < a.heroes.size(); i += 50) a.heroes[i].id = a.heroes[i - 50 + i % 9].id;
  for (int p = 1; p <= 5 && hero_count >= 5; ++p) {
    a.presets.emplace_back(6 - p, std::vector<std::int32_t>(hero_ids.begin(), hero_ids.begin() + p));
  }

  auto bonus = [&](bool rolls) {
    BonusData b;
    b.stat = pick(1, 10);
    if (chance(98)) b.is_absolute = chance(50);
    b.value_raw = stat_raw();
    b.glyph_raw = chance(30) ? stat_raw() : 0;
    b.rolls = rolls ? pick(0, 4) : 0;
    if (chance(20)) b.rarity_raw = stat_raw();
    return b;
  };
  std::vector<std::int32_t> artifact_ids;
  for (int i = 0; i < artifact_count; ++i) {
    ArtifactData art;
    art.id = 200000 + 3 * i;
    art.kind = pick(1, 9);
    art.set = pick(0, 60);
    art.rank = pick(1, 6);
    art.rarity = pick(1, 6);
    art.level = pick(0, 16);
    art.faction = chance(10) ? pick(1, 16) : 0;
    art.primary = bonus(false);
    for (int s = 0; s < pick(0, 4); ++s) art.subs.emplace_back(bonus(true));
    if (chance(15)) {
      art.ascend_level = pick(0, 6);
      if (chance(80)) art.ascend_bonus = bonus(false);
    }
    art.seen = chance(90);
    art.sell_price = pick(100, 200000);
    artifact_ids.push_back(art.id);
    a.artifacts.push_back(std::move(art));
  }
  std::shuffle(a.artifacts.begin(), a.artifacts.end(), rng);
  // A few artifacts repeat the id of one 500 places earlier (in another of
  // the reader's runs): equal ids must keep the list's order. The ids worn
  // are those still in the list.
  for (std::size_t p = 500; p < a.artifacts.size(); p += 97) a.artifacts[p].id = a.artifacts[p - 500].id;
  artifact_ids.clear();
  std::unordered_set<std::int32_t> listed;
  for (const auto& art : a.artifacts) {
    if (listed.insert(art.id).second) artifact_ids.push_back(art.id);
  }

  // About half the heroes wear gear, each artifact at most once.
  std::shuffle(artifact_ids.begin(), artifact_ids.end(), rng);
  std::size_t next = 0;
  for (std::size_t i = 0; i < hero_ids.size() && next < artifact_ids.size(); i += 2) {
    IntPairs worn;
    for (int kind = 1; kind <= 9 && next < artifact_ids.size(); ++kind) {
      if (kind > 6 && chance(50)) continue;
      worn.emplace_back(kind, artifact_ids[next++]);
    }
    a.gear.push_back({hero_ids[i], worn});
  }

  for (int i = 0; i < relic_count; ++i) a.relics.push_back({5000 + 2 * i, pick(1, 40), pick(1, 6), pick(0, 10)});
  std::shuffle(a.relics.begin(), a.relics.end(), rng);
  // Some relics repeat an earlier relic's id.
  for (std::size_t p = 41; p < a.relics.size(); p += 41) a.relics[p].id = a.relics[p - 41 + p % 7].id;
  int r = 0;
  for (std::size_t i = 1; i < hero_ids.size() && r + 3 <= relic_count; i += 3) {
    std::vector<std::int32_t> ids;
    for (int k = 0; k < pick(1, 3); ++k) ids.push_back(5000 + 2 * r++);
    a.relic_holders.push_back({hero_ids[i], ids});
  }
  return a;
}

}  // namespace qz::test
