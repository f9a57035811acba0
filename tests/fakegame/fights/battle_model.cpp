#include "tests/fakegame/fights/battle_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>

#include "reader/layout/layout.h"
#include "reader/layout/section.h"
#include "reader/session/session.h"

namespace qz::test {

namespace {

const reader::SessionLayout& shipped() {
  static const reader::SessionLayout layout =
      reader::make_session_layout(reader::load_layout_packs().front(), reader::load_layout_sections().front());
  return layout;
}

// Offsets come from the shipped pack and section: the fake game must look
// like the client they were made for.
std::uint64_t off(std::string_view type, std::string_view field) {
  auto t = shipped().types.find(type);
  if (t == shipped().types.end() || !t->second.contains(field)) std::abort();
  return t->second.find(field)->second;
}

std::uint64_t size_of(std::string_view type) {
  std::uint64_t largest = 0;
  for (const auto& [f, o] : shipped().types.find(type)->second) largest = std::max(largest, o);
  return largest + 16;
}

constexpr std::uint64_t ARRAY_LENGTH = 24, ARRAY_DATA = 32;
constexpr std::uint64_t LIST_ITEMS = 16, LIST_SIZE = 24;
constexpr std::uint64_t DICT_ENTRIES = 24, DICT_COUNT = 32;

// Address expressions into named blocks; offset 0 of a block is never used.
struct Arena {
  std::string name;
  std::uint64_t used = 16;
  std::uint64_t alloc(std::uint64_t size) {
    used = (used + 7) & ~std::uint64_t{7};
    std::uint64_t at = used;
    used += std::max<std::uint64_t>(size, 8);
    return at;
  }
  Json ref(std::uint64_t at) const {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s+0x%llx", name.c_str(), static_cast<unsigned long long>(at));
    return buf;
  }
  std::uint64_t block_size() const { return (used + 4095) / 4096 * 4096 + 4096; }
};

// A reference: an arena's address expression, or null.
using Ref = Json;
const Ref NULL_REF = 0;

// The address `n` bytes on from a reference ("heap+0x10" plus 8 is "heap+0x18").
Json plus(const Ref& r, std::uint64_t n) {
  const std::string text = r.get<std::string>();
  const auto sep = text.find("+0x");
  const std::uint64_t at = std::strtoull(text.c_str() + sep + 3, nullptr, 16) + n;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s+0x%llx", text.substr(0, sep).c_str(), static_cast<unsigned long long>(at));
  return buf;
}

Json f_ref(std::uint64_t at, const Ref& r) { return {{"at", at}, {"u64", r}}; }
Json f_i32(std::uint64_t at, std::int64_t v) { return {{"at", at}, {"i32", v}}; }
Json f_u64(std::uint64_t at, std::uint64_t v) { return {{"at", at}, {"u64", v}}; }
Json f_u8(std::uint64_t at, int v) { return {{"at", at}, {"u8", v}}; }
Json f_fixed(std::uint64_t at, double v) { return {{"at", at}, {"fixed", v}}; }
Json f_nullable(std::uint64_t at, std::optional<std::int32_t> v) {
  return {{"at", at}, {"nullable_i32", v ? Json(*v) : Json(nullptr)}};
}

class Layouter {
 public:
  explicit Layouter(std::string heap_block) : heap{std::move(heap_block)} {}
  Arena heap, turns{"turns"}, turns_new{"turns_new"};
  Json items = Json::array();
  Json step = Json::array();

