#include "src/drops/view.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "core/account_key.h"
#include "core/calendar.h"
#include "core/json_builder.h"
#include "core/notices.h"
#include "core/saturate.h"
#include "src/drops/boss_rewards.h"

namespace qz::app::drops {

using core::Json;

namespace {

// A name inside a "|"-separated row: the separators of the row's fields,
// of its list and of its "key:n" pairs are replaced, so a row always splits
// back into the fields it was made of.
std::string field(std::string_view name) {
  std::string out(name);
  for (char& c : out)
    if (c == '|' || c == ',' || c == ':') c = '_';
  return out;
}

std::string loot_text(const std::map<std::string, std::int64_t>& loot) {
  std::string out;
  for (const auto& [key, n] : classify_loot(loot)) {
    if (!out.empty()) out += ',';
    out += field(key) + ':' + std::to_string(n);
  }
  return out;
}

struct PeriodRow {
  std::uint32_t chests = 0;
  std::uint32_t seen = 0;
  std::map<std::string, std::int64_t> loot;  // raw reward keys
};

void add_loot(std::map<std::string, std::int64_t>& to, const std::string& key, std::int64_t n) {
  auto& sum = to[key];
  sum = core::saturating_add(sum, n);
}

// The kept rows: those of the `keep` greatest periods (all when there are fewer).
std::vector<std::string> newest_periods(std::vector<std::string> rows, std::size_t keep) {
  std::set<std::string> periods;
  for (const auto& r : rows) periods.insert(r.substr(0, r.find('|')));
  if (periods.size() <= keep) return rows;
  auto first_kept = periods.end();
  for (std::size_t i = 0; i < keep; ++i) --first_kept;
  const std::string cut = keep == 0 ? std::string() : *first_kept;
  std::vector<std::string> out;
  for (auto& r : rows) {
    if (keep == 0) break;
    if (r.substr(0, r.find('|')) >= cut) out.push_back(std::move(r));
  }
  return out;
}

Json recent_full(const Event& e) {
  Json chests = Json::array();
  for (const Chest& c : e.chests) {
    Json chest = core::object_with_room(4);
    core::append_member(chest, "boss", c.boss);
    core::append_member(chest, "diff", c.diff);
    core::append_member(chest, "rev", c.rev);
    if (c.rank) core::append_member(chest, "rank", *c.rank);
    chests.push_back(std::move(chest));
  }
  Json loot = Json::object();
  for (const auto& [key, n] : classify_loot(e.loot)) core::append_member(loot, key, n);
  Json out = core::object_with_room(5);
  core::append_member(out, "t", e.t);
  core::append_member(out, "chests", std::move(chests));
  core::append_member(out, "loot", std::move(loot));
  core::append_member(out, "seen", e.seen);
  if (e.via) core::append_member(out, "via", *e.via);
  return out;
}

std::string recent_compact(const Event& e) {
  std::string chests;
  for (const Chest& c : e.chests) {
    if (!chests.empty()) chests += ',';
    chests += field(c.boss) + ':' + field(c.diff);
  }
  return std::to_string(e.t) + '|' + chests + '|' + (e.seen ? "1" : "0") + '|' + (e.via ? field(*e.via) : "") + '|' +
         loot_text(e.loot);
}

std::uint64_t chest_count(const Store& store) {
  std::uint64_t n = 0;
  for (const Event& e : store.events) n += e.chests.size();
  return n;
}

}  // namespace

std::vector<std::string> drops_periods(const std::vector<Event>& events, bool by_month) {
  // The rows of each period, few per period: found by a walk through them.
  struct Row {
    std::string boss, diff;
    PeriodRow sums;
  };
  std::map<std::string, std::vector<Row>> periods;
  // The period of a day is the same for every event of that day (a day key
  // depends on the day number alone), and events come mostly in time order.
  std::vector<Row>* rows = nullptr;
  std::uint64_t rows_day = 0;
  auto row_of = [&rows](std::string_view boss, std::string_view diff) -> std::size_t {
    for (std::size_t i = 0; i < rows->size(); ++i)
      if ((*rows)[i].boss == boss && (*rows)[i].diff == diff) return i;
    rows->push_back(Row{std::string(boss), std::string(diff), {}});
    return rows->size() - 1;
  };
  // The event's chests by boss, with the boss's row of this event.
  struct Group {
    std::string_view boss, diff;
    std::size_t chests = 0;
    std::size_t row = 0;
  };
  std::vector<Group> groups;
  for (const Event& e : events) {
    const std::uint64_t day = e.t / 86'400'000;
    if (!rows || day != rows_day) {
      const std::string key = core::format_day(e.t);
      rows = &periods[by_month ? key.substr(0, 7) : core::week_start_day(key)];
      rows_day = day;
    }
    groups.clear();
    for (const Chest& c : e.chests) {
      auto g = std::find_if(groups.begin(), groups.end(), [&c](const Group& x) { return x.boss == c.boss; });
      if (g == groups.end()) {
        groups.push_back(Group{c.boss, c.diff, 1, 0});
      } else {
        if (g->diff != c.diff) g->diff = "mix";
        ++g->chests;
      }
    }
    for (Group& g : groups) {
      g.row = row_of(g.boss, g.diff);
      PeriodRow& row = (*rows)[g.row].sums;
      const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(g.chests, UINT32_MAX));
      row.chests = core::saturating_add(row.chests, n);
      if (e.seen) row.seen = core::saturating_add(row.seen, n);
    }
    for (const auto& [key, n] : e.loot) {
      const Group* only = nullptr;
      int candidates = 0;
      for (const Group& g : groups) {
        if (!boss_gives(key, g.boss)) continue;
        ++candidates;
        only = &g;
      }
      const std::size_t to = candidates == 1 ? only->row : row_of("mix", "mix");
      add_loot((*rows)[to].sums.loot, key, n);
    }
  }
  std::vector<std::string> out;
  for (auto& [period, period_rows] : periods) {
    std::sort(period_rows.begin(), period_rows.end(),
              [](const Row& a, const Row& b) { return std::tie(a.boss, a.diff) < std::tie(b.boss, b.diff); });
    const std::string period_field = field(period) + '|';
    for (const Row& row : period_rows) {
      out.push_back(period_field + field(row.boss) + '|' + field(row.diff) + '|' + std::to_string(row.sums.chests) +
                    '|' + std::to_string(row.sums.seen) + '|' + loot_text(row.sums.loot));
    }
  }
  return out;
}

