#pragma once
// The fight's per-hero statistics: the game records, per hero, round and
// turn, a list of turn records (damage dealt or taken, restored health,
// shield, the skill). These are summed into one record per hero, with a
// cache so that a list is summed again only when it grew, and turned into
// the damage timeline of the battle snapshot.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.h"
#include "reader/memory/field_access.h"
#include "reader/memory/view.h"
#include "reader/session/battle_state.h"

namespace qz::reader {

// Where the fields of one turn record lie in its bytes. The three damage
// fields are required; the others only when the running client confirmed them.
struct TurnRecordLayout {
  std::uint64_t dealt_to_enemy = 0;
  std::uint64_t dealt = 0;
  std::uint64_t taken = 0;
  std::optional<std::uint64_t> restored_hp;
  std::optional<std::uint64_t> target_revived;
  std::optional<std::uint64_t> shield;
  std::optional<std::uint64_t> skill_id;
  // Bytes read per record: the largest listed field offset plus 8 (8 with no field).
  std::uint64_t size = 8;
};

ReadResult<TurnRecordLayout> turn_record_layout(GameFields& s);

// A nullable 32-bit integer inside a record: none when its has-value byte is
// 0, else the value 4 bytes on. The caller's record holds both.
std::optional<std::int32_t> nullable_i32_in(std::span<const std::byte> record, std::uint64_t offset);

// Adds one record to the sums: dealt is DamageDealtToEnemy when it has a
// value (even 0), else DamageDealt; only a non-zero dealt amount is a hit;
// taken counts every value; heal only above 0 and not on a revival; shield
// only above 0. Records shorter than the layout's size add nothing.
void add_turn_record(const TurnRecordLayout& layout, std::span<const std::byte> record, TurnAggregate& sums);

// Adds one list's (or hero's) sums into another: sums add up, the largest
// hit wins, skill tallies add by id.
void merge_turn_aggregate(TurnAggregate& into, const TurnAggregate& list);

// One hero's statistics as a poll reads them: the hero's values and its
// totals, shared with the hero's cache (the same object for as long as the
// hero's lists do not change, so that comparing two reads costs nothing then).
struct HeroStatsRead {
  std::int32_t id = 0;
  std::uint64_t team_owner = 0;
  std::int32_t type_id = 0;
  bool dead = false;
  bool summoned = false;
  std::shared_ptr<const HeroTotals> totals;  // never null
  const TurnAggregate& sums() const { return totals->sums; }
  friend bool operator==(const HeroStatsRead& a, const HeroStatsRead& b) {
    return a.id == b.id && a.team_owner == b.team_owner && a.type_id == b.type_id && a.dead == b.dead &&
           a.summoned == b.summoned && (a.totals == b.totals || *a.totals == *b.totals);
  }
};

// Every hero's statistics of a BattleStatistics object, in dictionary order,
// into `out` (its room reused); the first failed read or class check ends it.
// `fetch_ahead`: the pages of the heroes, their rounds and list heads are
// brought in level by level before the walk (a few batches of reads instead
// of a system call per page) where the view does not hold them already.
ReadResult<void> read_battle_statistics(BattleReadState& state, const View& v, GameFields& s, std::uint64_t statistics,
                                        std::vector<HeroStatsRead>& out, bool fetch_ahead = true);

// Hero id -> index into the list; a repeated id keeps the later record.
std::unordered_map<std::int32_t, std::size_t> index_hero_reads(std::span<const HeroStatsRead> stats);

// The last 300 (round, turn) keys with damage, ascending, each with the
// allies' and the enemies' damage and the damage by hero id.
inline constexpr std::size_t TIMELINE_LIMIT = 300;
core::Json build_read_timeline(std::span<const HeroStatsRead> stats, const std::unordered_set<std::int32_t>& ally_ids);

// Sums of game values wrap around in 64 bits instead of overflowing.
inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

}  // namespace qz::reader
