#include "reader/battle/stats.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/json_builder.h"
#include "core/try.h"
#include "reader/battle/handles.h"

namespace qz::reader {

using core::Json;

namespace {

constexpr std::string_view TURN = "TurnStatistics";

std::optional<std::uint64_t> confirmed_offset(GameFields& s, std::string_view field) {
  if (!s.field_confirmed(TURN, field)) return std::nullopt;
  auto off = s.field(TURN, field).at(0);
  if (!off) return std::nullopt;
  return *off;
}

// The highest round of a hero's round table among the rounds with an
// object; none when there is no such round.
std::optional<std::int32_t> last_round(std::span<const std::pair<std::int32_t, std::uint64_t>> rounds) {
  std::optional<std::int32_t> last;
  for (const auto& [round, object] : rounds) {
    if (object != 0 && (!last || round > *last)) last = round;
  }
  return last;
}

using RoundEntries = std::span<const std::pair<std::int32_t, std::uint64_t>>;

// How many leading entries of a hero's round table keep their sums from the
// hero's cache: all of its settled part while the table starts with exactly
// those entries and a round later than theirs still exists; else none.
std::size_t kept_entries(const HeroSumsCache* cached, RoundEntries rounds, std::optional<std::int32_t> last) {
  if (cached == nullptr || cached->settled.empty() || cached->settled.size() > rounds.size()) return 0;
  if (!std::equal(cached->settled.begin(), cached->settled.end(), rounds.begin())) return 0;
  if (cached->settled_last && !(last && *cached->settled_last < *last)) return 0;
  return cached->settled.size();
}

// A list's records are summed once: their pages stay out of the view's page log.
class UnloggedPages {
 public:
  explicit UnloggedPages(const View& v) : v_(v), log_(v.page_log()) { v.log_pages(nullptr); }
  ~UnloggedPages() { v_.log_pages(log_); }
  UnloggedPages(const UnloggedPages&) = delete;
  UnloggedPages& operator=(const UnloggedPages&) = delete;

 private:
  const View& v_;
  std::vector<std::uint64_t>* log_;
};

// One statistics read: the session's layout and the record layout, which is
// settled once the record type has been calibrated.
struct StatsRead {
  BattleReadState& state;
  const View& v;
  GameFields& s;
  std::optional<TurnRecordLayout> settled;
  // Handles kept with the battle state.
  const StatsHandles& handles = battle_handles(state, s).stats;
  GameClass& turn_type = handles.turn_type;
  GameClass& hero_type = handles.hero_type;
  GameClass& round_type = handles.round_type;
  const Field& per_round = handles.per_round;
  const Field& per_turn = handles.per_turn;
  const Field& team_owner = handles.team_owner;
  const Field& type_id = handles.type_id;
  const Field& is_dead = handles.is_dead;
  const Field& is_summoned = handles.is_summoned;

  ReadResult<TurnRecordLayout> record_layout() {
    if (settled) return *settled;
    QZ_TRY(layout, turn_record_layout(s));
    if (s.session() != nullptr && s.session()->calibrated.contains(TURN)) settled = layout;
    return layout;
  }

  // A turn list's key: its address and its size, with its items array.
  struct ListHead {
    TurnListKey key;
    std::uint64_t items = 0;
  };
  ReadResult<ListHead> list_head(std::uint64_t list) {
    const RuntimeLayout& rt = v.layout();
    QZ_TRY(items, v.read_u64(list + rt.list.items));
    QZ_TRY(size, v.read_i32(list + rt.list.size));
    return ListHead{TurnListKey{list, size}, items};
  }