Json drops_json(const Store& store, bool compact, std::size_t weeks, std::size_t months, std::size_t recent) {
  auto week_rows = drops_periods(store.events, false);
  auto month_rows = drops_periods(store.events, true);
  if (compact) {
    week_rows = newest_periods(std::move(week_rows), weeks);
    month_rows = newest_periods(std::move(month_rows), months);
  }
  Json recent_items = Json::array();
  const std::size_t n = std::min(recent, store.events.size());
  for (std::size_t i = 0; i < n; ++i) {
    const Event& e = store.events[store.events.size() - 1 - i];
    recent_items.push_back(compact ? Json(recent_compact(e)) : recent_full(e));
  }
  Json out = core::object_with_room(7);
  core::append_member(out, "weeks", Json(std::move(week_rows)));
  core::append_member(out, "months", Json(std::move(month_rows)));
  core::append_member(out, "recent", std::move(recent_items));
  core::append_member(out, "t0", store.t0);
  core::append_member(out, "level", store.level ? Json(*store.level) : Json(nullptr));
  core::append_member(out, "last_t", store.last ? Json(store.last->t) : Json(nullptr));
  core::append_member(out, "chests", chest_count(store));
  return out;
}

namespace {

Json failed(const std::string& error) {
  Json out = core::object_with_room(2);
  core::append_member(out, "ok", false);
  core::append_member(out, "error", error);
  return out;
}

// The store of `key` read from its file, or the error drops_get answers. A
// damaged file is set aside at this read (told to the player, and never an
// empty success in its place); the files are the recording's, so that is
// done under its lock, on the file as it is then.
std::expected<Store, std::string> shown_store(Drops& drops, const std::filesystem::path& folder,
                                              const std::string& key) {
  auto store = read_drop_store(folder, key);
  if (store) return std::move(*store);
  if (store.error().problem == core::FileProblem::Missing) return Store{};
  if (store.error().problem != core::FileProblem::Damaged) return std::unexpected("drops: " + store.error().message);
  auto locked = drops.lock();
  if (locked->store && locked->account == key) return *locked->store;
  store = read_drop_store(folder, key);
  if (store) return std::move(*store);
  if (store.error().problem == core::FileProblem::Missing) return Store{};
  if (store.error().problem != core::FileProblem::Damaged) return std::unexpected("drops: " + store.error().message);
  auto kept = core::move_aside_damaged(drop_store_path(folder, key), "drops store: " + store.error().message);
  if (!kept)
    return std::unexpected("drops: the store of " + key + " is damaged (" + store.error().message +
                           ") and could not be set aside: " + kept.error());
  return std::unexpected("drops: the store of " + key + " was damaged and is kept as " + kept->filename().string() +
                         "; it starts afresh");
}

}  // namespace

