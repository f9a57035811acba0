#include "reader/account/artifacts.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json_builder.h"
#include "core/try.h"
#include "reader/memory/scan.h"

namespace qz::reader {

using core::append_member;
using core::Json;

std::int32_t slot_of_kind(std::int32_t kind) {
  static constexpr std::int32_t SLOTS[] = {2, 5, 4, 6, 1, 3, 7, 8, 9};
  return kind >= 1 && kind <= 9 ? SLOTS[kind - 1] : kind;
}

namespace {

Json rounded4(double x) { return json_double(round_to(x, 4)); }

// Artifacts a reader worker reads at a time, in list order.
constexpr std::size_t ARTIFACT_RUN = 512;
// Values a reader worker counts on its own before it adds them to the read's
// document budget.
constexpr std::uint64_t BUDGET_STEP = 4096;

// Plain integer members of an artifact, in document order after "slot".
constexpr std::pair<std::string_view, std::string_view> ARTIFACT_INTS[] = {
    {"set", "SetKindId"},
    {"rank", "RankId"},
    {"rarity", "RarityId"},
    {"level", "Level"},
    {"faction", "RequiredFraction"},
};

// The handles of the artifact types, resolved once per read.
struct BonusFields {
  const Field& kind;
  const Field& value;
  const Field& glyph;
  const Field& rarity_bonus;
  const Field& rolls;
  const Field& is_absolute;
  const Field& amount;

  explicit BonusFields(GameFields& f)
      : kind(f.field("ArtifactBonus", "KindId")),
        value(f.field("ArtifactBonus", "Value")),
        glyph(f.field("ArtifactBonus", "PowerUpValue")),
        rarity_bonus(f.field("ArtifactBonus", "RarityBasedPowerUpValue")),
        rolls(f.field("ArtifactBonus", "Level")),
        is_absolute(f.field("BonusValue", "IsAbsolute")),
        amount(f.field("BonusValue", "Value")) {}
};

// One artifact bonus ({"stat", "abs", "value", ["glyph"], ["rolls"],
// "rarity_bonus"}); null for a null bonus. Every field is read whatever the
// flags, so an unreadable field fails every bonus alike.
ReadResult<Json> decode_artifact_bonus(const View& v, const BonusFields& f, std::uint64_t bonus, bool with_glyph,
                                       bool with_rolls) {
  if (bonus == 0) return Json(nullptr);
  QZ_TRY(value_object, f.value.object(v, bonus));
  QZ_TRY(rarity_bonus, f.rarity_bonus.nullable_fixed(v, bonus));
  QZ_TRY(stat, f.kind.i32(v, bonus));
  Json is_absolute = nullptr;
  Json value = nullptr;
  if (value_object != 0) {
    QZ_TRY(abs, f.is_absolute.boolean(v, value_object));
    QZ_TRY(amount, f.amount.fixed(v, value_object));
    is_absolute = abs;
    value = rounded4(amount);
  }
  QZ_TRY(glyph, f.glyph.fixed(v, bonus));
  QZ_TRY(rolls, f.rolls.i32(v, bonus));

  Json out = core::object_with_room(6);
  append_member(out, "stat", stat);
  append_member(out, "abs", std::move(is_absolute));
  append_member(out, "value", std::move(value));
  if (with_glyph) append_member(out, "glyph", rounded4(glyph));
  if (with_rolls) append_member(out, "rolls", rolls);
  append_member(out, "rarity_bonus", rounded4(rarity_bonus.value_or(0.0)));
  return out;
}

struct ArtifactFields {
  GameClass& artifact;
  const Field& kind;
  const Field& primary;
  const Field& secondary;
  const Field& ascend_level;
  const Field& ascend_bonus;
  const Field& id;
  std::array<const Field*, std::size(ARTIFACT_INTS)> ints;
  const Field& seen;
  const Field& sell_price;
  BonusFields bonus;