  // The sums of one list of turn records, from the cache while its size is
  // unchanged. The answer points into the cache (its entries stay put).
  ReadResult<const TurnAggregate*> list_sums(const ListHead& head) {
    const TurnListKey& key = head.key;
    if (auto hit = state.turn_cache.find(key); hit != state.turn_cache.end()) return &hit->second;
    const UnloggedPages unlogged(v);
    const std::int32_t size = key.size;
    QZ_TRY(array, v.read_array_header(head.items));
    if (size < 0 || static_cast<std::uint64_t>(size) > array.count) {
      return std::unexpected("list size " + std::to_string(size) + " > capacity " + std::to_string(array.count));
    }
    std::vector<std::uint64_t> records(static_cast<std::size_t>(size));
    if (size > 0) {
      QZ_TRY(bytes, v.read_bytes(array.data, static_cast<std::uint64_t>(size) * 8));
      std::memcpy(records.data(), bytes.data(), bytes.size());
    }
    TurnAggregate sums;
    auto first = std::find_if(records.begin(), records.end(), [](std::uint64_t r) { return r != 0; });
    if (first != records.end()) {
      QZ_CHECK(turn_type.check(v, *first));
      QZ_TRY(layout, record_layout());
      for (std::uint64_t record : records) {
        if (record == 0) continue;
        QZ_TRY(bytes, v.read_bytes(record, layout.size));
        add_turn_record(layout, bytes, sums);
      }
    }
    store_turn_aggregate(state, key, sums);
    return &state.turn_cache.find(key)->second;
  }

  // Fetches, in three batches, the item arrays, the record pointers and the
  // records of the lists not in the turn list cache (when there are several).
  void prefetch_records(const std::vector<HeroListAt>& lists, const std::vector<std::uint64_t>& items) {
    const UnloggedPages unlogged(v);
    std::vector<std::uint64_t> arrays;
    std::vector<std::uint64_t> sizes;
    for (std::size_t k = 0; k < lists.size(); ++k) {
      if (lists[k].key.size <= 0 || state.turn_cache.contains(lists[k].key)) continue;
      arrays.push_back(items[k]);
      sizes.push_back(static_cast<std::uint64_t>(lists[k].key.size));
    }
    if (arrays.size() < 2) return;
    const RuntimeLayout& rt = v.layout();
    v.prefetch(arrays, std::max(rt.array.length + 8, rt.array.data));
    std::vector<View::ByteRange> tables;
    tables.reserve(arrays.size());
    for (std::size_t i = 0; i < arrays.size(); ++i) {
      auto header = v.read_array_header(arrays[i]);
      if (header && sizes[i] <= header->count) tables.push_back({header->data, sizes[i] * 8});
    }
    v.prefetch_ranges(tables);
    auto layout = record_layout();
    if (!layout) return;
    std::vector<std::uint64_t> records;
    for (const View::ByteRange& t : tables) {
      auto bytes = v.read_bytes(t.address, t.length);
      if (!bytes) continue;
      for (std::size_t at = 0; at + 8 <= bytes->size(); at += 8) {
        std::uint64_t record = 0;
        std::memcpy(&record, bytes->data() + at, 8);
        if (record != 0) records.push_back(record);
      }
    }
    v.prefetch(records, layout->size);
  }

  // The lists walked by one hero's read (their room reused from hero to hero).
  struct Walked {
    std::vector<HeroListAt> lists;
    std::vector<std::uint64_t> items;
    void clear() {
      lists.clear();
      items.clear();
    }
  };
  Walked walked{};

  // Adds the sums of lists [begin, end) of the walk to `sums` and `dealt`.
  ReadResult<void> add_lists(std::size_t begin, std::size_t end, TurnAggregate& sums, TurnDealt& dealt) {
    for (std::size_t k = begin; k < end; ++k) {
      const HeroListAt& at = walked.lists[k];
      QZ_TRY(list, list_sums(ListHead{at.key, walked.items[k]}));
      if (list->dealt != 0) dealt.push_back({{at.round, at.turn}, list->dealt});
      merge_turn_aggregate(sums, *list);
    }
    return {};
  }

