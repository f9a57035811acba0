#pragma once
// The battle part of the reader session: what carries the live fight from
// one poll to the next. The battle reader keeps its caches here (summed turn
// lists, skill groups); the battle tracker keeps the fight it follows, its
// rationed scans, its failure count and the identity and elapsed time of the
// fight it reports. One struct for both, so that a reset clears one thing.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.h"

namespace qz::reader {

// The statistics of one skill of one hero.
struct SkillTally {
  std::int64_t dealt = 0;
  std::int64_t heal = 0;
  std::int64_t hits = 0;
  friend bool operator==(const SkillTally&, const SkillTally&) = default;
};

// The sums over one list of turn records (or over all of a hero's lists).
// Sums wrap around in 64 bits, as the game's own totals would.
struct TurnAggregate {
  std::int64_t dealt = 0;
  std::int64_t taken = 0;
  std::int64_t hits = 0;
  std::int64_t heal = 0;
  std::int64_t shield = 0;
  std::int64_t max_hit = 0;
  std::map<std::int32_t, SkillTally> skills;  // ascending skill id
  friend bool operator==(const TurnAggregate&, const TurnAggregate&) = default;
};

// A turn list as the cache knows it: its object's address and its size.
struct TurnListKey {
  std::uint64_t list = 0;
  std::int32_t size = 0;
  friend bool operator==(const TurnListKey&, const TurnListKey&) = default;
};
struct TurnListKeyHash {
  std::size_t operator()(const TurnListKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.list * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint32_t>(k.size));
  }
};

// Dealt damage by (round, turn), in the order the game's dictionaries give;
// only non-zero amounts are listed.
using TurnDealt = std::vector<std::pair<std::pair<std::int32_t, std::int32_t>, std::int64_t>>;

// One of a hero's turn lists where the hero's statistics hold it.
struct HeroListAt {
  std::int32_t round = 0;
  std::int32_t turn = 0;
  TurnListKey key;
  friend bool operator==(const HeroListAt&, const HeroListAt&) = default;
};

// A hero's sums over all of its turn lists and its dealt damage by turn.
// Never changed once made: the hero's cache and the snapshots read from it
// share one, so that a poll in which the hero's lists did not change hands
// on the same totals without copying or comparing them.
struct HeroTotals {
  TurnAggregate sums;
  TurnDealt turn_dealt;
  friend bool operator==(const HeroTotals&, const HeroTotals&) = default;
};

// What a hero's statistics held as last read, so that a poll reads and adds
// up only what can still change.
//
// The hero's round table is read on every poll. Its leading entries that
// were settled as they were read (a later round of the hero existed then:
// the game adds nothing to a round once the next one has begun) form the
// settled part: while the table still starts with exactly these entries
// (round numbers and round objects), and a later round still exists, their
// turn tables and lists are not read again and their sums are taken whole.
// A table that shrank or holds other entries at those places (a table
// rebuilt, another fight's statistics at the same address) is read afresh.
// The rounds after the settled part have their turn tables and list heads
// read; while those lists match, list for list, what the hero held on the
// last poll, the hero's totals are handed on unchanged; otherwise they are
// added up again from the settled part's sums and those lists (each from
// the turn list cache unless it grew).
struct HeroSumsCache {
  std::vector<std::pair<std::int32_t, std::uint64_t>> settled;  // the settled entries as read
  std::optional<std::int32_t> settled_last;                     // their highest round with an object
  TurnAggregate settled_sums;                                   // over the settled rounds' lists, in table order
  TurnDealt settled_dealt;
  std::vector<HeroListAt> lists;     // the lists of the rounds after the settled part
  std::vector<std::uint64_t> items;  // each of those lists' item array, by position
  std::shared_ptr<const HeroTotals> totals;
};

// The last snapshot document built and everything it was built from, so
// that a poll reading the same values hands out the same document unbuilt.
struct SnapshotMemo;

// The battle reader's handles on the layout's types and fields (see
// reader/battle/handles.h).
struct BattleHandles;

using MonoTime = std::chrono::steady_clock::time_point;

// Whether the fight the tracker reported last was running or had finished.
enum class KeyState { None, Running, Finished };

struct BattleReadState {
  // The latest problem met while reading the battle (a failed snapshot, no
  // readable fight, a failed skills read, the class not found at attach).
  std::optional<std::string> last_problem;
  // The last good snapshot as the tracker answered it: the document (shared
  // with the snapshot memo, never copied) and its layout drift notes.
  std::shared_ptr<const core::Json> last_good;
  core::Json last_good_drift;
  // The document of the last snapshot read; emptied with turn_cache.
  std::shared_ptr<const SnapshotMemo> snapshot_memo;
  // The pages the last snapshot read asked for (the fight's objects, its
  // heroes' round and turn tables and list heads, its teams; never the
  // records of lists summed), fetched in one batch at the start of the next
  // read, which then finds most of what it reads already fetched.
  std::vector<std::uint64_t> page_hint;
  // Turn lists already summed in this fight.
  std::unordered_map<TurnListKey, TurnAggregate, TurnListKeyHash> turn_cache;
  // Each hero statistics object's sums over its lists; emptied with turn_cache.
  std::unordered_map<std::uint64_t, HeroSumsCache> hero_sums;
  // Skill type object -> 1 when its group is 1, else 0; kept across fights.
  std::unordered_map<std::uint64_t, std::uint8_t> skill_groups;
  // The battle reader's handles on the layout, made on its first read.
  std::shared_ptr<BattleHandles> handles;
  // The game's class structure of the battle context; 0 until found.
  std::uint64_t context_class = 0;
  // The battle context followed as the live fight; 0 for none.
  std::uint64_t current_context = 0;
  // Contexts adopted since the class was found (part of the fight's key).
  std::uint64_t selections = 0;
  // Failed snapshot reads in a row.
  std::uint32_t failures = 0;

  // The tracker's rationing of its scans.
  std::optional<MonoTime> class_scan_at;  // start of the last class scan (or the attach's)
  std::optional<MonoTime> search_at;      // the last context search
  // The identity and elapsed time of the fight last reported.
  KeyState key_state = KeyState::None;
  std::string key;
  MonoTime first_seen{};
  double frozen_elapsed = 0;
  // Durations of the last call, for the diagnostics.
  double read_ms = 0;
  double scan_ms = 0;
};

// Forgets the current fight: the followed context, the summed turn lists and
// the heroes' sums over them, the last snapshot and the last good one, and
// the failure count.
// The problem text, the skill groups, the class, the selection count and the
// key fields stay.
void reset_battle_state(BattleReadState& state);

// Starts the state afresh for a battle context class just found.
void restart_battle_state(BattleReadState& state, std::uint64_t context_class);

// Stores a list's sums under its key, replacing an older value.
void store_turn_aggregate(BattleReadState& state, TurnListKey key, const TurnAggregate& sums);

}  // namespace qz::reader
