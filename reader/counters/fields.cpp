#include "reader/counters/fields.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "core/saturate.h"
#include "core/try.h"

namespace qz::reader {

namespace {

constexpr std::uint64_t CLAIM_LIMIT = std::uint64_t{1} << 50;
constexpr std::int64_t PERIOD_MIN_SECONDS = 1'500'000'001;
constexpr std::int32_t SOUL_STONE_IDS[] = {12001, 12002, 12003, 10700};
constexpr std::int64_t STONE_COUNT_MAX = 100'000'000;

std::string dotted(std::string_view type, std::string_view field) {
  std::string out(type);
  out.push_back('.');
  out += field;
  return out;
}

bool in_count_range(std::int64_t v) { return v >= 1 && v <= COUNT_FIELD_MAX; }

// A double from the game kept as an integer amount: finite, at least `low`, below 1e15.
std::optional<std::int64_t> kept_amount(double d, double low) {
  if (!std::isfinite(d) || !(d >= low) || !(d < DOUBLE_FIELD_LIMIT)) return std::nullopt;
  return core::saturate_cast<std::int64_t>(d);
}

Json sorted_sums(const std::map<std::string, std::int64_t>& sums) {
  Json out = Json::object();
  for (const auto& [k, v] : sums) core::append_member(out, k, v);
  return out;
}

}  // namespace

std::optional<Json> CountersReadContext::missing_json() const {
  if (missing.empty()) return std::nullopt;
  std::vector<std::string> sorted = missing;
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  return Json(sorted);
}

ReadResult<const FieldTable*> object_field_table(FieldTableCache& cache, const View& v, std::uint64_t object) {
  QZ_TRY(cls, v.read_u64(object));
  return class_field_table(cache, v, cls);
}

std::uint64_t table_offset(const FieldTable* table, std::string_view field, std::uint64_t fallback) {
  if (table == nullptr) return fallback;
  auto it = table->find(field);
  if (it == table->end() || it->second < 0) return fallback;
  return static_cast<std::uint64_t>(it->second);
}

ReadResult<std::optional<std::uint64_t>> field_address(CountersReadContext& ctx, std::uint64_t object,
                                                       std::string_view type, std::string_view field) {
  if (object == 0) return std::optional<std::uint64_t>{};
  QZ_TRY(cls, ctx.v().read_u64(object));
  QZ_TRY(table, class_field_table(*ctx.cache, ctx.v(), cls));
  if (table == nullptr) {
    return std::unexpected(ctx.v().class_name(cls).value_or("?") + ": field table not set up yet");
  }
  auto it = table->find(field);
  if (it == table->end() || it->second < 0) {
    ctx.missing.push_back(dotted(type, field));
    return std::optional<std::uint64_t>{};
  }
  // Wrapping is harmless: a read at a wrapped address fails and names it.
  return std::optional<std::uint64_t>(object + static_cast<std::uint64_t>(it->second));
}

ReadResult<std::uint64_t> object_field(CountersReadContext& ctx, std::uint64_t object, std::string_view type,
                                       std::string_view field) {
  QZ_TRY(at, field_address(ctx, object, type, field));
  if (!at) return 0;
  return ctx.v().read_u64(*at);
}

ReadResult<std::int64_t> check_count(std::int64_t value, std::int64_t maximum, std::string_view label) {
  if (value < 0 || value > maximum) {
    return std::unexpected(std::string(label) + " " + std::to_string(value) + " (layout does not match this build?)");
  }
  return value;
}

ReadResult<void> put_count_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                 std::string_view type, std::string_view field) {
  QZ_TRY(at, field_address(ctx, object, type, field));
  if (!at) return {};
  QZ_TRY(value, ctx.v().read_i32(*at));
  if (value >= 0 && value <= COUNT_FIELD_MAX) target[std::string(key)] = value;
  return {};
}

ReadResult<void> put_long_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                std::string_view type, std::string_view field, std::int64_t limit) {
  QZ_TRY(at, field_address(ctx, object, type, field));
  if (!at) return {};
  QZ_TRY(raw, ctx.v().read_u64(*at));
  const auto value = static_cast<std::int64_t>(raw);
  if (value >= 0 && value <= limit) target[std::string(key)] = value;
  return {};
}

ReadResult<void> put_double_field(CountersReadContext& ctx, Json& target, std::string_view key, std::uint64_t object,
                                  std::string_view field) {
  QZ_TRY(at, field_address(ctx, object, "UserAccount", field));
  if (!at) return {};
  QZ_TRY(raw, ctx.v().read_u64(*at));
  if (auto amount = kept_amount(std::bit_cast<double>(raw), 0.0)) target[std::string(key)] = *amount;
  return {};
}

ReadResult<std::optional<Json>> positive_count_map(CountersReadContext& ctx, std::uint64_t object,
                                                   std::string_view type, std::string_view field) {
  QZ_TRY(dict, object_field(ctx, object, type, field));
  if (dict == 0) return std::optional<Json>{};
  QZ_TRY(entries, ctx.v().read_dict_i32_i32(dict));
  core::ObjectBuilder out;
  for (const auto& [key, value] : entries) {
    if (value > 0) out.set(std::to_string(key), value);
  }
  return std::optional<Json>(out.build());
}