  Ref object(Arena& arena, const char* cls, std::uint64_t size, Json fields, Json* into = nullptr) {
    std::uint64_t at = arena.alloc(size);
    Json shape = {{"size", size}, {"fields", std::move(fields)}};
    if (cls != nullptr) shape["class"] = cls;
    (into ? *into : items).push_back({{"at", arena.ref(at)}, {"object", std::move(shape)}});
    return arena.ref(at);
  }
  Ref array_refs(Arena& arena, const std::vector<Ref>& refs, std::size_t capacity) {
    Json fields = Json::array({f_u64(ARRAY_LENGTH, capacity)});
    for (std::size_t i = 0; i < refs.size(); ++i) fields.push_back(f_ref(ARRAY_DATA + 8 * i, refs[i]));
    return object(arena, nullptr, ARRAY_DATA + 8 * capacity, std::move(fields));
  }
  // A List<T> with room for two more items; answers the list and its items array.
  std::pair<Ref, Ref> list_refs(Arena& arena, const std::vector<Ref>& refs) {
    Ref items_array = array_refs(arena, refs, refs.size() + 2);
    Ref list =
        object(arena, nullptr, 32,
               Json::array({f_ref(LIST_ITEMS, items_array), f_i32(LIST_SIZE, static_cast<std::int64_t>(refs.size()))}));
    return {list, items_array};
  }
  // Dictionary<int, reference> with room for two more entries; answers it and its entries array.
  std::pair<Ref, Ref> dict_refs(const std::vector<std::pair<std::int32_t, Ref>>& entries) {
    const std::size_t capacity = entries.size() + 2;
    Json fields = Json::array({f_u64(ARRAY_LENGTH, capacity)});
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const std::uint64_t e = ARRAY_DATA + 24 * i;
      fields.push_back(f_i32(e + 4, -1));
      fields.push_back(f_i32(e + 8, entries[i].first));
      fields.push_back(f_ref(e + 16, entries[i].second));
    }
    Ref table = object(heap, nullptr, ARRAY_DATA + 24 * capacity, std::move(fields));
    Ref dict =
        object(heap, nullptr, 48,
               Json::array({f_ref(DICT_ENTRIES, table), f_i32(DICT_COUNT, static_cast<std::int64_t>(entries.size()))}));
    return {dict, table};
  }

  void cls(const std::string& label, const std::string& full_name, bool with_fields, std::string_view type = {}) {
    const auto dot = full_name.rfind('.');
    Json desc = {{"name", full_name.substr(dot + 1)}, {"namespace", full_name.substr(0, dot)}, {"names_in", "names"}};
    if (with_fields) {
      Json fields = Json::array();
      for (const auto& [field, offset] : shipped().types.find(type)->second) {
        auto mapped = shipped().field_names.find(std::string(type) + "." + field);
        fields.push_back(Json::array({mapped != shipped().field_names.end() ? mapped->second : field, offset}));
      }
      desc["fields"] = std::move(fields);
    }
    std::uint64_t at = heap.alloc(304);
    items.push_back({{"at", heap.ref(at)}, {"label", label}, {"class", std::move(desc)}});
  }

  Ref record(Arena& arena, const TurnRecord& r, Json* into = nullptr) {
    Json fields = Json::array({f_nullable(off("TurnStatistics", "DamageDealtToEnemy"), r.dte),
                               f_nullable(off("TurnStatistics", "DamageDealt"), r.dealt),
                               f_nullable(off("TurnStatistics", "DamageTaken"), r.taken),
                               f_nullable(off("TurnStatistics", "RestoredHp"), r.heal),
                               f_nullable(off("TurnStatistics", "Shield"), r.shield),
                               f_i32(off("TurnStatistics", "SkillId"), r.skill)});
    if (r.revived) {
      fields.push_back(f_u8(off("TurnStatistics", "TargetRevived"), 1));
      fields.push_back(f_u8(off("TurnStatistics", "TargetRevived") + 1, *r.revived ? 1 : 0));
    }
    return object(arena, "C_TurnStatistics", size_of("TurnStatistics"), std::move(fields), into);
  }