  // One hero's totals over its turn lists, kept in the hero's cache (see
  // HeroSumsCache): the rounds after the cached settled part have their
  // turn tables and list heads read; the totals are handed on unchanged
  // while those lists are the ones the cache holds, else added up again.
  ReadResult<std::shared_ptr<const HeroTotals>> hero_sums(std::uint64_t object) {
    HeroSumsCache* cached = nullptr;
    if (auto it = state.hero_sums.find(object); it != state.hero_sums.end()) cached = &it->second;
    walked.clear();
    std::size_t kept = 0;     // leading round entries whose sums the cache holds
    std::size_t settled = 0;  // leading round entries settled as this read found them
    std::size_t split = 0;    // the walked lists of those settled entries
    std::optional<std::int32_t> settled_last;
    std::vector<std::pair<std::int32_t, std::uint64_t>> rounds;

    // The walk over the rounds after the kept ones and their turns.
    auto walk = [&]() -> ReadResult<void> {
      QZ_TRY(rounds_dict, per_round.object(v, object));
      QZ_TRY(entries, v.read_dict_i32_u64(rounds_dict));
      rounds = std::move(entries);
      const std::optional<std::int32_t> last = last_round(rounds);
      kept = kept_entries(cached, rounds, last);
      if (kept != 0) settled_last = cached->settled_last;
      settled = kept;
      bool settling = true;  // every round with an object so far is settled
      for (std::size_t i = kept; i < rounds.size(); ++i) {
        const auto& [round, round_stats] = rounds[i];
        if (round_stats != 0) {
          if (round >= *last) settling = false;
          QZ_CHECK(round_type.check(v, round_stats));
          QZ_TRY(turns_dict, per_turn.object(v, round_stats));
          QZ_TRY(turns, v.read_dict_i32_u64(turns_dict));
          for (const auto& [turn, list] : turns) {
            if (list == 0) continue;
            QZ_TRY(head, list_head(list));
            walked.lists.push_back({round, turn, head.key});
            walked.items.push_back(head.items);
          }
        }
        if (settling) {
          settled = i + 1;
          split = walked.lists.size();
          if (round_stats != 0 && (!settled_last || round > *settled_last)) settled_last = round;
        }
      }
      return {};
    };
    // The walked lists are those the cache holds after the same settled part
    // (all of them, or the first ones when `whole` is false).
    auto same_as_cached = [&](bool whole) {
      if (cached == nullptr || kept != cached->settled.size()) return false;
      if (walked.lists.size() > cached->lists.size()) return false;
      if (whole && walked.lists.size() != cached->lists.size()) return false;
      return std::equal(walked.lists.begin(), walked.lists.end(), cached->lists.begin());
    };

    auto done = walk();
    if (!done) {
      // A fault in a list met before the walk's own is the one reported.
      if (!same_as_cached(false)) {
        prefetch_records(walked.lists, walked.items);
        TurnAggregate sums;
        TurnDealt dealt;
        QZ_CHECK(add_lists(0, walked.lists.size(), sums, dealt));
      }
      return std::unexpected(std::move(done.error()));
    }
    const bool same = same_as_cached(true);
    if (same && settled == kept) return cached->totals;

    // The sums of the settled part, then of every list.
    TurnAggregate sums;
    TurnDealt dealt;
    if (kept != 0) {
      sums = cached->settled_sums;
      dealt.reserve(cached->settled_dealt.size() + walked.lists.size());
      dealt = cached->settled_dealt;
    }
    if (!same) prefetch_records(walked.lists, walked.items);
    QZ_CHECK(add_lists(0, split, sums, dealt));
    std::optional<TurnAggregate> settled_sums;
    std::optional<TurnDealt> settled_dealt;
    if (settled != kept) {
      settled_sums = sums;
      settled_dealt = dealt;
    }
    std::shared_ptr<const HeroTotals> totals;
    if (same) {
      totals = cached->totals;
    } else {
      QZ_CHECK(add_lists(split, walked.lists.size(), sums, dealt));
      totals = std::make_shared<const HeroTotals>(HeroTotals{std::move(sums), std::move(dealt)});
    }

    // Read in full: the cache takes what was read.
    HeroSumsCache& entry = cached ? *cached : state.hero_sums[object];
    if (settled != kept || kept == 0) {
      entry.settled.assign(rounds.begin(), rounds.begin() + static_cast<std::ptrdiff_t>(settled));
      entry.settled_last = settled_last;
      entry.settled_sums = settled_sums ? std::move(*settled_sums) : TurnAggregate{};
      entry.settled_dealt = settled_dealt ? std::move(*settled_dealt) : TurnDealt{};
    }
    entry.lists.assign(walked.lists.begin() + static_cast<std::ptrdiff_t>(split), walked.lists.end());
    entry.items.assign(walked.items.begin() + static_cast<std::ptrdiff_t>(split), walked.items.end());
    entry.totals = totals;
    return totals;
  }