ReadResult<std::optional<Json>> area_results(CountersReadContext& ctx, std::uint64_t stats, std::string_view field) {
  QZ_TRY(at, field_address(ctx, stats, "UserStatsData", field));
  if (!at) return std::optional<Json>{};
  QZ_TRY(dict, ctx.v().read_u64(*at));
  QZ_TRY(outer, ctx.v().read_dict_i32_u64(dict));
  std::map<std::string, std::map<std::string, std::int64_t>> sums;
  for (const auto& [area, inner_ref] : outer) {
    if (inner_ref == 0) continue;
    QZ_TRY(inner, ctx.v().read_dict_i32_i32(inner_ref));
    for (const auto& [code, count] : inner) {
      if (!in_count_range(count)) continue;
      auto& slot = sums[battle_area_name(area)][battle_result_name(code)];
      slot = core::saturating_add<std::int64_t>(slot, count);
    }
  }
  Json out = Json::object();
  for (const auto& [area, results] : sums) core::append_member(out, area, sorted_sums(results));
  return std::optional<Json>(std::move(out));
}

ReadResult<std::optional<Json>> named_count_sums(CountersReadContext& ctx, std::uint64_t stats, std::string_view field,
                                                 const KeyNaming& naming) {
  QZ_TRY(at, field_address(ctx, stats, "UserStatsData", field));
  if (!at) return std::optional<Json>{};
  QZ_TRY(dict, ctx.v().read_u64(*at));
  QZ_TRY(entries, ctx.v().read_dict_i32_i32(dict));
  std::map<std::string, std::int64_t> sums;
  for (const auto& [key, count] : entries) {
    if (!in_count_range(count)) continue;
    auto& slot = sums[naming(key)];
    slot = core::saturating_add<std::int64_t>(slot, count);
  }
  return std::optional<Json>(sorted_sums(sums));
}

ReadResult<std::optional<Json>> resource_amounts(CountersReadContext& ctx, std::uint64_t account,
                                                 std::string_view field,
                                                 const std::vector<std::pair<std::string, std::int64_t>>& resources) {
  QZ_TRY(res, object_field(ctx, account, "UserAccount", field));
  if (res == 0) return std::optional<Json>{};
  QZ_TRY(at, field_address(ctx, res, "Resources", "RawValues"));
  if (!at) return std::optional<Json>{};
  QZ_TRY(dict, ctx.v().read_u64(*at));
  QZ_TRY(entries, ctx.v().read_dict_i32_u64(dict));
  std::unordered_map<std::int64_t, double> first;
  first.reserve(entries.size());
  for (const auto& [key, bits] : entries) first.try_emplace(key, std::bit_cast<double>(bits));
  Json out = Json::object();
  for (const auto& [name, id] : resources) {
    auto it = first.find(id);
    if (it == first.end()) continue;
    if (auto amount = kept_amount(it->second, 1.0)) out[name] = *amount;
  }
  return std::optional<Json>(std::move(out));
}

ReadResult<Json> read_clan_reward_claims(CountersReadContext& ctx, std::uint64_t game_data) {
  Json claims = Json::object();
  QZ_TRY(alliance, object_field(ctx, game_data, "UserGameData", "AllianceData"));
  if (alliance == 0) return claims;
  const DateTimeLayout& dt = ctx.cache->runtime.datetime;

  QZ_TRY(received, object_field(ctx, alliance, "UserAllianceData", "ReceivedRewards"));
  if (received != 0) {
    QZ_TRY(entries, ctx.v().read_dict_i32_u64(received));
    core::ObjectBuilder cb;
    for (const auto& [key, taking] : entries) {
      if (taking == 0) continue;
      QZ_TRY(rev_at, field_address(ctx, taking, "AllianceBossRewardTakingData", "BossRevision"));
      if (!rev_at) continue;
      QZ_TRY(rev, ctx.v().read_u64(*rev_at));
      if (rev > CLAIM_LIMIT) continue;
      Json entry = Json::object();
      entry["rev"] = rev;
      QZ_TRY(rank_at, field_address(ctx, taking, "AllianceBossRewardTakingData", "DamageRange"));
      if (rank_at) {
        QZ_TRY(rank, ctx.v().read_i32(*rank_at));
        if (rank >= 1 && rank <= 4) entry["rank"] = rank;
      }
      QZ_TRY(period_at, field_address(ctx, taking, "AllianceBossRewardTakingData", "RewardPeriodDate"));
      if (period_at) {
        QZ_TRY(raw, ctx.v().read_u64(*period_at));
        const std::uint64_t ticks = raw & dt.ticks_mask;
        if (ticks != 0) {
          const std::int64_t seconds =
              static_cast<std::int64_t>(ticks - dt.unix_epoch_ticks) / std::int64_t{10'000'000};
          if (seconds >= PERIOD_MIN_SECONDS) entry["period"] = seconds;
        }
      }
      cb.set(std::to_string(key), std::move(entry));
    }
    claims["cb"] = cb.build();
  }

  struct Boss {
    const char* name;
    const char* field;
    const char* label;
  };
  for (const Boss& boss : {Boss{"hydra", "HydraData", "UserAllianceHydraData"},
                           Boss{"chimera", "ChimeraData", "UserAllianceChimeraData"}}) {
    QZ_TRY(data, object_field(ctx, alliance, "UserAllianceData", boss.field));
    QZ_TRY(rewards, object_field(ctx, data, boss.label, "ClaimedRewards"));
    if (rewards == 0) continue;
    QZ_TRY(entries, ctx.v().read_dict_i32_u64(rewards));
    core::ObjectBuilder out;
    for (const auto& [key, value] : entries) {
      if (value <= CLAIM_LIMIT) out.set(std::to_string(key), value);
    }
    claims[boss.name] = out.build();
  }
  return claims;
}