  Ref hero(const BattleHeroData& h) {
    Ref stats = NULL_REF;
    if (h.max_health)
      stats =
          object(heap, "C_BattleStats", size_of("BattleStats"), {f_fixed(off("BattleStats", "Health"), *h.max_health)});
    Ref state = NULL_REF;
    if (h.dead)
      state = object(heap, "C_HeroState", size_of("HeroState"), {f_u8(off("HeroState", "IsDead"), *h.dead ? 1 : 0)});
    Ref skills = NULL_REF;
    if (h.skills) {
      std::vector<Ref> refs;
      for (const SkillData& s : *h.skills) {
        Ref type = object(heap, "C_SkillType", size_of("SkillType"),
                          {f_i32(off("SkillType", "Id"), s.type_id), f_i32(off("SkillType", "Group"), s.group)});
        refs.push_back(
            object(heap, "C_BattleSkill", size_of("BattleSkill"),
                   {f_ref(off("BattleSkill", "Type"), type), f_i32(off("BattleSkill", "TypeId"), s.type_id),
                    f_i32(off("BattleSkill", "Cooldown"), s.cooldown), f_i32(off("BattleSkill", "Source"), s.source)}));
      }
      skills = list_refs(heap, refs).first;
    }
    Ref unlimited = NULL_REF;
    if (h.unlimited_flag && *h.unlimited_flag) {
      const double whole = std::floor(h.unlimited_taken);
      unlimited = object(
          heap, "C_LongFixed", size_of("LongFixed"),
          {f_u64(off("LongFixed", "ConvertedValue"), static_cast<std::uint64_t>(whole)),
           f_u8(off("LongFixed", "Buffer"), 1), f_fixed(off("LongFixed", "Buffer") + 8, h.unlimited_taken - whole)});
    }
    Json fields = Json::array(
        {f_i32(off("BattleHero", "Id"), h.id), f_i32(off("BattleHero", "TypeId"), h.type_id),
         f_i32(off("BattleHero", "SlotId"), h.slot), f_i32(off("BattleHero", "TurnCount"), h.turn_count),
         f_u8(off("BattleHero", "IsMainBoss"), h.main_boss), f_u8(off("BattleHero", "IsHeroBoss"), h.hero_boss),
         f_fixed(off("BattleHero", "Health"), h.health), f_ref(off("BattleHero", "Stats"), stats),
         f_ref(off("BattleHero", "HeroState"), state), f_ref(off("BattleHero", "Skills"), skills),
         f_fixed(off("BattleHero", "LimitedDamageTaken"), h.limited_taken),
         f_ref(off("BattleHero", "UnlimitedDamageTaken"), unlimited)});
    if (h.unlimited_flag) {
      fields.push_back(f_u8(off("BattleHero", "HasUnlimitedDamageTaken"), 1));
      fields.push_back(f_u8(off("BattleHero", "HasUnlimitedDamageTaken") + 1, *h.unlimited_flag ? 1 : 0));
    }
    return object(heap, h.wrong_class ? "C_BattleStats" : "C_BattleHero", size_of("BattleHero"), std::move(fields));
  }

  Ref team(const std::optional<TeamData>& t, std::map<std::int32_t, Ref>& by_id) {
    if (!t) return NULL_REF;
    std::vector<Ref> refs;
    for (const auto& h : t->heroes) {
      if (!h) {
        refs.push_back(NULL_REF);
        continue;
      }
      Ref r = hero(*h);
      by_id[h->id] = r;
      refs.push_back(r);
    }
    Ref guardian = NULL_REF;
    if (t->guardian) {
      guardian = hero(*t->guardian);
      by_id[t->guardian->id] = guardian;
    }
    Ref list = list_refs(heap, refs).first;
    return object(heap, "C_BattleTeam", size_of("BattleTeam"),
                  {f_u64(off("BattleTeam", "TeamOwnerId"), t->owner), f_ref(off("BattleTeam", "Heroes"), list),
                   f_ref(off("BattleTeam", "TeamGuardian"), guardian)});
  }

