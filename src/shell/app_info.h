#pragma once
// The answers of app_info and diag_info.

#include <string>

#include "core/json.h"
#include "src/shell/ports.h"

namespace qz::app::shell {

// The status's text form, e.g.
// Ready { pid: 4242, build: "a0a46287a6a8", game_version: "11.95.0" }
std::string game_status_text(const GameStatus& status);

// The "game" member of app_info: {"state", and "reason", "build",
// "game_version" or "details" where the state has them}.
core::Json game_status_json(const GameStatus& status);

core::Json app_info_json(const GameStatus& status);

// {"version", "os", "arch", "optimizer_view", "tray", "site"}; os and arch
// are those of the build that runs; tray: whether the tray icon is shown now
// (without it closing the window minimises it).
core::Json diag_info_json(bool optimizer_view, bool tray, const core::Json& site_status);

}  // namespace qz::app::shell
