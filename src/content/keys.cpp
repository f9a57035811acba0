#include "src/content/keys.h"

#include <chrono>
#include <map>

#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/saturate.h"

namespace qz::app::content {

const std::vector<ContentKey>& content_keys() {
  static const std::vector<ContentKey> keys = {
      {"cb", {"cb_keys"}, std::nullopt, ResetKind::ClanBoss, false},
      {"hydra", {"hydra_keys"}, 3, ResetKind::Hydra, false},
      {"chimera", {"chimera_keys"}, 2, ResetKind::Chimera, false},
      {"iron_twins", {"iron_twins_keys"}, std::nullopt, ResetKind::Daily, false},
      {"fw",
       {"fw_keys_banner_lords", "fw_keys_high_elves", "fw_keys_sacred_order", "fw_keys_coven_of_magic",
        "fw_keys_ogryn_tribes", "fw_keys_lizardmen", "fw_keys_skinwalkers", "fw_keys_orcs", "fw_keys_demonspawn",
        "fw_keys_undead_hordes", "fw_keys_dark_elves", "fw_keys_knights_revenant", "fw_keys_barbarians",
        "fw_keys_sylvan_watchers", "fw_keys_shadowkin", "fw_keys_dwarves"},
       std::nullopt,
       ResetKind::Daily,
       false},
      {"doom_gold", {"doom_gold_keys"}, std::nullopt, ResetKind::NoReset, false},
      {"doom_silver", {"doom_silver_keys"}, std::nullopt, ResetKind::NoReset, false},
      {"arena", {"arena_tokens"}, 10, ResetKind::NoReset, true},
      {"tag", {"tag_tokens"}, 10, ResetKind::NoReset, true},
      {"live", {"live_tokens"}, std::nullopt, ResetKind::NoReset, true},
      {"cursed_city", {"cursed_city_keys"}, std::nullopt, ResetKind::NoReset, false},
      {"forest_energy", {"forest_energy"}, std::nullopt, ResetKind::NoReset, false},
      {"forest_normal", {"forest_boss_keys_normal"}, std::nullopt, ResetKind::NoReset, false},
      {"forest_hard", {"forest_boss_keys_hard"}, std::nullopt, ResetKind::NoReset, false},
      {"siege_battle", {"siege_battle_scrolls"}, std::nullopt, ResetKind::NoReset, false},
      {"siege_defense", {"siege_defense_scrolls"}, std::nullopt, ResetKind::NoReset, false},
      {"siege_rematch", {"siege_rematch_scrolls"}, std::nullopt, ResetKind::NoReset, false},
      {"journey", {"journey_keys"}, std::nullopt, ResetKind::NoReset, false},
      {"auto_battle", {"auto_battle_tickets"}, std::nullopt, ResetKind::NoReset, false},
  };
  return keys;
}

namespace {

std::uint64_t day_start(std::uint64_t now) { return now / DAY_MS * DAY_MS; }

// An integer of a counters document within the signed 64-bit range.
std::optional<std::int64_t> whole_number(const Json& v) {
  if (!v.is_number_integer()) return std::nullopt;
  return core::get_i64(v);
}

}  // namespace

std::optional<std::uint64_t> next_reset_at(ResetKind kind, std::uint64_t now) {
  switch (kind) {
    case ResetKind::ClanBoss: return core::next_clan_boss_reset(now);
    case ResetKind::Daily: return day_start(now) + DAY_MS;
    case ResetKind::Hydra: return core::next_hydra_reset(now);
    case ResetKind::Chimera: return core::chimera_phase_at(now).next_change;
    case ResetKind::NoReset: break;
  }
  return std::nullopt;
}

std::string_view chimera_phase(std::uint64_t now) { return core::chimera_phase_at(now).open ? "active" : "downtime"; }

std::optional<std::uint64_t> content_cycle_start(std::string_view kind, std::uint64_t now) {
  if (kind == "clan_boss") {
    const std::uint64_t d = day_start(now);
    if (now >= d + CLAN_BOSS_RESET_MS) return d + CLAN_BOSS_RESET_MS;
    return d >= DAY_MS ? d - DAY_MS + CLAN_BOSS_RESET_MS : 0;
  }
  if (kind == "hydra") {
    if (now < HYDRA_EPOCH_MS) return HYDRA_EPOCH_MS - WEEK_MS;
    return core::boss_week_start(HYDRA_EPOCH_MS, now);
  }
  if (kind == "chimera") {
    if (now < CHIMERA_EPOCH_MS) return std::nullopt;
    return core::boss_week_start(CHIMERA_EPOCH_MS, now);
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::int64_t>> sum_key_counters(const Json& resources, const ContentKey& key) {
  if (!resources.is_object()) return std::nullopt;
  bool present = false;
  std::int64_t sum = 0;
  for (auto name : key.counters) {
    const Json* m = core::find_member(resources, name);
    if (!m) continue;
    auto n = whole_number(*m);
    if (!n) continue;
    present = true;
    if (*n <= 0) continue;
    // Game numbers that do not fit together drop the row, never the store.
    auto next = core::checked_add(sum, *n);
    if (!next) return std::nullopt;
    sum = *next;
  }
  if (!present) return std::nullopt;
  return std::pair{std::string(key.id), sum};
}

namespace {

Json clan_values(const Json& clan, bool& any) {
  Json out = core::object_with_room(3);
  for (const char* id : {"cb", "hydra", "chimera"}) {
    Json entry = core::object_with_room(2);
    for (const char* part : {"max", "current"}) {
      const Json* m = core::find_member(clan, std::string(id) + "_" + part);
      std::optional<std::int64_t> n = m ? whole_number(*m) : std::nullopt;
      if (n) any = true;
      core::append_member(entry, part, n ? Json(*n) : Json(nullptr));
    }
    core::append_member(out, id, std::move(entry));
  }
  return out;
}

// spent or gained += delta; a sum that does not fit leaves the value as it was.
void add_to(std::int64_t& target, std::int64_t a, std::int64_t b) {
  auto delta = core::checked_sub(a, b);
  if (!delta) return;
  if (auto sum = core::checked_add(target, *delta)) target = *sum;
}

bool save_due(const ContentStoreState& s, MonoTime now) {
  using std::chrono::milliseconds;
  const bool owed = !s.last_save || now - *s.last_save >= milliseconds(KEYS_SAVE_EVERY_MS) || !s.unsaved.empty() ||
                    s.last_error.has_value();
  const bool allowed = !s.last_fail || now - *s.last_fail >= milliseconds(SAVE_RETRY_AFTER_MS);
  return owed && allowed;
}

}  // namespace

void record_content_keys(ContentStore& store, const std::string& account_key, const Json& counters, std::uint64_t now) {
  auto locked = store.lock();
  if (!select_account_content(locked, account_key)) return;  // retried at the next read
  ContentState& state = *locked->state;
  if (state.t0 == 0) state.t0 = now;
  state.v = 1;

  std::map<std::string, std::int64_t> current;
  const Json* resources = counters.is_object() ? core::find_member(counters, "resources") : nullptr;
  if (resources && resources->is_object() && !core::find_member(*resources, "error")) {
    for (const ContentKey& key : content_keys())
      if (auto row = sum_key_counters(*resources, key)) current.insert(std::move(*row));
  }

  const bool stale = state.last_t == 0 || (now > state.last_t ? now - state.last_t : 0) > KEYS_STALE_MS;
  ContentDay& today = content_today(state, core::format_day(now));
  for (const auto& [id, n] : current) {
    auto entry = today.keys.find(id);
    if (entry == today.keys.end()) {
      today.keys.emplace(id, KeyDay{n, 0, 0});
      continue;
    }
    if (stale) continue;
    auto prev = state.last_keys.find(id);
    if (prev == state.last_keys.end()) continue;
    const std::int64_t p = prev->second;
    if (n < p) add_to(entry->second[1], p, n);
    if (n > p) add_to(entry->second[2], n, p);
  }
  if (!current.empty()) {
    state.last_keys = std::move(current);
    state.last_t = now;
  }

  if (counters.is_object()) {
    if (const Json* stats = core::find_member(counters, "stats"); stats && stats->is_object()) {
      if (const Json* clan = core::find_member(*stats, "clan"); clan && clan->is_object()) {
        bool any = false;
        Json values = clan_values(*clan, any);
        if (any) state.clan = std::move(values);
      }
    }
    if (const Json* account = core::find_member(counters, "account"); account && account->is_object()) {
      if (const Json* level = core::find_member(*account, "level")) {
        if (auto n = whole_number(*level)) state.level = *n;
      }
    }
  }

  trim_content_history(state);
  locked->dirty = true;
  if (save_due(locked.state(), store.clock().mono())) (void)save_content(locked);
}

}  // namespace qz::app::content