  explicit ArtifactFields(GameFields& f)
      : artifact(f.type("Artifact")),
        kind(artifact.field("KindId")),
        primary(artifact.field("PrimaryBonus")),
        secondary(artifact.field("SecondaryBonuses")),
        ascend_level(artifact.field("AscendLevel")),
        ascend_bonus(artifact.field("AscendBonus")),
        id(artifact.field("Id")),
        ints{},
        seen(artifact.field("IsSeen")),
        sell_price(artifact.field("SellPrice")),
        bonus(f) {
    for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = &artifact.field(ARTIFACT_INTS[i].second);
  }
};

ReadResult<Json> read_artifact(ExtractContext& ctx, ArtifactFields& f, std::uint64_t artifact,
                               const std::unordered_map<std::int32_t, std::int32_t>& owner, std::int32_t& id_out) {
  const View& v = ctx.view;
  QZ_CHECK(f.artifact.check(v, artifact));
  QZ_TRY(kind, f.kind.i32(v, artifact));
  QZ_TRY(primary, f.primary.object(v, artifact));
  QZ_TRY(main_bonus, decode_artifact_bonus(v, f.bonus, primary, true, false));
  QZ_TRY(secondary_list, f.secondary.object(v, artifact));
  QZ_TRY(secondary, v.read_object_list(secondary_list));
  Json subs = Json::array();
  subs.get_ref<Json::array_t&>().reserve(secondary.size());
  for (std::uint64_t bonus : secondary) {
    if (bonus == 0) continue;
    QZ_TRY(sub, decode_artifact_bonus(v, f.bonus, bonus, true, true));
    QZ_CHECK(ctx.charge_tree(sub));
    subs.push_back(std::move(sub));
  }
  QZ_TRY(ascend_level, f.ascend_level.nullable_i32(v, artifact));
  QZ_TRY(ascend_object, f.ascend_bonus.object(v, artifact));
  QZ_TRY(ascend_bonus, decode_artifact_bonus(v, f.bonus, ascend_object, false, false));
  QZ_TRY(id, f.id.i32(v, artifact));

  // id, kind, slot, the plain integers, main, subs, ascend, owner, seen, sell_price.
  Json out = core::object_with_room(std::size(ARTIFACT_INTS) + 9);
  append_member(out, "id", id);
  append_member(out, "kind", kind);
  append_member(out, "slot", slot_of_kind(kind));
  for (std::size_t i = 0; i < f.ints.size(); ++i) {
    QZ_TRY(value, f.ints[i]->i32(v, artifact));
    append_member(out, std::string(ARTIFACT_INTS[i].first), value);
  }
  append_member(out, "main", std::move(main_bonus));
  append_member(out, "subs", std::move(subs));
  const std::int32_t level_or_zero = ascend_level.value_or(0);
  if (level_or_zero == 0 && ascend_bonus.is_null()) {
    append_member(out, "ascend", nullptr);
  } else {
    Json ascend = core::object_with_room(2);
    append_member(ascend, "level", level_or_zero);
    append_member(ascend, "bonus", std::move(ascend_bonus));
    append_member(out, "ascend", std::move(ascend));
  }
  auto who = owner.find(id);
  append_member(out, "owner", who == owner.end() ? 0 : who->second);
  QZ_TRY(seen, f.seen.boolean(v, artifact));
  append_member(out, "seen", seen);
  QZ_TRY(sell_price, f.sell_price.i32(v, artifact));
  append_member(out, "sell_price", sell_price);
  // The artifact's own members and its main and ascend bonuses (the subs were counted as read).
  QZ_CHECK(ctx.charge(out.size() + 1 + out["main"].size() + out["ascend"].size()));
  id_out = id;
  return out;
}

// The artifacts of one run of the list: read in list order, or the first
// failure among them.
struct ArtifactRun {
  ArrayById elements{0};
  std::vector<std::int32_t> ids;
  std::optional<std::string> error;
};

// Reads every artifact of `collection`, on several workers when the list is
// long: each takes the next run of ARTIFACT_RUN artifacts in list order and
// reads it through a view of its own (a view's page cache is not shared
// between threads). The runs come back in list order, so the document and
// its texts are those of one reader reading the list from the start; a
// failure is the first in list order, and no run after it is read. The
// document budget is shared: a worker overshoots the shared total by at most
// BUDGET_STEP values and one artifact before it sees the total passed.
ReadResult<std::vector<ArtifactRun>> read_artifact_runs(ExtractContext& ctx, ArtifactFields& fields,
                                                        const std::vector<std::uint64_t>& collection,
                                                        const std::unordered_map<std::int32_t, std::int32_t>& owner) {
  std::vector<ArtifactRun> runs((collection.size() + ARTIFACT_RUN - 1) / ARTIFACT_RUN);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> first_failed{runs.size()};
  std::mutex budget_mutex;  // over ctx.budget
  std::exception_ptr thrown;

  // A worker's own budget starts from the shared total; what it takes is
  // added to that total every BUDGET_STEP values and at the end of its run.
  struct WorkerBudget {
    core::DocumentBudget own;
    std::uint64_t base_values = 0, base_bytes = 0;
  };
  auto rebase = [&](WorkerBudget& b) {
    b.own = core::DocumentBudget(ctx.budget.max_values(), ctx.budget.max_bytes());
    b.base_values = ctx.budget.values();
    b.base_bytes = ctx.budget.bytes();
    b.own.take(b.base_values, b.base_bytes);
  };
  // False when the shared total passes its limit.
  auto settle = [&](WorkerBudget& b) {
    std::lock_guard lock(budget_mutex);
    const bool ok = ctx.budget.take(b.own.values() - b.base_values, b.own.bytes() - b.base_bytes);
    rebase(b);
    return ok;
  };
  auto read_run = [&](ArtifactRun& run, std::size_t r, const View& view) {
    WorkerBudget budget{core::DocumentBudget(0, 0)};
    {
      std::lock_guard lock(budget_mutex);
      rebase(budget);
    }
    ExtractContext local{{}, view, ctx.fields, budget.own};
    const std::size_t end = std::min(collection.size(), (r + 1) * ARTIFACT_RUN);
    run.elements = ArrayById(end - r * ARTIFACT_RUN);
    run.ids.reserve(end - r * ARTIFACT_RUN);
    for (std::size_t i = r * ARTIFACT_RUN; i < end; ++i) {
      std::int32_t id = 0;
      auto element = read_artifact(local, fields, collection[i], owner, id);
      if (!element) {
        run.error = std::move(element.error());
        return;
      }
      run.ids.push_back(id);
      run.elements.add(id, std::move(*element));
      if ((budget.own.values() - budget.base_values >= BUDGET_STEP || i + 1 == end) && !settle(budget)) {
        run.error = ctx.budget.exceeded_text();
        return;
      }
    }
  };
  auto worker = [&] {
    try {
      View view(ctx.view.source(), ctx.view.layout());
      view.set_memory(ctx.view.memory());
      for (std::size_t r; (r = next.fetch_add(1)) < runs.size() && r < first_failed.load();) {
        read_run(runs[r], r, view);
        if (runs[r].error) {
          std::size_t seen = first_failed.load();
          while (r < seen && !first_failed.compare_exchange_weak(seen, r)) {
          }
        }
      }
    } catch (...) {
      std::lock_guard lock(budget_mutex);
      if (!thrown) thrown = std::current_exception();
      first_failed.store(0);
    }
  };

  run_on_workers(scan_worker_count(scan_thread_count(), runs.size()), worker);

  // What a worker threw leaves the reader as it would from one thread.
  if (thrown) std::rethrow_exception(thrown);
  for (ArtifactRun& run : runs) {
    if (run.error) return std::unexpected(std::move(*run.error));
  }
  return runs;
}

}  // namespace

ReadResult<ArtifactsSection> extract_artifacts(ExtractContext& ctx, std::uint64_t game_data,
                                               std::optional<std::uint64_t> storage) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  ArtifactsSection section;