  // One turn list; answers the list and its items array.
  std::pair<Ref, Ref> turn_list(Arena& arena, const StatTurn& t, Json* into = nullptr) {
    std::vector<Ref> refs;
    for (const TurnRecord& r : t.records) refs.push_back(record(arena, r, into));
    Ref items_array = [&] {
      Json fields = Json::array({f_u64(ARRAY_LENGTH, refs.size() + 2)});
      for (std::size_t i = 0; i < refs.size(); ++i) fields.push_back(f_ref(ARRAY_DATA + 8 * i, refs[i]));
      return object(heap, nullptr, ARRAY_DATA + 8 * (refs.size() + 2), std::move(fields), into);
    }();
    Ref list = object(
        heap, nullptr, 32,
        Json::array({f_ref(LIST_ITEMS, items_array), f_i32(LIST_SIZE, static_cast<std::int64_t>(refs.size()))}), into);
    return {list, items_array};
  }
};

// The fights laid out with their heap in the block `heap_block`; with an
// account root (of no account) when `with_root`.
Layouter lay_out(const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth, std::string heap_block,
                 bool with_root) {
  Layouter L(std::move(heap_block));
  const auto& pack = reader::load_layout_packs().front();
  if (with_root) L.cls("C_UserWrapper", pack.root.namespace_ + "." + pack.root.class_name, false);
  for (std::string_view type : {"BattleContext", "BattleSetup", "BattleState", "FinishBattleInfo", "BattleTeam",
                                "BattleHero", "BattleStats", "BattleSkill", "SkillType", "LongFixed", "HeroState",
                                "BattleStatistics", "HeroStatistics", "HeroBattleStatistics", "TurnStatistics"}) {
    L.cls("C_" + std::string(type), shipped().class_of.find(type)->second, true, type);
  }
  // An account root object, so that the game looks logged in.
  if (with_root) L.object(L.heap, "C_UserWrapper", 64, Json::array());

  for (std::size_t fi = 0; fi < fights.size(); ++fi) {
    const FightData& f = fights[fi];
    std::map<std::int32_t, Ref> heroes_by_id;
    Ref first = L.team(f.first, heroes_by_id);
    Ref second = L.team(f.second, heroes_by_id);

    // Statistics: hero -> round -> turn -> list.
    std::vector<std::pair<std::int32_t, Ref>> hero_entries;
    for (std::size_t hi = 0; hi < f.stats.size(); ++hi) {
      const HeroStatsData& hs = f.stats[hi];
      const bool grows = growth && growth->fight == fi && growth->hero == hi;
      std::vector<std::int32_t> round_order;
      std::map<std::int32_t, std::vector<std::pair<std::int32_t, Ref>>> by_round;
      std::vector<std::pair<Ref, Ref>> lists;
      for (const StatTurn& t : hs.turns) {
        if (!by_round.contains(t.round)) round_order.push_back(t.round);
        auto list = L.turn_list(L.turns, t);
        lists.push_back(list);
        by_round[t.round].emplace_back(t.turn, list.first);
      }
      std::vector<std::pair<std::int32_t, Ref>> round_entries;
      for (std::size_t ri = 0; ri < round_order.size(); ++ri) {
        const auto& entries = by_round[round_order[ri]];
        auto [dict, table] = L.dict_refs(entries);
        if (grows && growth->new_turn && ri + 1 == round_order.size()) {
          // The new turn: its list and records laid out now, linked in by the step.
          auto [list, items_array] = L.turn_list(L.turns_new, *growth->new_turn);
          const std::uint64_t e = ARRAY_DATA + 24 * entries.size();
          L.step.push_back({{"at", plus(table, e + 4)}, {"i32", -1}});
          L.step.push_back({{"at", plus(table, e + 8)}, {"i32", growth->new_turn->turn}});
          L.step.push_back({{"at", plus(table, e + 16)}, {"u64", list}});
          L.step.push_back({{"at", plus(dict, DICT_COUNT)}, {"i32", static_cast<std::int64_t>(entries.size() + 1)}});
        }
        round_entries.emplace_back(round_order[ri],
                                   L.object(L.heap, "C_HeroBattleStatistics", size_of("HeroBattleStatistics"),
                                            {f_ref(off("HeroBattleStatistics", "StatisticsByTurn"), dict)}));
      }
      if (grows && growth->appended) {
        const auto& [turn_index, rec] = *growth->appended;
        const auto& [list, items_array] = lists.at(turn_index);
        Ref r = L.record(L.turns_new, rec);
        const std::size_t size = hs.turns.at(turn_index).records.size();
        L.step.push_back({{"at", plus(items_array, ARRAY_DATA + 8 * size)}, {"u64", r}});
        L.step.push_back({{"at", plus(list, LIST_SIZE)}, {"i32", static_cast<std::int64_t>(size + 1)}});
      }
      auto [rounds, rounds_table] = L.dict_refs(round_entries);
      if (grows && growth->new_round) {
        auto [list, items_array] = L.turn_list(L.turns_new, *growth->new_round);
        Ref turns = L.dict_refs({{growth->new_round->turn, list}}).first;
        Ref round = L.object(L.heap, "C_HeroBattleStatistics", size_of("HeroBattleStatistics"),
                             {f_ref(off("HeroBattleStatistics", "StatisticsByTurn"), turns)});
        const std::uint64_t e = ARRAY_DATA + 24 * round_entries.size();
        L.step.push_back({{"at", plus(rounds_table, e + 4)}, {"i32", -1}});
        L.step.push_back({{"at", plus(rounds_table, e + 8)}, {"i32", growth->new_round->round}});
        L.step.push_back({{"at", plus(rounds_table, e + 16)}, {"u64", round}});
        L.step.push_back(
            {{"at", plus(rounds, DICT_COUNT)}, {"i32", static_cast<std::int64_t>(round_entries.size() + 1)}});
      }
      hero_entries.emplace_back(hs.id, L.object(L.heap, "C_HeroStatistics", size_of("HeroStatistics"),
                                                {f_u64(off("HeroStatistics", "TeamOwnerId"), hs.team_owner),
                                                 f_i32(off("HeroStatistics", "Id"), hs.id),
                                                 f_i32(off("HeroStatistics", "TypeId"), hs.type_id),
                                                 f_u8(off("HeroStatistics", "IsDead"), hs.dead),
                                                 f_u8(off("HeroStatistics", "IsSummoned"), hs.summoned),
                                                 f_ref(off("HeroStatistics", "StatsPerRound"), rounds)}));
    }
    Ref statistics = NULL_REF;
    if (!f.null_statistics) {
      Ref by_hero = L.dict_refs(hero_entries).first;
      statistics = L.object(L.heap, "C_BattleStatistics", size_of("BattleStatistics"),
                            {f_ref(off("BattleStatistics", "StatisticsByHero"), by_hero)});
    }
    Ref setup = NULL_REF;
    if (f.setup) {
      setup = L.object(
          L.heap, "C_BattleSetup", size_of("BattleSetup"),
          {f_i32(off("BattleSetup", "KindId"), f.setup->kind), f_i32(off("BattleSetup", "StageId"), f.setup->stage)});
    }
    Ref finish = NULL_REF;
    if (f.finish_cause) {
      finish = L.object(L.heap, "C_FinishBattleInfo", size_of("FinishBattleInfo"),
                        {f_i32(off("FinishBattleInfo", "Cause"), *f.finish_cause)});
    }
    Ref finish_later = NULL_REF;
    if (growth && growth->fight == fi && growth->finish_cause) {
      finish_later = L.object(L.heap, "C_FinishBattleInfo", size_of("FinishBattleInfo"),
                              {f_i32(off("FinishBattleInfo", "Cause"), *growth->finish_cause)});
    }
    Ref active = f.active_hero ? heroes_by_id.at(*f.active_hero) : NULL_REF;
    Ref state = L.object(
        L.heap, "C_BattleState", size_of("BattleState"),
        {f_ref(off("BattleState", "FirstTeam"), first), f_ref(off("BattleState", "SecondTeam"), second),
         f_ref(off("BattleState", "ActiveHero"), active), f_i32(off("BattleState", "CurrentRound"), f.round),
         f_i32(off("BattleState", "CurrentTurn"), f.turn), f_u8(off("BattleState", "BattleFinished"), f.finished),
         f_i32(off("BattleState", "PlayerTurnCount"), f.player_turns),
         f_u8(off("BattleState", "IsAutoBattleMode"), f.auto_mode),
         f_u8(off("BattleState", "IsPlayerTeamFirst"), f.player_first),
         f_u8(off("BattleState", "ValidationInProgress"), f.validating),
         f_u8(off("BattleState", "IsBackgroundBattle"), f.background),
         f_ref(off("BattleState", "BattleFinishInfo"), finish), f_i32(off("BattleState", "BattleKindId"), f.kind_id)});
    if (growth && growth->fight == fi) {
      L.step.push_back({{"at", plus(state, off("BattleState", "CurrentTurn"))}, {"i32", growth->current_turn}});
      if (const auto& change = growth->hero_turn_count) {
        L.step.push_back(
            {{"at", plus(heroes_by_id.at(change->first), off("BattleHero", "TurnCount"))}, {"i32", change->second}});
      }
      if (growth->finish_cause) {
        L.step.push_back({{"at", plus(state, off("BattleState", "BattleFinishInfo"))}, {"u64", finish_later}});
        L.step.push_back({{"at", plus(state, off("BattleState", "BattleFinished"))}, {"u8", 1}});
      }
    }
    const std::uint64_t ctx_at = L.heap.alloc(size_of("BattleContext"));
    L.items.push_back({{"at", L.heap.ref(ctx_at)},
                       {"label", FightScenario::context_label(fi)},
                       {"object",
                        {{"class", "C_BattleContext"},
                         {"size", size_of("BattleContext")},
                         {"fields", Json::array({f_ref(off("BattleContext", "Setup"), setup),
                                                 f_ref(off("BattleContext", "State"), state),
                                                 f_ref(off("BattleContext", "Statistics"), statistics)})}}}});
  }

  return L;
}

}  // namespace