  // Brings in, level by level, the pages the walk over the heroes, their
  // rounds and their turn lists reads: a few batches of reads instead of a
  // system call per page. Whatever fails here is left for the walk to meet.
  void prefetch(std::span<const std::pair<std::int32_t, std::uint64_t>> heroes) {
    auto extent = [](std::initializer_list<const Field*> fields) {
      std::uint64_t end = 8;  // the class pointer
      for (const Field* f : fields) {
        if (auto at = f->at(0)) end = std::max(end, *at + 8);
      }
      return end;
    };
    std::vector<std::uint64_t> objects;
    objects.reserve(heroes.size());
    for (const auto& entry : heroes) objects.push_back(entry.second);
    v.prefetch(objects, extent({&per_round, &team_owner, &type_id, &is_dead, &is_summoned}));
    std::vector<std::uint64_t> dicts(objects.size(), 0);
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (auto d = per_round.object(v, objects[i])) dicts[i] = *d;
    }
    v.prefetch_dicts(dicts, 8);
    // Only the rounds the walk will read: not the settled ones it keeps.
    std::vector<std::uint64_t> rounds;
    for (std::size_t i = 0; i < objects.size(); ++i) {
      if (dicts[i] == 0) continue;
      auto entries = v.read_dict_i32_u64(dicts[i]);
      if (!entries) continue;
      const HeroSumsCache* cached = nullptr;
      if (auto it = state.hero_sums.find(objects[i]); it != state.hero_sums.end()) cached = &it->second;
      const std::size_t kept = kept_entries(cached, *entries, last_round(*entries));
      for (std::size_t k = kept; k < entries->size(); ++k) {
        if ((*entries)[k].second != 0) rounds.push_back((*entries)[k].second);
      }
    }
    v.prefetch(rounds, extent({&per_turn}));
    dicts.clear();
    for (std::uint64_t round : rounds) {
      if (round == 0) continue;
      if (auto d = per_turn.object(v, round); d && *d != 0) dicts.push_back(*d);
    }
    v.prefetch_dicts(dicts, 8);
    std::vector<std::uint64_t> lists;
    for (std::uint64_t d : dicts) {
      if (auto entries = v.read_dict_i32_u64(d)) {
        for (const auto& entry : *entries) lists.push_back(entry.second);
      }
    }
    const RuntimeLayout& rt = v.layout();
    v.prefetch(lists, std::max(rt.list.items + 8, rt.list.size + 4));
  }

  ReadResult<void> hero(std::int32_t id, std::uint64_t object, HeroStatsRead& out) {
    QZ_CHECK(hero_type.check(v, object));
    out.id = id;
    QZ_TRY(totals, hero_sums(object));
    out.totals = std::move(totals);
    QZ_TRY(owner, team_owner.u64(v, object));
    QZ_TRY(type, type_id.i32(v, object));
    QZ_TRY(dead, is_dead.boolean(v, object));
    QZ_TRY(summoned, is_summoned.boolean(v, object));
    out.team_owner = owner;
    out.type_id = type;
    out.dead = dead;
    out.summoned = summoned;
    return {};
  }
};

}  // namespace

ReadResult<TurnRecordLayout> turn_record_layout(GameFields& s) {
  TurnRecordLayout out;
  QZ_TRY(dealt_to_enemy, s.field(TURN, "DamageDealtToEnemy").at(0));
  QZ_TRY(dealt, s.field(TURN, "DamageDealt").at(0));
  QZ_TRY(taken, s.field(TURN, "DamageTaken").at(0));
  out.dealt_to_enemy = dealt_to_enemy;
  out.dealt = dealt;
  out.taken = taken;
  out.restored_hp = confirmed_offset(s, "RestoredHp");
  out.target_revived = confirmed_offset(s, "TargetRevived");
  out.shield = confirmed_offset(s, "Shield");
  out.skill_id = confirmed_offset(s, "SkillId");
  std::uint64_t largest = 0;
  if (const SessionLayout* session = s.session()) {
    if (auto t = session->types.find(TURN); t != session->types.end()) {
      for (const auto& [name, offset] : t->second) largest = std::max(largest, offset);
    }
  }
  out.size = largest + 8;
  return out;
}