  QZ_TRY(artifact_data, fields.field("UserGameData", "ArtifactData").object(v, game_data));

  // Who wears what: artifact id -> hero id (the hero read last wins), and each hero's gear by slot.
  std::unordered_map<std::int32_t, std::int32_t> owner;
  QZ_TRY(by_hero, fields.field("UserArtifactData", "ArtifactDataByHeroId").object(v, artifact_data));
  QZ_TRY(heroes, v.read_dict_i32_u64(by_hero));
  const Field& artifact_id_by_kind = fields.field("HeroArtifactData", "ArtifactIdByKind");
  for (const auto& [hero_id, hero_data] : heroes) {
    if (hero_data == 0) continue;
    QZ_TRY(by_kind, artifact_id_by_kind.object(v, hero_data));
    QZ_TRY(worn, v.read_dict_i32_i32(by_kind));
    HeroGear gear;
    for (const auto& [kind, artifact_id] : worn) {
      if (artifact_id == 0) continue;
      owner[artifact_id] = hero_id;
      gear[slot_of_kind(kind)] = artifact_id;
    }
    QZ_CHECK(ctx.charge(worn.size() + 1));
    section.gear_by_hero[hero_id] = std::move(gear);
  }

  QZ_TRY(list, fields.field("UserArtifactData", "Artifacts").object(v, artifact_data));
  QZ_TRY(listed, v.read_object_list(list));
  std::vector<std::uint64_t> collection;
  collection.reserve(listed.size());
  for (std::uint64_t a : listed) {
    if (a != 0) collection.push_back(a);
  }
  if (storage && collection.empty()) {
    QZ_TRY(cached, fields.field("ExternalArtifactsStorage", "CachedArtifacts").object(v, *storage));
    QZ_TRY(dict, fields.field("CachedArtifacts", "Artifacts").object(v, cached));
    QZ_TRY(entries, v.read_dict_i32_u64(dict));
    for (const auto& [key, artifact] : entries) {
      if (artifact != 0) collection.push_back(artifact);
    }
  }

