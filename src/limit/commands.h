#pragma once
// The spending limit's commands: spend_limit_get (the state, after an
// optional refresh of the purchases and storing the page's clock offset),
// spend_limit_set (a patch of the settings) and spend_limit_hide (the shop
// window hidden until the period ends). The two that change the limit
// announce the new state to every window with the event "spend-limit".
//
// All three run as blocking jobs: they may walk every purchase book. Each
// holds the limit's lock only around load, change and save of its file; the
// walk and the state happen outside it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.h"
#include "src/limit/spend_limit.h"
#include "src/shell/events.h"
#include "src/shell/registry.h"

namespace qz::app::limit {

struct LimitDeps {
  // The offers folder, or its error text.
  std::function<std::expected<std::filesystem::path, std::string>()> folder;
  // Reads new purchases from the game unless that was done lately; never fails.
  std::function<void()> refresh;
  double usd_rub = 0;                 // roubles per dollar
  std::function<std::int64_t()> now;  // Unix seconds
  shell::Events* events = nullptr;
  HistoryBookCache* cache = nullptr;  // the program's when none
};

// Applies a page's patch member by member in its order; the first refused
// member ends it: "patch must be an object", "unknown setting <name>",
// "bad value for <name>".
std::expected<Limit, std::string> apply_limit_patch(Limit limit, const Json& patch);

// The state of get and hide carries "reset" ({"why", "kept"}) while the limit
// is at its defaults because its file was damaged or could not be read in
// this run, until the player sets it again (set answers without it).
Json spend_limit_get_task(const LimitDeps& deps, std::optional<std::int64_t> tz_min, bool fresh);
std::expected<Json, std::string> spend_limit_set_task(const LimitDeps& deps, const Json& patch);
std::expected<Json, std::string> spend_limit_hide_task(const LimitDeps& deps);

void register_limit_commands(shell::CommandTable& table, LimitDeps deps);

}  // namespace qz::app::limit