Json drops_get_task(Drops& drops, const std::optional<std::string>& ak_in) {
  const std::optional<std::string> ak = ak_in && core::is_account_key(*ak_in) ? ak_in : std::nullopt;
  std::optional<std::pair<std::string, Store>> held;
  {
    auto locked = drops.lock();
    if (locked->store && locked->account) held.emplace(*locked->account, *locked->store);
  }
  std::optional<std::pair<std::string, Store>> chosen;
  if (held && (!ak || *ak == held->first)) {
    chosen = std::move(held);
  } else if (auto folder = drops.folder()) {
    std::string key;
    if (ak) {
      key = *ak;
    } else {
      std::error_code ec;
      std::filesystem::directory_iterator listing(*folder, ec);
      std::optional<std::uint64_t> newest;
      if (!ec) {
        while (auto file = next_drop_file(listing)) {
          // On equal times the one listed later wins.
          if (!newest || file->modified_ms >= *newest) {
            newest = file->modified_ms;
            key = file->account_key;
          }
        }
      }
    }
    if (!key.empty()) {
      auto store = shown_store(drops, *folder, key);
      if (!store) return failed(store.error());
      chosen.emplace(key, std::move(*store));
    }
  }
  // The other accounts are listed from their files' summaries: one
  // account's answer does not parse the stores of all the others. Listed
  // after the chosen store is read, so that a damaged one set aside there is
  // not told again as left in place.
  Json accounts = Json::array();
  for (const auto& [key, summary] : load_drop_summaries(drops)) {
    Json a = core::object_with_room(3);
    core::append_member(a, "ak", key);
    core::append_member(a, "level", summary.level ? Json(*summary.level) : Json(nullptr));
    core::append_member(a, "chests", summary.events);
    accounts.push_back(std::move(a));
  }
  if (!chosen) {
    Json out = core::object_with_room(6);
    core::append_member(out, "ok", true);
    core::append_member(out, "empty", true);
    core::append_member(out, "weeks", Json::array());
    core::append_member(out, "months", Json::array());
    core::append_member(out, "recent", Json::array());
    core::append_member(out, "accounts", std::move(accounts));
    return out;
  }
  const Store& store = chosen->second;
  Json out = drops_json(store, false, 0, 0, DROPS_GET_RECENT);
  core::append_member(out, "accounts", std::move(accounts));
  core::append_member(out, "ok", true);
  core::append_member(out, "ak", chosen->first);
  core::append_member(out, "empty", store.events.empty());
  core::append_member(out, "watching", store.last.has_value());
  return out;
}

}  // namespace qz::app::drops
