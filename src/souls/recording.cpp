#include "src/souls/recording.h"

#include <algorithm>
#include <limits>
#include <set>
#include <utility>

#include "core/account_key.h"
#include "core/saturate.h"

namespace qz::app::souls {

using core::Json;
using core::saturating_add;

namespace {

std::int64_t clamp_i64(__int128 v) {
  if (v > std::numeric_limits<std::int64_t>::max()) return std::numeric_limits<std::int64_t>::max();
  if (v < std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  return clamp_i64(static_cast<__int128>(a) - static_cast<__int128>(b));
}

std::int64_t total_of(const std::map<std::int32_t, std::int64_t>& counts) {
  std::int64_t sum = 0;
  for (const auto& [id, n] : counts) sum = saturating_add(sum, n);
  return sum;
}

std::int64_t count_in(const std::map<std::int32_t, std::int64_t>& counts, std::int32_t id) {
  auto it = counts.find(id);
  return it == counts.end() ? 0 : it->second;
}

bool on_wish_list(const SoulsSnap& snap, std::int32_t rarity, std::int32_t hero) {
  auto it = snap.wish.find(rarity);
  return it != snap.wish.end() && std::find(it->second.begin(), it->second.end(), hero) != it->second.end();
}

SoulDrop drop_row(const SoulsLast& prev, const SoulsSnap& next, std::int32_t id, std::int64_t souls) {
  const SoulType* type = nullptr;
  if (auto it = next.types.find(id); it != next.types.end())
    type = &it->second;
  else if (auto jt = prev.snap.types.find(id); jt != prev.snap.types.end())
    type = &jt->second;
  if (!type) return {id, souls, 0, 0, 0, 0, -1};
  return {id,
          souls,
          type->grade,
          type->rarity,
          type->perfect ? 1 : 0,
          type->hero,
          on_wish_list(next, type->rarity, type->hero) ? 1 : 0};
}

}  // namespace

SoulsSnap souls_snapshot(const Json& souls) {
  SoulsSnap snap;
  snap.counts = lenient_counts(core::find_member(souls, "counts"));
  snap.summons = lenient_counts(core::find_member(souls, "summons"));
  snap.wish = lenient_wish(core::find_member(souls, "wish"));
  if (const Json* stones = core::find_member(souls, "stones"); stones && stones->is_object()) {
    for (const auto& [key, value] : stones->items()) {
      auto id = parse_id32(key);
      const Json* have = value.is_object() ? core::find_member(value, "have") : nullptr;
      auto n = have ? core::get_i64(*have) : std::nullopt;
      if (id && n) snap.have.insert_or_assign(*id, *n);
    }
  }
  if (const Json* types = core::find_member(souls, "types"); types && types->is_object()) {
    for (const auto& [key, value] : types->items()) {
      auto id = parse_id32(key);
      if (!id || !value.is_object()) continue;
      auto field = [&](const char* name) -> std::optional<std::int32_t> {
        const Json* f = core::find_member(value, name);
        auto n = f ? core::get_i64(*f) : std::nullopt;
        if (!n) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n)));
      };
      auto g = field("g"), r = field("r"), h = field("h");
      if (!g || !r || !h) continue;
      const Json* p = core::find_member(value, "p");
      snap.types.insert_or_assign(*id, SoulType{*g, *r, *h, p && p->is_boolean() && p->get<bool>()});
    }
  }
  return snap;
}

void fold_soul_event(Totals& t, const SoulEvent& e) {
  t.n = saturating_add<std::int64_t>(t.n, 1);
  std::int64_t souls_in_event = 0;
  for (const auto& row : e.d) souls_in_event = saturating_add(souls_in_event, row[DROP_SOULS]);
  for (const auto& [stone, count] : e.s) {
    auto& entry = t.by_stone[stone];
    entry[0] = saturating_add(entry[0], count);
  }
  // Souls are told apart by stone only when the batch used one kind of stone.
  const std::optional<std::int32_t> single = e.s.size() == 1 ? std::optional(e.s.begin()->first) : std::nullopt;
  if (single) {
    auto& entry = t.by_stone[*single];
    entry[1] = saturating_add(entry[1], souls_in_event);
  }
  for (const auto& row : e.d) {
    const std::int64_t m = row[DROP_SOULS];
    const std::int64_t w = row[DROP_WISHED];
    std::int64_t wn = 0;
    if (w >= 0) {
      t.known = saturating_add(t.known, m);
      if (w == 1) {
        t.wished = saturating_add(t.wished, m);
        wn = m;
        if (single) {
          auto& entry = t.by_stone[*single];
          entry[2] = saturating_add(entry[2], m);
        }
      }
    }
    if (row[DROP_RARITY] > 0) {
      auto& entry = t.by_rarity[row[DROP_RARITY]];
      entry[0] = saturating_add(entry[0], m);
      entry[1] = saturating_add(entry[1], wn);
    }
    if (row[DROP_GRADE] > 0) {
      auto& entry = t.by_grade[row[DROP_GRADE]];
      entry[0] = saturating_add(entry[0], m);
      entry[1] = saturating_add(entry[1], wn);
    }
  }
  t.other = saturating_add(t.other, e.o);
}