FightScenario fight_scenario(const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth) {
  Layouter L = lay_out(fights, growth, "heap", true);
  FightScenario out;
  out.scenario = Json{{"blocks", Json::array({
                                     {{"name", "heap"}, {"size", L.heap.block_size()}},
                                     {{"name", "turns"}, {"size", L.turns.block_size()}},
                                     {{"name", "turns_new"}, {"size", L.turns_new.block_size()}},
                                     {{"name", "names"}, {"size", 65536}},
                                     {{"name", "dll"}, {"file", "GameAssembly.dll"}, {"prot", "r"}},
                                 })},
                      {"items", std::move(L.items)}};
  if (growth) out.scenario["steps"] = Json::array({std::move(L.step)});
  return out;
}

Json add_fights(Json scenario, const std::vector<FightData>& fights, const std::optional<FightGrowth>& growth) {
  Layouter L = lay_out(fights, growth, "fights", false);
  for (const Arena* a : {&L.heap, &L.turns, &L.turns_new})
    scenario["blocks"].push_back({{"name", a->name}, {"size", a->block_size()}});
  scenario["blocks"].push_back({{"name", "names"}, {"size", 65536}});
  for (Json& item : L.items) scenario["items"].push_back(std::move(item));
  if (growth) {
    if (!scenario.contains("steps")) scenario["steps"] = Json::array();
    scenario["steps"].push_back(std::move(L.step));
  }
  return scenario;
}

