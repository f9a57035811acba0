#include "src/drops/recording.h"

#include <charconv>
#include <unordered_map>

#include "core/account_key.h"
#include "core/saturate.h"
#include "core/store.h"
#include "core/ui_log.h"
#include "src/drops/boss_rewards.h"

namespace qz::app::drops {

using core::Json;

namespace {

struct Section {
  const char* boss;
  const char* member;
};
constexpr Section SECTIONS[] = {{"clan_boss", "cb"}, {"hydra", "hydra"}, {"chimera", "chimera"}};

// A member name read as a signed decimal: an optional "+" or "-", then
// digits only, within the 64-bit range.
std::optional<std::int64_t> decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  // from_chars reads a "-" but not a "+".
  std::string_view number = text[0] == '+' ? digits : text;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), n);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return n;
}

// The difficulty name of a section member: the table's name for the game's
// number, else "d" and the name as written (also when the index overflows).
std::string difficulty_name(const BossRewards* boss, std::string_view member) {
  if (boss) {
    if (auto n = decimal(member)) {
      if (auto index = core::checked_sub(*n, boss->base);
          index && *index >= 0 && static_cast<std::uint64_t>(*index) < boss->diffs.size())
        return boss->diffs[static_cast<std::size_t>(*index)];
    }
  }
  return "d" + std::string(member);
}

std::optional<std::int64_t> claim_marker(const Json& value) {
  if (value.is_number_integer()) return core::get_i64(value);
  if (value.is_object()) {
    if (const Json* rev = core::find_member(value, "rev"); rev && rev->is_number_integer()) return core::get_i64(*rev);
  }
  return std::nullopt;
}

// Where the game keeps the counter of a reward key: (loot table, member).
std::optional<std::pair<const char*, std::string>> counter_of(const std::string& key) {
  if (key == "slv") return std::pair{"res", std::string("2")};
  if (key == "gem") return std::pair{"res", std::string("4")};
  if (key.empty()) return std::nullopt;
  switch (key[0]) {
    case 'h': return std::pair{"parts", key.substr(1)};
    case 'i': return std::pair{"items", key.substr(1)};
    case 'p':
    case 'r': return std::pair{"res", key.substr(1)};
    default: return std::nullopt;
  }
}

// The counted reward keys by loot table and member: every reward key of the
// three bosses but "gear", each once.
struct CounterTable {
  const char* table;
  std::map<std::string, std::string, std::less<>> key_of_member;
};
const std::vector<CounterTable>& counter_tables() {
  static const std::vector<CounterTable> tables = [] {
    std::vector<CounterTable> out = {{"items", {}}, {"parts", {}}, {"res", {}}};
    for (const auto& s : SECTIONS) {
      for (const auto& key : boss_reward_keys(s.boss)) {
        if (key == "gear") continue;
        auto counter = counter_of(key);
        if (!counter) continue;
        for (auto& t : out)
          if (std::string_view(t.table) == counter->first) t.key_of_member.emplace(counter->second, key);
      }
    }
    return out;
  }();
  return tables;
}

// The store's claim ids with an index, so that a poll with many claims costs
// one lookup per claim.
class IdMemory {
 public:
  explicit IdMemory(Store& store) : store_(store) {
    for (const auto& id : store_.ids) ++count_[id];
  }
  bool contains(const std::string& id) const { return count_.contains(id); }
  void remember(std::string id) {
    if (contains(id)) return;
    ++count_[id];
    store_.ids.push_back(std::move(id));
    while (store_.ids.size() > DROP_IDS_MAX) {
      auto it = count_.find(store_.ids.front());
      if (it != count_.end() && --it->second == 0) count_.erase(it);
      store_.ids.pop_front();
    }
  }

 private:
  Store& store_;
  std::unordered_map<std::string, int> count_;
};

std::string claim_id(const std::string& claim_key, std::int64_t rev) { return claim_key + ":" + std::to_string(rev); }

bool periodic_save_due(const DropsState& s, MonoClock::time_point now) {
  if (!s.last_save) return true;
  const auto whole_s = std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_save).count();
  return whole_s > PERIODIC_SAVE_S - 1;
}

std::string read_failure(DropsState& s, const DropsEnv& env, std::string text) {
  if (s.last_read_error != text) env.error_line(text);
  s.last_read_error = text;
  return text;
}