Comparison compare_souls(const SoulsLast& prev, const SoulsSnap& next, std::uint64_t now) {
  Comparison out;
  SoulEvent e;
  std::int64_t budget = 0;
  for (const auto& [stone, after] : next.summons) {
    auto it = prev.snap.summons.find(stone);
    if (it == prev.snap.summons.end() || after <= it->second) continue;
    const std::int64_t made = saturating_sub(after, it->second);
    e.s.emplace(stone, made);
    budget = saturating_add(budget, made);
  }
  // Every soul type of both readings once, ascending.
  std::set<std::int32_t> ids;
  for (const auto& [id, n] : prev.snap.counts) ids.insert(id);
  for (const auto& [id, n] : next.counts) ids.insert(id);
  for (std::int32_t id : ids) {
    const std::int64_t diff = saturating_sub(count_in(next.counts, id), count_in(prev.snap.counts, id));
    if (diff < 0) {
      out.decrease = saturating_add(out.decrease, saturating_sub(0, diff));
    } else if (diff > 0) {
      const std::int64_t take = std::min(diff, budget);
      e.o = saturating_add(e.o, diff - take);
      if (budget > 0) e.d.push_back(drop_row(prev, next, id, take));
      budget -= take;
    }
  }
  if (e.s.empty() && e.o <= 0 && e.d.empty()) return out;
  e.t = now;
  e.h = next.have;
  e.late = (now > prev.t ? now - prev.t : 0) > SOULS_LATE_MS;
  out.event = std::move(e);
  return out;
}

SoulsOutcome record_souls(Souls::Guard& locked, const std::optional<Json>& counters) {
  if (!counters) return SoulsOutcome::NoDocument;
  SoulsState& s = locked.state();
  Souls& owner = locked.souls();
  const std::uint64_t now = owner.clock().wall_ms();
  auto ak = core::account_key_of(*counters);
  if (!ak) return SoulsOutcome::NoAccount;
  const Json* souls = core::find_member(*counters, "souls");
  if (!souls || souls->is_null()) return SoulsOutcome::NoSouls;
  if (!s.store || s.account != *ak) {
    if (!hold_souls_account(locked, *ak)) return SoulsOutcome::NotHeld;
  }
  SoulsStore& store = *s.store;
  const bool had_reading = store.last.has_value();
  SoulsOutcome outcome = SoulsOutcome::Unreadable;
  if (souls->is_object() && !souls->contains("error")) {
    SoulsSnap snap = souls_snapshot(*souls);
    if (store.t0 == 0) store.t0 = now;
    if (!store.last) {
      store.last = SoulsLast{now, std::move(snap)};
      outcome = SoulsOutcome::FirstReading;
    } else {
      const __int128 before = total_of(store.last->snap.counts);
      const __int128 after = total_of(snap.counts);
      // A reading that lost more than 30 % of the souls is believed only
      // when the next one shows it again: a partial read looks the same.
      if (before >= 1 && after * 10 < before * 7 && !store.suspect_drop) {
        store.suspect_drop = true;
        outcome = SoulsOutcome::Suspect;
      } else {
        store.suspect_drop = false;
        Comparison cmp = compare_souls(*store.last, snap, now);
        store.last = SoulsLast{now, std::move(snap)};
        store.used = saturating_add(store.used, cmp.decrease);
        outcome = SoulsOutcome::Unchanged;
        if (cmp.event) {
          store.events.push_back(std::move(*cmp.event));
          if (store.events.size() > SOUL_EVENTS_MAX) {
            const std::size_t excess = store.events.size() - SOUL_EVENTS_MAX;
            for (std::size_t i = 0; i < excess; ++i) fold_soul_event(store.agg, store.events[i]);
            store.events.erase(store.events.begin(), store.events.begin() + static_cast<std::ptrdiff_t>(excess));
          }
          s.dirty = true;
          save_souls_store(locked);
          return SoulsOutcome::Recorded;
        }
      }
    }
  }
  if (!had_reading) s.dirty = true;
  if (!s.last_save || owner.clock().mono() - *s.last_save >= SOULS_SAVE_EVERY) save_souls_store(locked);
  return outcome;
}

std::chrono::milliseconds souls_round(Souls& souls, const std::function<std::optional<Json>()>& poll) {
  std::optional<Json> document = poll();
  auto locked = souls.lock();
  record_souls(locked, document);
  return SOULS_PERIOD;
}

}  // namespace qz::app::souls