FightData generate_fight(int heroes, int turns, std::uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  FightData f;
  f.kind_id = 3;
  f.setup = SetupData{3, 7};
  f.turn = turns;
  f.round = turns / heroes + 1;
  f.auto_mode = true;
  f.first = TeamData{1001, {}, std::nullopt};
  f.second = TeamData{2002, {}, std::nullopt};
  for (int i = 0; i < heroes; ++i) {
    const bool ally = i < heroes / 2;
    BattleHeroData h;
    h.id = i + 1;
    h.type_id = 1000 + pick(0, 999);
    h.slot = i;
    h.health = pick(1000, 50000);
    h.max_health = 60000;
    h.dead = false;
    h.turn_count = turns / heroes;
    h.main_boss = !ally && i == heroes - 1;
    h.skills = std::vector<SkillData>{
        {h.type_id * 10 + 1, 0, 0, 0}, {h.type_id * 10 + 2, pick(0, 3), 0, 0}, {h.type_id * 10 + 3, 0, 0, 1}};
    (ally ? f.first : f.second)->heroes.push_back(h);
    HeroStatsData s;
    s.id = h.id;
    s.team_owner = ally ? 1001 : 2002;
    s.type_id = h.type_id;
    for (int t = 1; t <= turns; ++t) {
      StatTurn st;
      st.round = (t - 1) / heroes + 1;
      st.turn = t;
      st.records.push_back(TurnRecord{.dealt = pick(0, 20000), .skill = h.type_id * 10 + 1 + pick(0, 1)});
      st.records.push_back(TurnRecord{.taken = pick(0, 5000), .heal = pick(-10, 300), .shield = pick(0, 100)});
      s.turns.push_back(std::move(st));
    }
    f.stats.push_back(std::move(s));
  }
  return f;
}

}  // namespace qz::test