  ArtifactFields artifact_fields(fields);
  QZ_TRY(runs, read_artifact_runs(ctx, artifact_fields, collection, owner));
  ArrayById elements(collection.size());
  std::vector<std::int32_t> ids;
  ids.reserve(collection.size());
  for (ArtifactRun& run : runs) {
    ids.insert(ids.end(), run.ids.begin(), run.ids.end());
    elements.append(std::move(run.elements));
  }
  section.artifacts = elements.finish(section.artifacts_text);

  std::sort(ids.begin(), ids.end());
  std::size_t missing = 0;
  for (const auto& [artifact_id, hero_id] : owner) {
    if (!std::binary_search(ids.begin(), ids.end(), artifact_id)) ++missing;
  }
  if (missing > 0) {
    ctx.warnings.push_back(std::to_string(missing) + " equipped artifact ids are not in the artifact list");
  }
  return section;
}

ReadResult<RelicsSection> extract_relics(ExtractContext& ctx, std::uint64_t game_data) {
  const View& v = ctx.view;
  GameFields& fields = ctx.fields;
  RelicsSection section;

  QZ_TRY(relic_data, fields.field("UserGameData", "RelicData").object(v, game_data));
  std::unordered_map<std::int32_t, std::int32_t> owner;
  QZ_TRY(by_hero, fields.field("UserRelicData", "RelicDataByHeroId").object(v, relic_data));
  QZ_TRY(heroes, v.read_dict_i32_u64(by_hero));
  const Field& relic_ids_field = fields.field("HeroRelicData", "RelicIds");
  for (const auto& [hero_id, hero_data] : heroes) {
    if (hero_data == 0) continue;
    QZ_TRY(list, relic_ids_field.object(v, hero_data));
    QZ_TRY(relic_ids, read_int_list(v, list));
    std::vector<std::int32_t> held = relic_ids.value_or(std::vector<std::int32_t>{});
    QZ_CHECK(ctx.charge(held.size() + 1));
    for (std::int32_t id : held) owner[id] = hero_id;
    section.relic_ids_by_hero[hero_id] = std::move(held);
  }

  QZ_TRY(list, fields.field("UserRelicData", "Relics").object(v, relic_data));
  QZ_TRY(relics, v.read_object_list(list));
  GameClass& relic_class = fields.type("Relic");
  const Field& relic_id = relic_class.field("Id");
  const Field& relic_type = relic_class.field("TypeId");
  const Field& relic_rank = relic_class.field("Rank");
  const Field& relic_level = relic_class.field("Level");
  ArrayById elements(relics.size());
  for (std::uint64_t relic : relics) {
    if (relic == 0) continue;
    QZ_CHECK(relic_class.check(v, relic));
    QZ_TRY(id, relic_id.i32(v, relic));
    QZ_TRY(type, relic_type.i32(v, relic));
    QZ_TRY(rank, relic_rank.i32(v, relic));
    QZ_TRY(level, relic_level.i32(v, relic));
    auto who = owner.find(id);
    QZ_CHECK(ctx.charge(6));
    Json element = core::object_with_room(5);
    append_member(element, "id", id);
    append_member(element, "type", type);
    append_member(element, "rank", rank);
    append_member(element, "level", level);
    append_member(element, "owner", who == owner.end() ? 0 : who->second);
    elements.add(id, std::move(element));
  }
  section.relics = elements.finish(section.relics_text);
  return section;
}

}  // namespace qz::reader
