#pragma once
// The drops view: a drop store turned into what the pages show. Period rows
// sum the chests and rewards by week or month, boss and difficulty; recent
// items are the newest chest events. The full form answers drops_get; the
// compact form (rows and recent items as "|"-separated texts) is what the
// site hand-over stores in the site page.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "src/drops/drops_state.h"
#include "src/drops/store.h"

namespace qz::app::drops {

// Recent items in the drops_get answer.
inline constexpr std::size_t DROPS_GET_RECENT = 60;

// Period rows "period|boss|difficulty|chests|seen|loot", ascending by
// (period, boss, difficulty). Loot is "key:n" after `classify_loot`, joined
// with "," and ascending by key. A reward that no single boss of its event
// explains goes to the row of boss and difficulty "mix".
std::vector<std::string> drops_periods(const std::vector<Event>& events, bool by_month);

// The summary of one store: "weeks", "months", "recent", "t0", "level",
// "last_t", "chests". `weeks` and `months` keep that many newest periods in
// the compact form only.
core::Json drops_json(const Store& store, bool compact, std::size_t weeks, std::size_t months, std::size_t recent);

// The answer of drops_get: the requested account's store (a key that is not
// an account key counts as none), else the one being recorded, else the file
// written last, with the list of accounts that have chests. A store file that
// cannot be read answers {"ok": false, "error": ...}: the page keeps what it
// shows rather than an empty store in its place. A damaged one is set aside
// at that read, answered so once, and starts afresh. Every file that cannot
// be used, listed or shown, is told to the player once.
core::Json drops_get_task(Drops& drops, const std::optional<std::string>& ak);

}  // namespace qz::app::drops