std::optional<std::int32_t> nullable_i32_in(std::span<const std::byte> record, std::uint64_t offset) {
  if (offset >= record.size() || record.size() - offset < 8) return std::nullopt;
  if (record[offset] == std::byte{0}) return std::nullopt;
  std::int32_t value = 0;
  std::memcpy(&value, record.data() + offset + 4, 4);
  return value;
}

void add_turn_record(const TurnRecordLayout& layout, std::span<const std::byte> record, TurnAggregate& sums) {
  if (record.size() < layout.size) return;
  std::int32_t skill = 0;
  if (layout.skill_id && *layout.skill_id + 4 <= record.size()) {
    std::memcpy(&skill, record.data() + *layout.skill_id, 4);
  }
  std::optional<std::int32_t> dealt = nullable_i32_in(record, layout.dealt_to_enemy);
  if (!dealt) dealt = nullable_i32_in(record, layout.dealt);
  if (dealt && *dealt != 0) {
    sums.dealt = wrap_add(sums.dealt, *dealt);
    sums.hits = wrap_add(sums.hits, 1);
    sums.max_hit = std::max<std::int64_t>(sums.max_hit, *dealt);
    SkillTally& tally = sums.skills[skill];
    tally.dealt = wrap_add(tally.dealt, *dealt);
    tally.hits = wrap_add(tally.hits, 1);
  }
  if (auto taken = nullable_i32_in(record, layout.taken)) sums.taken = wrap_add(sums.taken, *taken);
  bool revival = false;
  if (layout.target_revived && *layout.target_revived + 2 <= record.size()) {
    revival = record[*layout.target_revived] != std::byte{0} && record[*layout.target_revived + 1] != std::byte{0};
  }
  if (layout.restored_hp) {
    auto heal = nullable_i32_in(record, *layout.restored_hp);
    if (heal && *heal > 0 && !revival) {
      sums.heal = wrap_add(sums.heal, *heal);
      SkillTally& tally = sums.skills[skill];
      tally.heal = wrap_add(tally.heal, *heal);
    }
  }
  if (layout.shield) {
    auto shield = nullable_i32_in(record, *layout.shield);
    if (shield && *shield > 0) sums.shield = wrap_add(sums.shield, *shield);
  }
}

void merge_turn_aggregate(TurnAggregate& into, const TurnAggregate& list) {
  into.dealt = wrap_add(into.dealt, list.dealt);
  into.taken = wrap_add(into.taken, list.taken);
  into.hits = wrap_add(into.hits, list.hits);
  into.heal = wrap_add(into.heal, list.heal);
  into.shield = wrap_add(into.shield, list.shield);
  into.max_hit = std::max(into.max_hit, list.max_hit);
  for (const auto& [id, tally] : list.skills) {
    SkillTally& t = into.skills[id];
    t.dealt = wrap_add(t.dealt, tally.dealt);
    t.heal = wrap_add(t.heal, tally.heal);
    t.hits = wrap_add(t.hits, tally.hits);
  }
}

ReadResult<void> read_battle_statistics(BattleReadState& state, const View& v, GameFields& s, std::uint64_t statistics,
                                        std::vector<HeroStatsRead>& out, bool fetch_ahead) {
  out.clear();
  StatsRead read{state, v, s, std::nullopt};
  QZ_TRY(by_hero, battle_handles(state, s).fight.BattleStatistics_StatisticsByHero.object(v, statistics));
  QZ_TRY(entries, v.read_dict_i32_u64(by_hero));
  if (fetch_ahead) read.prefetch(entries);
  out.reserve(entries.size());
  for (const auto& [id, object] : entries) {
    if (object == 0) continue;
    QZ_CHECK(read.hero(id, object, out.emplace_back()));
  }
  return {};
}

namespace {

// One hero's dealt damage by turn, as the timeline takes it.
struct HeroDealt {
  std::int32_t id;
  const TurnDealt* turns;
};
Json timeline_of(std::span<const HeroDealt> stats, const std::unordered_set<std::int32_t>& ally_ids);

}  // namespace