// Makes the document's account current: the held store of another account
// is saved first (it must reach its file, or it stays held), then this one is
// read. A damaged file is set aside before anything is written over it; a
// file that cannot be read leaves no account current.
std::optional<std::string> hold_account(Drops::Guard& locked, std::string_view account_key) {
  DropsState& s = locked.state();
  if (s.store && s.account == account_key) return std::nullopt;
  const DropsEnv& env = locked.drops().env();
  if (s.store && s.dirty) {
    save_drop_store(locked);
    if (s.dirty) return "the store of " + s.account.value_or("") + " could not be saved";
  }
  s.store.reset();
  s.account.reset();
  s.dirty = false;

  Store fresh;
  if (auto folder = env.folder()) {
    auto read = read_drop_store(*folder, account_key);
    if (read) {
      fresh = std::move(*read);
    } else if (read.error().problem == core::FileProblem::Damaged) {
      // Set aside before anything is written over it. A failed move is tried
      // again on the next poll and reported once per text.
      const std::filesystem::path path = drop_store_path(*folder, account_key);
      auto moved = core::move_aside_damaged(path, read.error().message);
      if (!moved)
        return read_failure(s, env, "drops: could not set damaged " + path.string() + " aside: " + moved.error());
    } else if (read.error().problem != core::FileProblem::Missing) {
      // Unreadable or too large: left as it is, never written over.
      return read_failure(
          s, env,
          "drops: read failed: " + drop_store_path(*folder, account_key).string() + ": " + read.error().message);
    }
  }
  s.last_read_error.reset();
  s.account = std::string(account_key);
  s.store = std::move(fresh);
  return std::nullopt;
}

}  // namespace

Snap loot_snapshot(const Json& loot, std::uint64_t now) {
  Snap snap;
  snap.t = now;
  for (const auto& section : SECTIONS) {
    const Json* claims = core::find_member(loot, section.member);
    if (!claims || !claims->is_object()) continue;
    snap.have.insert(section.boss);
    const BossRewards* boss = find_boss_rewards(section.boss);
    for (const auto& [name, value] : claims->items()) {
      auto marker = claim_marker(value);
      if (!marker) continue;
      std::string key = std::string(section.boss) + ":" + difficulty_name(boss, name);
      snap.claims.insert_or_assign(key, *marker);
      // A later member of the same claim key replaces the earlier one whole.
      snap.ranks.erase(key);
      if (value.is_object()) {
        if (const Json* rank = core::find_member(value, "rank")) {
          auto r = core::get_i64(*rank);
          if (r && *r >= 1 && *r <= 4) snap.ranks.insert_or_assign(key, static_cast<std::uint8_t>(*r));
        }
      }
    }
  }
  // One pass over each counter table (it may hold thousands of ids); a
  // counted key whose member is missing or not an integer counts 0.
  for (const auto& counters : counter_tables()) {
    const Json* table = core::find_member(loot, counters.table);
    if (!table || !table->is_object()) continue;
    for (const auto& [member, key] : counters.key_of_member) snap.gained.insert_or_assign(key, 0);
    std::set<std::string_view> found;
    for (const auto& [member, value] : table->items()) {
      auto it = counters.key_of_member.find(member);
      if (it == counters.key_of_member.end() || !found.insert(it->first).second) continue;  // the first one counts
      snap.gained.insert_or_assign(it->second, core::get_i64(value).value_or(0));
    }
  }
  if (const Json* gear = core::find_member(loot, "gear_id")) snap.gear = core::get_i64(*gear);
  return snap;
}

std::vector<std::size_t> recent_seen_events(const std::vector<Event>& events, std::uint64_t now, bool seen) {
  std::vector<std::size_t> out;
  if (!seen) return out;
  for (std::size_t i = events.size(); i-- > 0;) {
    const std::uint64_t age = events[i].t > now ? 0 : now - events[i].t;
    if (age > AWAIT_CONTENTS_MS) break;
    if (events[i].seen) out.push_back(i);
  }
  return out;
}

std::set<std::string> chest_reward_keys(const std::vector<Chest>& chests) {
  std::set<std::string> out;
  for (const auto& chest : chests)
    for (const auto& key : boss_reward_keys(chest.boss)) out.insert(key);
  return out;
}