ReadResult<Json> read_soul_stones(FieldTableCache& cache, const View& v, const FieldTable* game_data_table,
                                  std::uint64_t game_data) {
  QZ_TRY(market, v.read_u64(game_data + table_offset(game_data_table, "BlackMarketData", 88)));
  if (market == 0) return Json(nullptr);
  QZ_TRY(market_table, object_field_table(cache, v, market));

  std::unordered_map<std::int32_t, std::int64_t> have, gained, spent;
  QZ_TRY(items, v.read_u64(market + table_offset(market_table, "Items", 16)));
  QZ_TRY(item_entries, v.read_dict_i32_u64(items));
  for (const auto& [id, item] : item_entries) {
    if (item == 0 || std::find(std::begin(SOUL_STONE_IDS), std::end(SOUL_STONE_IDS), id) == std::end(SOUL_STONE_IDS)) {
      continue;
    }
    QZ_TRY(item_table, object_field_table(cache, v, item));
    QZ_TRY(count, v.read_i32(item + table_offset(item_table, "Count", 16)));
    have[id] = count;
  }
  QZ_TRY(gained_dict, v.read_u64(market + table_offset(market_table, "BlackMarketItemsGained", 24)));
  QZ_TRY(gained_entries, v.read_dict_i32_i32(gained_dict));
  for (const auto& [id, n] : gained_entries) gained[id] = n;
  QZ_TRY(spent_dict, v.read_u64(market + table_offset(market_table, "BlackMarketItemsSpent", 32)));
  QZ_TRY(spent_entries, v.read_dict_i32_i32(spent_dict));
  for (const auto& [id, n] : spent_entries) spent[id] = n;

  Json out = Json::object();
  for (std::int32_t id : SOUL_STONE_IDS) {
    auto h = have.find(id), g = gained.find(id), s = spent.find(id);
    if (h == have.end() && g == gained.end() && s == spent.end()) continue;
    const std::int64_t have_count = h != have.end() ? h->second : 0;
    QZ_CHECK(check_count(have_count, STONE_COUNT_MAX, "stone count"));
    out[std::to_string(id)] = Json{{"have", have_count},
                                   {"gained", g != gained.end() ? g->second : 0},
                                   {"spent", s != spent.end() ? s->second : 0}};
  }
  return out;
}

std::string battle_area_name(std::int32_t id) {
  static constexpr std::array<const char*, 16> names = {
      nullptr, "story",      "dungeon",     "arena", "clan_boss", "faction_wars", "arena3x3",     "doom_tower",
      "hydra", "live_arena", "cursed_city", "siege", nullptr,     "chimera",      "foggy_forest", "world_boss"};
  if (id >= 0 && static_cast<std::size_t>(id) < names.size() && names[static_cast<std::size_t>(id)] != nullptr) {
    return names[static_cast<std::size_t>(id)];
  }
  return std::to_string(id);
}

std::string battle_result_name(std::int32_t code) {
  switch (code) {
    case 1: return "win";
    case 2: return "loss";
    case 3: return "draw";
    default: return std::to_string(code);
  }
}

std::optional<std::int32_t> id_of_key(std::string_view key) {
  if (!key.empty() && key.front() == '+') {
    key.remove_prefix(1);
    if (!key.empty() && key.front() == '-') return std::nullopt;  // one sign at most
  }
  if (key.empty() || key == "-") return std::nullopt;
  std::int32_t value = 0;
  auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), value);
  if (ec != std::errc() || end != key.data() + key.size()) return std::nullopt;
  return value;
}

bool json_equal_unordered(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    std::unordered_map<std::string_view, const Json*> by_key;
    by_key.reserve(b.size());
    for (const auto& [key, value] : b.get_ref<const Json::object_t&>()) by_key.emplace(key, &value);
    for (const auto& [key, value] : a.get_ref<const Json::object_t&>()) {
      auto other = by_key.find(key);
      if (other == by_key.end() || !json_equal_unordered(value, *other->second)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_equal_unordered(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

}  // namespace qz::reader