std::unordered_map<std::int32_t, std::size_t> index_hero_reads(std::span<const HeroStatsRead> stats) {
  std::unordered_map<std::int32_t, std::size_t> out;
  out.reserve(stats.size());
  for (std::size_t i = 0; i < stats.size(); ++i) out[stats[i].id] = i;
  return out;
}

Json build_read_timeline(std::span<const HeroStatsRead> stats, const std::unordered_set<std::int32_t>& ally_ids) {
  std::vector<HeroDealt> heroes;
  heroes.reserve(stats.size());
  for (const HeroStatsRead& h : stats) heroes.push_back({h.id, &h.totals->turn_dealt});
  return timeline_of(heroes, ally_ids);
}

namespace {

Json timeline_of(std::span<const HeroDealt> stats, const std::unordered_set<std::int32_t>& ally_ids) {
  // Every (round, turn, hero) amount, sorted once; a turn's amounts then lie
  // side by side, its heroes in ascending id order.
  struct Amount {
    std::pair<std::int32_t, std::int32_t> key;
    std::int32_t hero;
    bool ally;
    std::int64_t amount;
  };
  std::vector<Amount> amounts;
  for (const HeroDealt& hero : stats) {
    const bool ally = ally_ids.contains(hero.id);
    for (const auto& [key, amount] : *hero.turns) amounts.push_back({key, hero.id, ally, amount});
  }
  std::stable_sort(amounts.begin(), amounts.end(),
                   [](const Amount& a, const Amount& b) { return a.key != b.key ? a.key < b.key : a.hero < b.hero; });
  // Where each distinct key starts; only the last ones are written.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < amounts.size(); ++i) {
    if (i == 0 || amounts[i].key != amounts[i - 1].key) starts.push_back(i);
  }
  const std::size_t first = starts.size() > TIMELINE_LIMIT ? starts.size() - TIMELINE_LIMIT : 0;
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(starts.size() - first);
  core::ObjectBuilder by_hero;  // one builder for every turn's heroes
  for (std::size_t k = first; k < starts.size(); ++k) {
    const std::size_t end = k + 1 < starts.size() ? starts[k + 1] : amounts.size();
    std::int64_t ally = 0, enemy = 0;
    // Ids arrive ascending; a repeated id adds up before it is written.
    for (std::size_t i = starts[k]; i < end;) {
      const std::int32_t hero = amounts[i].hero;
      std::int64_t sum = 0;
      for (; i < end && amounts[i].hero == hero; ++i) {
        const Amount& a = amounts[i];
        sum = wrap_add(sum, a.amount);
        if (a.ally) {
          ally = wrap_add(ally, a.amount);
        } else {
          enemy = wrap_add(enemy, a.amount);
        }
      }
      by_hero.set(std::to_string(hero), sum);
    }
    // A record of five fixed members.
    Json entry = Json::object();
    core::append_member(entry, "round", amounts[starts[k]].key.first);
    core::append_member(entry, "turn", amounts[starts[k]].key.second);
    core::append_member(entry, "ally_dealt", ally);
    core::append_member(entry, "enemy_dealt", enemy);
    core::append_member(entry, "by_hero", by_hero.build());
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace

void reset_battle_state(BattleReadState& state) {
  state.current_context = 0;
  state.turn_cache.clear();
  state.hero_sums.clear();
  state.page_hint.clear();
  state.snapshot_memo.reset();
  state.last_good.reset();
  state.last_good_drift = nullptr;
  state.failures = 0;
}

void restart_battle_state(BattleReadState& state, std::uint64_t context_class) {
  state.last_problem.reset();
  state.last_good.reset();
  state.last_good_drift = nullptr;
  state.turn_cache.clear();
  state.hero_sums.clear();
  state.page_hint.clear();
  state.snapshot_memo.reset();
  state.skill_groups.clear();
  state.context_class = context_class;
  state.current_context = 0;
  state.selections = 0;
  state.failures = 0;
}

void store_turn_aggregate(BattleReadState& state, TurnListKey key, const TurnAggregate& sums) {
  state.turn_cache.insert_or_assign(key, sums);
}

}  // namespace qz::reader
