#include "src/souls/history.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "core/account_key.h"
#include "core/json_builder.h"
#include "core/notices.h"
#include "core/saturate.h"
#include "src/souls/recording.h"

namespace qz::app::souls {

using core::append_member;
using core::Json;

namespace {

// Keys come from a map: distinct and ascending.
template <typename Map>
Json count_object(const Map& map) {
  Json out = core::object_with_room(map.size());
  for (const auto& [key, value] : map) append_member(out, std::to_string(key), value);
  return out;
}

Json event_json(const SoulEvent& e) {
  Json out = core::object_with_room(6);
  append_member(out, "t", e.t);
  append_member(out, "s", count_object(e.s));
  Json d = Json::array();
  for (const auto& row : e.d) d.push_back(Json(row));
  append_member(out, "d", std::move(d));
  append_member(out, "o", e.o);
  append_member(out, "h", count_object(e.h));
  append_member(out, "late", e.late);
  return out;
}

Json pair_object(const std::array<std::int64_t, 2>& v) {
  Json out = core::object_with_room(2);
  append_member(out, "drops", v[0]);
  append_member(out, "wished", v[1]);
  return out;
}

Json totals_json(const SoulsStore& store) {
  Totals t = store.agg;
  for (const auto& e : store.events) fold_soul_event(t, e);
  Json out = core::object_with_room(8);
  append_member(out, "events", t.n);
  Json by_stone = core::object_with_room(t.by_stone.size());
  for (const auto& [stone, v] : t.by_stone) {
    Json entry = core::object_with_room(3);
    append_member(entry, "summons", v[0]);
    append_member(entry, "drops", v[1]);
    append_member(entry, "wished", v[2]);
    append_member(by_stone, std::to_string(stone), std::move(entry));
  }
  append_member(out, "by_stone", std::move(by_stone));
  Json by_rarity = core::object_with_room(t.by_rarity.size());
  for (const auto& [rarity, v] : t.by_rarity) append_member(by_rarity, std::to_string(rarity), pair_object(v));
  append_member(out, "by_rarity", std::move(by_rarity));
  Json by_grade = core::object_with_room(t.by_grade.size());
  for (const auto& [grade, v] : t.by_grade) append_member(by_grade, std::to_string(grade), pair_object(v));
  append_member(out, "by_grade", std::move(by_grade));
  append_member(out, "wished", t.wished);
  append_member(out, "wish_known", t.known);
  append_member(out, "other", t.other);
  append_member(out, "used", store.used);
  return out;
}

}  // namespace

Json souls_summary(const SoulsStore& store, std::uint64_t limit) {
  Json out = core::object_with_room(13);
  append_member(out, "since", store.t0);
  const SoulsLast* last = store.last ? &*store.last : nullptr;
  append_member(out, "read_at", last ? Json(last->t) : Json(nullptr));
  Json stones = Json::object();
  if (last) {
    for (const auto& [stone, have] : last->snap.have) {
      auto life = last->snap.summons.find(stone);
      Json entry = core::object_with_room(2);
      append_member(entry, "have", have);
      append_member(entry, "life", life == last->snap.summons.end() ? 0 : life->second);
      append_member(stones, std::to_string(stone), std::move(entry));
    }
  }
  append_member(out, "stones", std::move(stones));
  Json wish = Json::object();
  if (last)
    for (const auto& [rarity, heroes] : last->snap.wish) append_member(wish, std::to_string(rarity), Json(heroes));
  append_member(out, "wish", std::move(wish));
  if (last) {
    std::int64_t collection = 0;
    for (const auto& [id, n] : last->snap.counts) collection = core::saturating_add(collection, n);
    append_member(out, "collection", collection);
  } else {
    append_member(out, "collection", nullptr);
  }
  append_member(out, "decoded", last != nullptr && !last->snap.types.empty());
  append_member(out, "totals", totals_json(store));
  Json events = Json::array();
  const std::size_t shown = static_cast<std::size_t>(std::min<std::uint64_t>(limit, store.events.size()));
  for (std::size_t i = 0; i < shown; ++i) events.push_back(event_json(store.events[store.events.size() - 1 - i]));
  append_member(out, "events", std::move(events));
  return out;
}

std::expected<Json, std::string> souls_history_task(Souls& souls, const std::optional<std::string>& ak,
                                                    std::optional<std::uint64_t> limit) {
  const auto folder = souls.folder();
  std::vector<std::string> accounts = folder ? list_souls_accounts(*folder) : std::vector<std::string>{};

  std::optional<SoulsStore> copy;
  std::optional<std::string> held_key;
  {
    auto locked = souls.lock();
    if (locked->store && locked->account && (!ak || *ak == *locked->account)) {
      copy = *locked->store;
      held_key = *locked->account;
    }
  }

  std::optional<std::string> chosen;
  if (ak && core::is_account_key(*ak))
    chosen = *ak;
  else if (held_key)
    chosen = held_key;
  else if (!accounts.empty())
    chosen = accounts.front();
  if (!chosen) {
    Json out = core::object_with_room(4);
    append_member(out, "ok", true);
    append_member(out, "ak", nullptr);
    append_member(out, "empty", true);
    append_member(out, "accounts", Json::array());
    return out;
  }

  SoulsStore store;
  if (copy) {
    store = std::move(*copy);
  } else if (folder) {
    // A file that exists but cannot be read (or is damaged with no readable
    // backup) is an error, never an empty history: the page says it failed.
    auto loaded = load_souls_store_detail(*folder, *chosen);
    if (!loaded) return std::unexpected(loaded.error());
    if (loaded->losses.any())
      core::tell_damaged_in_place(
          loaded->from_backup ? souls_backup_path(*folder, *chosen) : souls_store_path(*folder, *chosen),
          loaded->losses.text());
    store = std::move(loaded->store);
  }
  const std::uint64_t n = limit ? std::min(*limit, SOULS_HISTORY_LIMIT_MAX) : SOULS_HISTORY_LIMIT;
  Json out = souls_summary(store, n);
  append_member(out, "ok", true);
  append_member(out, "ak", *chosen);
  append_member(out, "recording", copy.has_value());
  append_member(out, "empty", store.events.empty() && !store.last);
  append_member(out, "accounts", Json(accounts));
  return out;
}

}  // namespace qz::app::souls