PollResult record_drops(Drops::Guard& locked, const Json& counters, std::string_view account_key, bool routine_running,
                        std::uint64_t now) {
  // 1. Gate: only a readable loot member is recorded.
  if (!counters.is_object()) return {};
  const Json* loot = core::find_member(counters, "loot");
  if (!loot || !loot->is_object() || core::find_member(*loot, "error")) return {};

  // 2. This poll's snapshot.
  Snap fresh = loot_snapshot(*loot, now);

  // 3. The account.
  if (auto error = hold_account(locked, account_key)) return {PollOutcome::Unreadable, std::move(*error)};
  DropsState& s = locked.state();
  Store& store = *s.store;
  const DropsEnv& env = locked.drops().env();

  // 4. Header.
  if (const Json* account = core::find_member(counters, "account"); account && account->is_object()) {
    if (const Json* level = core::find_member(*account, "level"))
      if (auto n = core::get_i64(*level)) store.level = *n;
  }
  store.v = 1;
  if (store.t0 == 0) store.t0 = now;

  const std::uint64_t cutoff = now > KEEP_EVENTS_MS ? now - KEEP_EVENTS_MS : 0;
  bool save_now = false;

  // 5. Compare with the previous poll.
  std::optional<Snap> old = std::move(store.last);
  store.last.reset();
  if (!old) {
    // The claims present at the first poll are the starting point, never chests.
    IdMemory ids(store);
    for (const auto& [key, rev] : fresh.claims) ids.remember(claim_id(key, rev));
    store.last = std::move(fresh);
  } else if (fresh.t < old->t) {
    // The wall clock went back: the earlier snapshot stays the baseline, so a
    // chest claimed meanwhile is recorded once the clock has passed it again.
    store.last = std::move(old);
  } else {
    const std::uint64_t age = now - old->t;
    const bool seen = age <= SEEN_MAX_AGE_MS;

    // 6. New chests.
    std::vector<Chest> chests;
    std::optional<IdMemory> ids;
    for (const auto& [key, rev] : fresh.claims) {
      const std::string boss = key.substr(0, key.find(':'));
      if (!old->have.contains(boss)) continue;
      if (auto was = old->claims.find(key); was != old->claims.end() && was->second == rev) continue;
      std::string id = claim_id(key, rev);
      if (!ids) ids.emplace(store);
      if (ids->contains(id)) continue;
      ids->remember(std::move(id));
      const auto colon = key.find(':');
      Chest chest{boss, colon == std::string::npos ? std::string() : key.substr(colon + 1), rev, std::nullopt};
      if (auto rank = fresh.ranks.find(key); rank != fresh.ranks.end()) chest.rank = rank->second;
      chests.push_back(std::move(chest));
    }

    // 7. Events still awaiting contents.
    const std::vector<std::size_t> awaiting = recent_seen_events(store.events, now, seen);

    // 8. Contents, measured by the increase of the counters.
    std::map<std::string, std::int64_t> loot_of_new;
    bool added_to_older = false;
    if (seen && (!chests.empty() || !awaiting.empty())) {
      const std::set<std::string> new_keys = chest_reward_keys(chests);
      std::vector<std::set<std::string>> awaiting_keys;
      std::set<std::string> all = new_keys;
      for (std::size_t i : awaiting) {
        awaiting_keys.push_back(chest_reward_keys(store.events[i].chests));
        all.insert(awaiting_keys.back().begin(), awaiting_keys.back().end());
      }
      for (const auto& key : all) {
        std::optional<std::int64_t> delta;
        if (key == "gear") {
          if (fresh.gear && old->gear) delta = core::checked_sub(*fresh.gear, *old->gear);
        } else {
          auto now_at = fresh.gained.find(key);
          auto was_at = old->gained.find(key);
          if (now_at != fresh.gained.end() && was_at != old->gained.end())
            delta = core::checked_sub(now_at->second, was_at->second);
        }
        if (!delta || *delta < 1) continue;  // no amount, or one that overflowed
        if (new_keys.contains(key)) {
          loot_of_new[key] = *delta;
          continue;
        }
        for (std::size_t a = 0; a < awaiting.size(); ++a) {
          if (!awaiting_keys[a].contains(key)) continue;
          auto& event_loot = store.events[awaiting[a]].loot;
          auto [entry, inserted] = event_loot.try_emplace(key, 0);
          if (auto sum = core::checked_add(entry->second, *delta)) {
            entry->second = *sum;
            added_to_older = true;
          } else if (inserted) {
            event_loot.erase(entry);
          }
          break;
        }
      }
    }

    // 9. The new event.
    if (!chests.empty()) {
      Event event;
      event.t = now;
      event.chests = std::move(chests);
      event.loot = std::move(loot_of_new);
      event.seen = seen;
      if (routine_running) event.via = "routine";
      store.events.push_back(std::move(event));
      save_now = true;
    }
    save_now = save_now || added_to_older;
    store.last = std::move(fresh);
    prune_drop_events(store.events, cutoff);
  }
  s.dirty = true;

  if (save_now) {
    save_drop_store(locked);
    return {PollOutcome::SavedAtOnce, {}};
  }
  // 10. Periodic save.
  if (periodic_save_due(s, env.monotonic())) save_drop_store(locked);
  return {PollOutcome::Recorded, {}};
}

PollResult record_poll(const Json& counters, Drops& drops) {
  auto account_key = core::account_key_of(counters);
  if (!account_key) return {};
  const bool routine = drops.env().routine_running->load();
  PollResult result;
  {
    auto locked = drops.lock();
    const std::uint64_t now = drops.env().wall_ms();
    result = record_drops(locked, counters, *account_key, routine, now);
  }
  if (result.outcome == PollOutcome::SavedAtOnce) drops.env().drops_changed->exchange(true);
  return result;
}

}  // namespace qz::app::drops
